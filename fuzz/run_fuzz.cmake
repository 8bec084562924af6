# One fuzz run, the test NAME_fuzz (fuzz/CMakeLists.txt):
#   cmake -DFUZZER=<binary> -DCORPUS=<seed folder> -DRUN=<work folder>
#         -DSECONDS=<n> -P run_fuzz.cmake
# The fuzzer starts from a copy of the seed corpus in RUN/corpus (the seeds
# stay as they are) and runs SECONDS seconds, or FUZZ_RUNS executions when
# the environment gives that. It fails when the fuzzer stops on a failure
# or leaves a crash, leak, timeout or out-of-memory input in RUN/artifacts.
foreach(var FUZZER CORPUS RUN SECONDS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_fuzz.cmake: -D${var}=... missing")
  endif()
endforeach()
file(REMOVE_RECURSE ${RUN})
file(MAKE_DIRECTORY ${RUN}/artifacts)
file(COPY ${CORPUS}/ DESTINATION ${RUN}/corpus)
if(NOT "$ENV{FUZZ_RUNS}" STREQUAL "")
  set(limit -runs=$ENV{FUZZ_RUNS})
else()
  set(limit -max_total_time=${SECONDS})
endif()
# The profile target writes its file on every input: on a memory file
# system when there is one.
if(IS_DIRECTORY /dev/shm)
  set(ENV{TMPDIR} /dev/shm)
endif()
# The settings file of a connection is looked for where there is none.
set(ENV{KZODB_WINDIR} /nonexistent/kzodb-fuzz)
execute_process(COMMAND ${FUZZER} ${limit} -timeout=10 -print_final_stats=1
                        -artifact_prefix=${RUN}/artifacts/ ${RUN}/corpus
                RESULT_VARIABLE rc ERROR_FILE ${RUN}/fuzz.log)
file(STRINGS ${RUN}/fuzz.log execs REGEX "^stat::number_of_executed_units:")
file(GLOB artifacts ${RUN}/artifacts/*)
file(GLOB inputs ${RUN}/corpus/*)
list(LENGTH artifacts findings)
list(LENGTH inputs corpus_size)
message("${limit}, ${execs}, findings: ${findings}, corpus: ${corpus_size} inputs, "
        "log: ${RUN}/fuzz.log")
if(NOT rc EQUAL 0 OR findings GREATER 0)
  file(READ ${RUN}/fuzz.log log)
  string(LENGTH "${log}" n)
  if(n GREATER 6000)
    math(EXPR from "${n} - 6000")
    string(SUBSTRING "${log}" ${from} -1 log)
  endif()
  message("${log}")
  foreach(a IN LISTS artifacts)
    message("finding: ${a}")
  endforeach()
  message(FATAL_ERROR "the fuzzer failed (exit ${rc}, ${findings} finding(s))")
endif()
