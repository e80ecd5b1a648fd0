# Static archives in place of shared libraries, for the targets that ask.
#
# tamsery_prefer_static(<imported target> <archive>...) makes every target
# whose TAMSERY_STATIC_LINK property is true link the named archives (libNAME.a,
# each followed by what it needs) instead of the shared libraries of the
# imported target. Other targets (the tests) keep the shared libraries. When an
# archive is not installed, the imported target is left as it is.
# An archive named with a leading "+" is linked whole, so that every symbol
# of it is there for libraries loaded at run time.
function(tamsery_prefer_static target)
  set(archives)
  foreach(entry IN LISTS ARGN)
    string(REGEX REPLACE "^\\+" "" name "${entry}")
    find_library(TAMSERY_ARCHIVE_${name} NAMES lib${name}.a)
    if(NOT TAMSERY_ARCHIVE_${name})
      message(STATUS "No lib${name}.a: ${target} is linked shared")
      return()
    endif()
    if(entry MATCHES "^\\+")
      list(APPEND archives "$<LINK_LIBRARY:WHOLE_ARCHIVE,${TAMSERY_ARCHIVE_${name}}>")
    else()
      list(APPEND archives "${TAMSERY_ARCHIVE_${name}}")
    endif()
  endforeach()
  get_target_property(shared ${target} INTERFACE_LINK_LIBRARIES)
  set(wanted "$<BOOL:$<TARGET_PROPERTY:TAMSERY_STATIC_LINK>>")
  set_target_properties(${target} PROPERTIES INTERFACE_LINK_LIBRARIES
    "$<${wanted}:${archives}>;$<$<NOT:${wanted}>:${shared}>")
endfunction()
