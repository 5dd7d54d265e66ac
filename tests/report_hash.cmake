# Keeps the README's one-line check of a build true: report.sha256 must hold
# the SHA-256 of the report that the built program prints, with LF line ends
# (a Windows build's CR LF are taken as LF), in sha256sum's format; the README
# must check against that file, and any hash it shows must be that one.
#
#   cmake -DHASH_FILE=path/report.sha256 -DREADME=path/README.md
#         -DPROGRAM=path/spectrum [-DEMULATOR=word|word|...] -P report_hash.cmake

file(READ "${HASH_FILE}" hash_line)
if(NOT hash_line MATCHES "^([0-9a-f]+)  -\n$")
  message(FATAL_ERROR "${HASH_FILE} should be one line in sha256sum's format, \"<hash>  -\"")
endif()
set(given "${CMAKE_MATCH_1}")
string(LENGTH "${given}" given_length)
if(NOT given_length EQUAL 64)
  message(FATAL_ERROR "${HASH_FILE}: ${given} is not a SHA-256")
endif()

file(READ "${README}" readme)
if(NOT readme MATCHES "sha256sum -c report\\.sha256")
  message(FATAL_ERROR "README.md no longer checks a build with sha256sum -c report.sha256")
endif()
string(REGEX MATCHALL "[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]+" shown "${readme}")
foreach(word IN LISTS shown)
  string(LENGTH "${word}" length)
  if(length EQUAL 64 AND NOT word STREQUAL given)
    message(FATAL_ERROR "README.md shows the SHA-256 ${word}; ${HASH_FILE} gives ${given}")
  endif()
endforeach()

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
  message(FATAL_ERROR "${HASH_FILE} gives the report's SHA-256 as ${given}; "
                      "the report of ${PROGRAM} (${size} bytes, LF line ends) has ${actual}")
endif()
message(STATUS "report: ${size} bytes, SHA-256 ${actual}, as ${HASH_FILE} gives it")
