# Runs libFuzzer for a fixed number of runs from the checked-in corpus.  What
# it finds it adds to its first folder: an empty one made here, removed after,
# so that every run starts from the same inputs.
#
#   cmake -DFUZZER=path/sample_reader_fuzz -DCORPUS=path/corpus -DFOUND=path/scratch
#         -DRUNS=n -P run_libfuzzer.cmake

file(REMOVE_RECURSE "${FOUND}")
file(MAKE_DIRECTORY "${FOUND}")
# -timeout=0: no input is failed for its time, on however busy a machine.
execute_process(COMMAND "${FUZZER}" -runs=${RUNS} -seed=1 -timeout=0 -max_len=4096 "${FOUND}" "${CORPUS}"
                RESULT_VARIABLE status)
file(REMOVE_RECURSE "${FOUND}")
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${FUZZER} ended with status ${status}: the input is in the crash- file it names")
endif()
