# cmake -DIN=<examples/Vyx.Cfg> -DOUT=<file> -DDIR=<configuration dir>
#       -P debian_config.cmake
# Makes the configuration the package installs in DIR (/etc/vyx) from the
# example, so that the two keep the same sets, checks and comments: only
# its opening note and the paths change, to those of a Debian node where
# binkd runs as the user ftn and may write only /var/spool/ftn and
# /var/log/binkd. An example that no longer holds a line this changes stops
# the build, rather than a package going out with the example's paths.
file(READ "${IN}" text)

# The opening note: how to copy the example becomes where this one is.
set(note_pattern "; Copy this file[^\n]*\n(;[^\n]*\n)*;[^\n]*configuration\\.md\\.\n")
string(REGEX MATCH "${note_pattern}" found "${text}")
if(NOT found)
  message(FATAL_ERROR "${IN}: no note beginning \"; Copy this file\" and "
                      "ending in \"configuration.md.\"")
endif()
string(CONCAT note
  "; The example with the paths of a Debian node, as the package installs\n"
  "; it: ${DIR}/Vyx.Cfg, which vyx reads when neither the working\n"
  "; directory nor its own holds a Vyx.Cfg (or name it with -c). dpkg keeps\n"
  "; your changes to it and to the templates beside it on upgrade. Set your\n"
  "; own addresses and names. The paths suit Debian's binkd, which runs as\n"
  "; the user ftn and may write only /var/spool/ftn and /var/log/binkd:\n"
  ";   /var/spool/ftn/inb       binkd's inbound, checked here\n"
  ";   /var/spool/ftn/vyx/      the statistics; make it once with\n"
  ";                            install -d -o ftn -g ftn /var/spool/ftn/vyx\n"
  ";   /var/log/binkd/vyx.log   the log, beside binkd's\n"
  "; Keys: vyx.cfg(5), configuration.md.\n")
string(REPLACE "${found}" "${note}" text "${text}")

# Each key's value, up to a blank or a comment, in its one line.
foreach(pair
    "Log\\.File|/var/log/binkd/vyx.log"
    "Mail\\.Inbound|/var/spool/ftn/inb"
    "Stat\\.File|/var/spool/ftn/vyx/Vyx.Sta"
    "Info_Message\\.Pass_File|${DIR}/Pass.Tpl"
    "Info_Message\\.Delete_File|${DIR}/Delete.Tpl")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 key)
  list(GET pair 1 value)
  set(line_pattern "\n(${key} *= *)[^ ;\n]+")
  string(REGEX MATCHALL "${line_pattern}" lines "${text}")
  list(LENGTH lines count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${IN}: ${count} lines of ${key}, not one")
  endif()
  string(REGEX REPLACE "${line_pattern}" "\n\\1${value}" text "${text}")
endforeach()

file(WRITE "${OUT}.tmp" "${text}")
file(RENAME "${OUT}.tmp" "${OUT}")
