# The hardening a distribution builds its packages with, for every target:
# position-independent executables, stack protector and stack-clash checks,
# control-flow protection, read-only relocations bound at start-up
# (RELRO + BIND_NOW) and the C library's checked functions (_FORTIFY_SOURCE,
# which needs optimisation and is left out of the sanitizer builds, whose
# own checks replace it).
option(TAMSERY_HARDEN "Build with the usual distribution hardening flags" ON)
if(NOT TAMSERY_HARDEN)
  return()
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -fstack-clash-protection)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i.86")
  add_compile_options(-fcf-protection)
endif()
if(NOT TAMSERY_SANITIZE)
  set(optimised "$<NOT:$<CONFIG:Debug>>")
  add_compile_options("$<${optimised}:-U_FORTIFY_SOURCE>" "$<${optimised}:-D_FORTIFY_SOURCE=2>")
endif()
add_link_options(-Wl,-z,relro -Wl,-z,now)
