# What an operator gets: `cmake --install` puts the three programs, their
# manual pages and the example configuration under any prefix, and CPack
# (`cpack -G DEB` in the build directory) makes a Debian package of the same
# files under /usr. Nothing else of the build is installed: the tests, the
# packet generators and the test support stay in the build directory.
include(GNUInstallDirs)

# share/doc/vyx, not GNUInstallDirs' share/doc/Vyx: the package's name.
set(VYX_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/vyx")

install(TARGETS vyx vyx-sort vyx-rpt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES man/vyx.1 man/vyx-sort.1 man/vyx-rpt.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES man/vyx.cfg.5 DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
install(FILES README.md docs/configuration.md DESTINATION ${VYX_INSTALL_DOCDIR})
install(FILES examples/Vyx.Cfg examples/Pass.Tpl examples/Delete.Tpl
              examples/fido-toss.sh
        DESTINATION ${VYX_INSTALL_DOCDIR}/examples)

# The Debian package. The maintainer is a cache entry so that whoever
# builds a package for others puts their own name in it.
set(VYX_PACKAGE_MAINTAINER "Vyx maintainers <vyx@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vyx)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Vyx")
set(CPACK_PACKAGE_CONTACT "${VYX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "echomail packet checker for FidoNet nodes")
# Wrapped by hand: the package's long description is shown as it stands.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Vyx examines the FTS-0001 type-2 packets in a FidoNet node's inbound"
  "directory before the tosser takes them. It reads every packet to its end"
  "and sets damaged packets aside, checks every echomail message as its echo"
  "area is configured, answers failing messages with an information netmail"
  "to the sender's sysop, saves copies of them into a bad-message area and"
  "keeps statistics per node; compressed mail bundles are unpacked first,"
  "crash-safe, so that their mail is checked too. No message is ever"
  "removed or changed."
  "vyx-sort and vyx-rpt sort and print the statistics file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VYX_PACKAGE_MAINTAINER}")
# The dependencies are what the binaries link, as dpkg-shlibdeps reads them
# (libc6, libgcc-s1, libstdc++6, libarchive13 with the versions the build
# needs). Without
# dpkg-shlibdeps (dpkg-dev not installed) a fixed list of the same packages
# stands in, without versions.
find_program(VYX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VYX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6, libarchive13")
endif()

include(CPack)
