# Per-target include directories. Sources include headers by their path from
# the repository root ("platform/user/window.h"), but no target sees the whole
# root: each library publishes the headers of its own folders in a view of its
# own under the build tree (symbolic links at their root-relative paths), and
# a target reaches only its own view and those of the libraries it links. A
# layer including a header of a layer above it, or of a library it does not
# link, then fails to compile.
#
#   tamsery_headers(TARGET [RECURSIVE] FOLDER...)
# FOLDER is relative to the root; its *.h, and with RECURSIVE those of its
# subfolders too (for a library whose subfolders are its own, not other
# targets').
function(tamsery_headers target)
  cmake_parse_arguments(ARG "RECURSIVE" "" "" ${ARGN})
  set(glob GLOB)
  if(ARG_RECURSIVE)
    set(glob GLOB_RECURSE)
  endif()
  set(view ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${view})
  foreach(folder ${ARG_UNPARSED_ARGUMENTS})
    file(${glob} headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}
         ${PROJECT_SOURCE_DIR}/${folder}/*.h)
    if(NOT headers)
      message(FATAL_ERROR "tamsery_headers(${target}): no headers in ${folder}")
    endif()
    foreach(header ${headers})
      get_filename_component(folder_of_header ${view}/${header} DIRECTORY)
      file(MAKE_DIRECTORY ${folder_of_header})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${header} ${view}/${header} SYMBOLIC)
    endforeach()
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${view})
  else()
    target_include_directories(${target} PUBLIC ${view})
  endif()
endfunction()

# Tests, benchmarks and fuzz targets may reach any layer and their own helpers
# (tests/..., fuzz/targets.h): they link this.
add_library(tamsery_whole_tree INTERFACE)
target_include_directories(tamsery_whole_tree INTERFACE ${PROJECT_SOURCE_DIR})
