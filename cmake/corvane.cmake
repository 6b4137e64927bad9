# One static library per source directory; every .cc directly in the
# directory belongs to it (RECURSE: its subfolders' too).  Each library names
# the libraries it calls after DEPENDS; they link downward only, but for the
# OS layer and the core (xc_os_core_cycle below).
#
#   xc_library(name dir [RECURSE] [DEPENDS lib...])
set_property(GLOBAL PROPERTY XC_LIBRARIES "")
set_property(GLOBAL PROPERTY XC_FOLDERS "")

# Names the folder whose sources and headers are a target's (RECURSE: its
# subfolders' too, but for those of a target of their own; FOLDERS: further
# folders of the same target), for the include check: a file may include the
# headers of its own target and of the libraries that target links, directly
# or through another.
#
#   xc_folder(target dir [RECURSE] [FOLDERS dir...])
function(xc_folder target dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "RECURSE" "" "FOLDERS")
  set(folder ${dir})
  if(arg_RECURSE)
    set(folder ${dir}/**)
  endif()
  set_property(TARGET ${target} PROPERTY XC_FOLDER ${folder} ${arg_FOLDERS})
  # Called again for a library, to name folders of headers only.
  get_property(targets GLOBAL PROPERTY XC_FOLDERS)
  if(NOT target IN_LIST targets)
    set_property(GLOBAL APPEND PROPERTY XC_FOLDERS ${target})
  endif()
endfunction()
function(xc_library name dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "RECURSE" "" "FOLDERS;DEPENDS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "xc_library(${name}): unexpected ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(arg_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cc")
  else()
    file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cc")
  endif()
  if(NOT srcs)
    message(FATAL_ERROR "xc_library(${name}): no sources in ${dir}")
  endif()
  foreach(other ${arg_FOLDERS})
    file(GLOB more CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${other}/*.cc")
    if(NOT more)
      message(FATAL_ERROR "xc_library(${name}): no sources in ${other}")
    endif()
    list(APPEND srcs ${more})
  endforeach()
  add_library(${name} STATIC ${srcs})
  # Headers are named from server/ ("core/...", "base/...").
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/server)
  target_link_libraries(${name} PUBLIC ${arg_DEPENDS})
  set_property(GLOBAL APPEND PROPERTY XC_LIBRARIES ${name})
  if(arg_RECURSE)
    xc_folder(${name} ${dir} RECURSE FOLDERS ${arg_FOLDERS})
  else()
    xc_folder(${name} ${dir} FOLDERS ${arg_FOLDERS})
  endif()
endfunction()

# The one cycle of the layers: the OS layer calls the core's close-down (and
# its client table, work queue and screen saver), the core calls the OS
# layer's output and connection services.  The two link each other, which
# CMake links as a repeated pair; every library above links them as
# xc_os_core.  No other library may call back into them.
function(xc_os_core_cycle os core)
  target_link_libraries(${os} PUBLIC ${core})
  target_link_libraries(${core} PUBLIC ${os})
  # Three passes over the pair (and whatever else is in its cycle) rather
  # than CMake's two, so that a chain of calls back and forth still links.
  set_property(TARGET ${os} ${core} PROPERTY LINK_INTERFACE_MULTIPLICITY 3)
  add_library(xc_os_core INTERFACE)
  target_link_libraries(xc_os_core INTERFACE ${os} ${core})
endfunction()

# The build's side of the layering check: each library links with what it
# names and nothing more (a program made of all of its objects and only the
# libraries it names must link; one per library, built with the tests), and
# the targets' folders and links are written out for the check of includes
# and cycles, one "target folder...: links..." line per target.
function(xc_link_checks)
  get_property(libs GLOBAL PROPERTY XC_LIBRARIES)
  foreach(lib ${libs})
    add_executable(linkcheck_${lib} ${CMAKE_SOURCE_DIR}/cmake/linkcheck.cc)
    target_link_libraries(linkcheck_${lib} PRIVATE
      -Wl,--whole-archive $<TARGET_FILE:${lib}> -Wl,--no-whole-archive ${lib})
    set_target_properties(linkcheck_${lib} PROPERTIES
      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/linkcheck)
  endforeach()
  get_property(targets GLOBAL PROPERTY XC_FOLDERS)
  set(graph "")
  foreach(target ${targets})
    get_target_property(folder ${target} XC_FOLDER)
    list(JOIN folder " " folder)
    get_target_property(deps ${target} LINK_LIBRARIES)
    if(NOT deps)
      set(deps "")
    endif()
    list(JOIN deps " " deps)
    string(APPEND graph "${target} ${folder}: ${deps}\n")
  endforeach()
  get_target_property(pair xc_os_core INTERFACE_LINK_LIBRARIES)
  list(JOIN pair " " pair)
  string(APPEND graph "xc_os_core: ${pair}\n")
  file(WRITE ${CMAKE_BINARY_DIR}/layers.links "${graph}")
endfunction()
