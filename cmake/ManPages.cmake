# SPDX-License-Identifier: MIT
# The programs' manual pages, made at build time from their own help (cmake/ManPage.cmake) and
# installed in <mandir>/man1. help2man runs the programs, so pages are made where help2man is
# found and the programs run: here, or under the cross-compiling emulator.
find_program(QUILLMERE_HELP2MAN help2man)
if(NOT QUILLMERE_HELP2MAN OR (CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR))
  message(STATUS "Quillmere: no manual pages (help2man not found, or cross-compiling with no "
    "emulator)")
  return()
endif()
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " quillmere_man_emulator)

set(QUILLMERE_MAN_DIR ${PROJECT_BINARY_DIR}/share/man/man1)
set(pages)
# quillmere_man_page(<target> <page name> <one-line description> [subcommand...]): the page's
# own sections (ENVIRONMENT, FILES, SEE ALSO) are <page>.h2m beside the target's sources.
function(quillmere_man_page target page description)
  set(output ${QUILLMERE_MAN_DIR}/${page}.1)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(sections ${source_dir}/${page}.h2m)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QUILLMERE_MAN_DIR}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> "-DNAME=${description}"
            "-DCOMMANDS=${ARGN}" "-DEMULATOR=${quillmere_man_emulator}" -DSECTIONS=${sections}
            -DOUTPUT=${output} -P ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake
    DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/ManPage.cmake ${sections}
    COMMENT "Writing the manual page ${page}(1)"
    VERBATIM)
  set(pages ${pages} ${output} PARENT_SCOPE)
endfunction()

if(QUILLMERE_BUILD_HOST)
  quillmere_man_page(quillmere_host quillmere
    "show the Quillmere scene in a window or offscreen, and record it")
endif()
if(QUILLMERE_BUILD_TOOLS)
  quillmere_man_page(quillmere-model quillmere-model
    "inspect, validate and make Quillmere model files" info validate convert make-demon)
endif()
add_custom_target(quillmere_man_pages ALL DEPENDS ${pages})
if(QUILLMERE_INSTALL)
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
