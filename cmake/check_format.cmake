# Fails when a tracked C++ file differs from what clang-format makes of it;
# `make format` rewrites them.
execute_process(COMMAND git ls-files -- "*.cc" "*.h" WORKING_DIRECTORY ${SRC}
                OUTPUT_VARIABLE files OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "git ls-files failed in ${SRC}")
endif()
string(REPLACE "\n" ";" files "${files}")
set(bad)
foreach(f ${files})
  execute_process(COMMAND ${CLANG_FORMAT} --style=file ${f} WORKING_DIRECTORY ${SRC}
                  OUTPUT_VARIABLE formatted RESULT_VARIABLE rc)
  file(READ ${SRC}/${f} original)
  if(rc OR NOT formatted STREQUAL original)
    list(APPEND bad ${f})
  endif()
endforeach()
if(bad)
  list(JOIN bad "\n  " shown)
  message(FATAL_ERROR "not formatted (run `make format`):\n  ${shown}")
endif()
list(LENGTH files n)
message("${n} files formatted")
