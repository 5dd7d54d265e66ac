# Keeps the noise the same bits on every platform: the SHA-256 of what
# noise-dump writes must be the one in noise.sha256 (sha256sum's format).
#
#   cmake -DHASH_FILE=path/noise.sha256 -DPROGRAM=path/noise-dump
#         -DOUTPUT=path/scratch-file [-DEMULATOR=word|word|...] -P noise_hash.cmake

file(READ "${HASH_FILE}" hash_line)
if(NOT hash_line MATCHES "^([0-9a-f]+)  -\n$")
  message(FATAL_ERROR "${HASH_FILE} should be one line in sha256sum's format, \"<hash>  -\"")
endif()
set(given "${CMAKE_MATCH_1}")

string(REPLACE "|" ";" emulator "${EMULATOR}")
execute_process(COMMAND ${emulator} "${PROGRAM}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "noise-dump ended with status ${status}")
endif()
file(SIZE "${OUTPUT}" size)
file(SHA256 "${OUTPUT}" actual)
file(REMOVE "${OUTPUT}")
if(NOT size EQUAL 524288)
  message(FATAL_ERROR "noise-dump wrote ${size} bytes, not 524288 (65536 doubles)")
endif()
if(NOT actual STREQUAL given)
  message(FATAL_ERROR "${HASH_FILE} gives the noise's SHA-256 as ${given}; "
                      "${PROGRAM} wrote bytes of SHA-256 ${actual}")
endif()
message(STATUS "noise: ${size} bytes, SHA-256 ${actual}, as ${HASH_FILE} gives it")
