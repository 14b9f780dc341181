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

# The headers of one layer (or of another library of the tree), as its users see them.
#
#   quillmere_layer_headers(<target> FOLDER <folder> PUBLIC <header>...)
#
# Every file includes headers by their path from the repository root ("math/matrixUtil.h").
# The sources of <target> see every header of their own <folder>; a target that links
# <target> (or <target>_headers, the headers alone) sees only the PUBLIC ones. Both are folders
# of links in the build tree, so a layer that includes a header of a layer it does not link, or
# one that its layer keeps to itself, fails to compile:
#   <build>/layers/<target>/<folder>/<header>  ->  each public header
#   <build>/layers/<target>-internal/<folder>  ->  the whole source folder
# <target>_internal gives the whole folder to white-box tests.
function(quillmere_layer_headers target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOLDER" "PUBLIC")
  if(NOT arg_FOLDER)
    message(FATAL_ERROR "quillmere_layer_headers(${target}): FOLDER is required")
  endif()
  set(public_root ${PROJECT_BINARY_DIR}/layers/${target})
  set(internal_root ${PROJECT_BINARY_DIR}/layers/${target}-internal)
  set(folder ${PROJECT_SOURCE_DIR}/${arg_FOLDER})
  # Made anew at every configure, so a header dropped from the list is gone from its users.
  file(REMOVE_RECURSE ${public_root} ${internal_root})
  foreach(header IN LISTS arg_PUBLIC)
    if(NOT EXISTS ${folder}/${header})
      message(FATAL_ERROR "quillmere_layer_headers(${target}): no ${arg_FOLDER}/${header}")
    endif()
    get_filename_component(parent ${public_root}/${arg_FOLDER}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${folder}/${header} ${public_root}/${arg_FOLDER}/${header} SYMBOLIC)
  endforeach()
  get_filename_component(parent ${internal_root}/${arg_FOLDER} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${folder} ${internal_root}/${arg_FOLDER} SYMBOLIC)

  add_library(${target}_headers INTERFACE)
  target_include_directories(${target}_headers INTERFACE $<BUILD_INTERFACE:${public_root}>)
  add_library(${target}_internal INTERFACE)
  target_include_directories(${target}_internal INTERFACE $<BUILD_INTERFACE:${internal_root}>)
  target_link_libraries(${target}_internal INTERFACE ${target}_headers)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_link_libraries(${target} INTERFACE ${target}_headers)
  else()
    target_link_libraries(${target} PUBLIC ${target}_headers)
    target_include_directories(${target} PRIVATE $<BUILD_INTERFACE:${internal_root}>)
  endif()
endfunction()

# A folder of the tree outside the layers (tests/, bench/, fuzz/), seen whole by its own code,
# which includes its headers by their path from the repository root ("bench/common/Spread.h"):
#
#   quillmere_folder_includes(<target> <folder>)
#
# makes the INTERFACE library <target>, whose users see <folder>'s files and nothing else of the
# tree (<build>/layers/<target>/<folder> -> the source folder).
function(quillmere_folder_includes target folder)
  set(root ${PROJECT_BINARY_DIR}/layers/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  add_library(${target} INTERFACE)
  target_include_directories(${target} INTERFACE ${root})
endfunction()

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
