# Builds the fuzzers with clang++ into BIN and runs the font fuzzer for
# SECONDS over a fresh copy of the seed directories SEEDS.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SRC} -B ${BIN} -G Ninja -DCMAKE_BUILD_TYPE=Debug
                        -DCMAKE_CXX_COMPILER=${CXX} RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "configuring the fuzzers failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BIN} RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "building the fuzzers failed")
endif()
file(REMOVE_RECURSE ${CORPUS})
file(MAKE_DIRECTORY ${CORPUS})
foreach(dir ${SEEDS})
  file(GLOB seeds ${dir}/*.bdf ${dir}/*.pcf ${dir}/*.gz)
  file(COPY ${seeds} DESTINATION ${CORPUS})
endforeach()
execute_process(COMMAND ${BIN}/fuzz_fonts -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=2048
                        -print_final_stats=1 ${CORPUS}
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "the font fuzzer found a fault (exit ${rc})")
endif()
message("fuzz.fonts: no fault in ${SECONDS} s")
