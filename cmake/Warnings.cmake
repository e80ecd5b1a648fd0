# Warnings for the project's own code, treated as errors. Applied per target
# through tamsery_warnings() so third-party code is not affected.
add_library(tamsery_warnings INTERFACE)
target_compile_options(tamsery_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Werror
  -Wshadow -Wnon-virtual-dtor -Wcast-align -Wunused -Woverloaded-virtual
  -Wimplicit-fallthrough -Wformat=2)
