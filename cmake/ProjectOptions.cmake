# SPDX-License-Identifier: MIT
# Compile options shared by the project's own targets (not by third-party code, and not by a
# consumer's code when the tree is a subproject).
add_library(quillmere_options INTERFACE)
target_compile_options(quillmere_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  $<$<BOOL:${QUILLMERE_WARNINGS_AS_ERRORS}>:-Werror>
  # The math library's results are fixed to the operation: no fused multiply-add may
  # change a rounding. Never -ffast-math.
  -ffp-contract=off)

# A static layer of the module: position-independent (the shared module is linked from it) and
# with its symbols hidden unless a header exports them.
function(quillmere_add_layer target)
  add_library(${target} STATIC ${ARGN})
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(${target} PRIVATE quillmere_options)
endfunction()

# Shared libraries link with --no-undefined so a missing dependency fails at build time, not at
# dlopen(). clang's sanitizers leave their runtime out of shared libraries (the executable brings
# it), so there the check would refuse every sanitized library.
function(quillmere_no_undefined target)
  if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_FLAGS MATCHES "-fsanitize"))
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
