# Keeps the README's one-line check of a build true: the SHA-256 that
# README.md gives for the report must be the hash of the report that the built
# program prints, with LF line ends (a Windows build's CR LF are taken as LF).
#
#   cmake -DREADME=path/README.md -DPROGRAM=path/spectrum
#         [-DEMULATOR=word|word|...] -P report_hash.cmake

file(STRINGS "${README}" check_lines REGEX "sha256sum")
set(given "")
foreach(line IN LISTS check_lines)
  string(REGEX MATCHALL "[0-9a-f]+" words "${line}")
  foreach(word IN LISTS words)
    string(LENGTH "${word}" length)
    if(length EQUAL 64)
      list(APPEND given ${word})
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES given)
list(LENGTH given given_count)
if(NOT given_count EQUAL 1)
  message(FATAL_ERROR "README.md should give one SHA-256 of the report on its sha256sum lines; "
                      "it gives ${given_count}: ${given}")
endif()

string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(COMMAND ${emulator} "${PROGRAM}"
                OUTPUT_VARIABLE report
                RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "the program ended with status ${status}")
endif()
string(REPLACE "\r\n" "\n" report "${report}")
string(LENGTH "${report}" size)
string(SHA256 actual "${report}")
if(NOT actual STREQUAL given)
  message(FATAL_ERROR "README.md gives the report's SHA-256 as ${given}; "
                      "the report of ${PROGRAM} (${size} bytes, LF line ends) has ${actual}")
endif()
message(STATUS "report: ${size} bytes, SHA-256 ${actual}, as README.md gives it")
