# Fails when a tracked C++ file differs from what clang-format makes of it;
# `make format` rewrites them.  The files are checked in batches side by side.
execute_process(
  COMMAND sh -c "git ls-files -z -- '*.cc' '*.h' | xargs -0 -P 8 -n 40 \"$0\" --style=file --dry-run --Werror"
          ${CLANG_FORMAT}
  WORKING_DIRECTORY ${SRC}
  ERROR_VARIABLE complaints RESULT_VARIABLE rc)
if(rc)
  string(REGEX MATCHALL "[^\n]*: error: [^\n]*" lines "${complaints}")
  set(bad)
  foreach(line ${lines})
    string(REGEX REPLACE ":[0-9]+:[0-9]+: error:.*" "" f "${line}")
    list(APPEND bad ${f})
  endforeach()
  list(REMOVE_DUPLICATES bad)
  list(JOIN bad "\n  " shown)
  message(FATAL_ERROR "not formatted (run `make format`):\n  ${shown}\n${complaints}")
endif()
message("every tracked C++ file is formatted")
