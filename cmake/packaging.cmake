# What an operator gets: `cmake --install` puts the three programs, their
# manual pages, the licence, the changelog, the example configuration and
# the configuration for /etc/vyx under any prefix, and CPack (`cpack -G DEB`
# in the build directory) makes a Debian package of the same files under
# /usr, the configuration in /etc/vyx. Nothing else of the build is
# installed: the tests, the packet generators and the test support stay in
# the build directory. Both layouts are the one Debian asks for (manual
# pages and changelog compressed, the licence as a machine-readable
# copyright file), so that the two hold the same files.
include(GNUInstallDirs)

# share/doc/vyx, not GNUInstallDirs' share/doc/Vyx: the package's name.
set(VYX_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/vyx")

# The maintainer is a cache entry so that whoever builds a package for
# others puts their own name in it (the package's Maintainer field and its
# changelog).
set(VYX_PACKAGE_MAINTAINER "Vyx maintainers <vyx@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

# The copyright file is made from LICENSE, so that the two cannot differ:
# its holder line, and the licence's text as a field's continuation lines
# (one space in front, "." for an empty line).
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE vyx_license)
if(NOT vyx_license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: no \"Copyright (c)\" line followed by the licence")
endif()
set(VYX_COPYRIGHT "${CMAKE_MATCH_1}")
string(REPLACE "\n\n" "\n.\n" VYX_LICENSE_TEXT "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " VYX_LICENSE_TEXT " ${VYX_LICENSE_TEXT}")
configure_file(cmake/copyright.in ${PROJECT_BINARY_DIR}/package/copyright @ONLY)
configure_file(cmake/changelog.in ${PROJECT_BINARY_DIR}/package/changelog @ONLY)

# Manual pages and the changelog are installed compressed, as Debian
# installs them; man reads them so under any prefix.
find_program(VYX_GZIP gzip REQUIRED)
set(vyx_compressed)
foreach(source man/vyx.1 man/vyx-sort.1 man/vyx-rpt.1 man/vyx.cfg.5
               ${PROJECT_BINARY_DIR}/package/changelog)
  get_filename_component(name ${source} NAME)
  get_filename_component(source ${source} ABSOLUTE)
  set(out ${PROJECT_BINARY_DIR}/package/${name}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${source} -DOUT=${out} -DGZIP=${VYX_GZIP}
            -P ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake
    DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/gzip.cmake VERBATIM)
  list(APPEND vyx_compressed ${out})
endforeach()
add_custom_target(vyx-compressed-docs ALL DEPENDS ${vyx_compressed})

install(TARGETS vyx vyx-sort vyx-rpt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/package/vyx.1.gz
              ${PROJECT_BINARY_DIR}/package/vyx-sort.1.gz
              ${PROJECT_BINARY_DIR}/package/vyx-rpt.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/package/vyx.cfg.5.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
install(FILES README.md
              ${PROJECT_BINARY_DIR}/package/copyright
              ${PROJECT_BINARY_DIR}/package/changelog.gz
        DESTINATION ${VYX_INSTALL_DOCDIR})
# The documents keep the sources' layout beside the README, so that the
# links between them work where they are installed too.
install(FILES docs/configuration.md docs/operations.md docs/crash-safety.md
              docs/interoperability.md docs/performance.md docs/design.md
              docs/coverage.md
        DESTINATION ${VYX_INSTALL_DOCDIR}/docs)
install(FILES examples/Vyx.Cfg examples/Pass.Tpl examples/Delete.Tpl
              examples/fido-toss.sh examples/fido-toss.service
              examples/fido-toss.timer
        DESTINATION ${VYX_INSTALL_DOCDIR}/examples)

# The configuration vyx finds in VYX_SYSTEM_CONFIG_DIR (/etc/vyx): the
# example with the paths of a Debian node, made from it at build time, and
# the templates it names there.
set(vyx_system_config ${PROJECT_BINARY_DIR}/package/Vyx.Cfg)
add_custom_command(OUTPUT ${vyx_system_config}
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/examples/Vyx.Cfg
          -DOUT=${vyx_system_config} -DDIR=${VYX_SYSTEM_CONFIG_DIR}
          -P ${PROJECT_SOURCE_DIR}/cmake/debian_config.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/examples/Vyx.Cfg
          ${PROJECT_SOURCE_DIR}/cmake/debian_config.cmake VERBATIM)
add_custom_target(vyx-system-config ALL DEPENDS ${vyx_system_config})
# Under the prefix /usr (the package's) they go into that directory itself,
# as GNU's rule puts /usr's configuration in /etc; under any other prefix
# the same path below it, so that a trial install leaves the machine's /etc
# alone.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(vyx_config_destination \"${VYX_SYSTEM_CONFIG_DIR}\")
  else()
    set(vyx_config_destination
        \"\${CMAKE_INSTALL_PREFIX}${VYX_SYSTEM_CONFIG_DIR}\")
  endif()
  file(INSTALL DESTINATION \"\${vyx_config_destination}\" TYPE FILE
       FILES \"${vyx_system_config}\"
             \"${PROJECT_SOURCE_DIR}/examples/Pass.Tpl\"
             \"${PROJECT_SOURCE_DIR}/examples/Delete.Tpl\")")

# The Debian package. It is a native package (its version has no Debian
# revision), so its changelog is changelog.gz, not changelog.Debian.gz.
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
# Mail: the section of the FidoNet tossers whose mail Vyx checks first.
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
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

# The files in VYX_SYSTEM_CONFIG_DIR are the package's configuration files
# (conffiles): dpkg keeps the operator's changes to them on upgrade, and
# asks before it replaces one the operator changed. CPack marks none by
# itself.
set(vyx_conffiles)
foreach(name Vyx.Cfg Pass.Tpl Delete.Tpl)
  string(APPEND vyx_conffiles "${VYX_SYSTEM_CONFIG_DIR}/${name}\n")
endforeach()
file(WRITE ${PROJECT_BINARY_DIR}/package/conffiles "${vyx_conffiles}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/package/conffiles)
# The control files with the modes Debian asks for (conffiles 0644).
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
