# One static library per source directory; every .cc directly in the
# directory belongs to it.  Libraries call into each other in both
# directions (hooks), so everything links through one rescanned group.
set_property(GLOBAL PROPERTY XC_LIBRARIES "")

# A directory whose subfolders belong to it too is named with a trailing /...
function(xc_library name dir)
  if(dir MATCHES "/\\.\\.\\.$")
    string(REGEX REPLACE "/\\.\\.\\.$" "" dir "${dir}")
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cc")
  else()
    file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cc")
  endif()
  list(FILTER srcs EXCLUDE REGEX "/main\\.cc$")
  if(NOT srcs)
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/server ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARGN})
  set_property(GLOBAL APPEND PROPERTY XC_LIBRARIES ${name})
endfunction()

function(xc_finish_libraries)
  get_property(libs GLOBAL PROPERTY XC_LIBRARIES)
  add_library(xcorvane_libs INTERFACE)
  list(JOIN libs "," joined)
  target_link_libraries(xcorvane_libs INTERFACE "$<LINK_GROUP:RESCAN,${joined}>")
  target_include_directories(xcorvane_libs INTERFACE ${CMAKE_SOURCE_DIR}/server ${CMAKE_SOURCE_DIR})
endfunction()
