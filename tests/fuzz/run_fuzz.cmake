# Without FUZZER: configures and builds the fuzzers with clang++ CXX into BIN.
# With FUZZER: runs BIN/FUZZER for SECONDS over a fresh copy of the files
# matching PATTERNS in the seed directories SEEDS (inputs up to MAX_LEN),
# with the libFuzzer dictionary DICT when given.
if(NOT FUZZER)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SRC} -B ${BIN} -G Ninja -DCMAKE_BUILD_TYPE=Debug
                          -DCMAKE_CXX_COMPILER=${CXX} RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "configuring the fuzzers failed")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BIN} --parallel 8 RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "building the fuzzers failed")
  endif()
  message("fuzzers built in ${BIN}")
  return()
endif()

file(REMOVE_RECURSE ${CORPUS})
file(MAKE_DIRECTORY ${CORPUS})
foreach(dir ${SEEDS})
  foreach(pattern ${PATTERNS})
    file(GLOB seeds ${dir}/${pattern})
    if(seeds)
      file(COPY ${seeds} DESTINATION ${CORPUS})
    endif()
  endforeach()
endforeach()
set(limit)
if(MAX_LEN)
  set(limit -max_len=${MAX_LEN})
endif()
set(dict)
if(DICT)
  set(dict -dict=${DICT})
endif()
execute_process(COMMAND ${BIN}/${FUZZER} -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048
                        ${limit} ${dict} -print_final_stats=1 ${CORPUS}
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "${FUZZER} found a fault (exit ${rc})")
endif()
message("${FUZZER}: no fault in ${SECONDS} s")
