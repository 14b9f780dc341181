# Compile options shared by the project's own targets (not by third-party code).
add_library(quillmere_options INTERFACE)
target_compile_options(quillmere_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror
  # The math library's results are fixed to the operation: no fused multiply-add may
  # change a rounding. Never -ffast-math.
  -ffp-contract=off)

# Adds every subdirectory of the current source directory that has a CMakeLists.txt, so that
# each area of tests, benchmarks and tools owns its own folder.
function(quillmere_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Shared libraries link with --no-undefined so a missing dependency fails at build time, not at
# dlopen(). clang's sanitizers leave their runtime out of shared libraries (the executable brings
# it), so there the check would refuse every sanitized library.
function(quillmere_no_undefined target)
  if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_FLAGS MATCHES "-fsanitize"))
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
