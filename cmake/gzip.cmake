# cmake -DIN=<file> -DOUT=<file.gz> -DGZIP=<gzip> -P gzip.cmake
# Compresses IN into OUT as Debian wants a manual page or a changelog: at
# the highest level, and with no name or time in the header, so that the
# same sources make the same package.
execute_process(COMMAND "${GZIP}" -9 -n -c "${IN}" OUTPUT_FILE "${OUT}.tmp"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${OUT}.tmp")
  message(FATAL_ERROR "${GZIP} ${IN}: ${result}")
endif()
file(RENAME "${OUT}.tmp" "${OUT}")
