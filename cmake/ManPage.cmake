# SPDX-License-Identifier: MIT
# Writes a program's manual page from its own --help and --version (cmake -P), with help2man:
#   -DPROGRAM=<path> -DNAME=<one line for the NAME section> -DOUTPUT=<page>
#   [-DCOMMANDS=<subcommand;...>] [-DEMULATOR=<the words that run a program of the target>]
#   [-DSECTIONS=<a help2man include file of the sections help does not hold>]
# The help's "Examples:" block becomes the EXAMPLES section as it is laid out (what follows it,
# NOTES, but for a last block "Keys in the window:", KEYS), and each subcommand's own help a part
# of a COMMANDS section, so the page says what the help says. SECTIONS adds what is the page's
# own: ENVIRONMENT, FILES, SEE ALSO.
cmake_minimum_required(VERSION 3.25)

# A cross build's program runs under its emulator: help2man is given a script of the program's
# own name that starts it so, and the page reads as the program's.
if(EMULATOR)
  get_filename_component(name ${PROGRAM} NAME)
  set(wrapper_dir ${OUTPUT}.run)
  file(MAKE_DIRECTORY ${wrapper_dir})
  file(WRITE ${wrapper_dir}/${name} "#!/bin/sh\nexec ${EMULATOR} \"${PROGRAM}\" \"$@\"\n")
  file(CHMOD ${wrapper_dir}/${name} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(PROGRAM ${wrapper_dir}/${name})
endif()

# Help text as roff lines shown as they stand: a backslash doubled, a line that would be read as a
# request kept as text.
function(as_roff text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed")
endif()
set(include "")
string(FIND "${help}" "Examples:\n" at)
if(at GREATER_EQUAL 0)
  math(EXPR at "${at} + 10")
  string(SUBSTRING "${help}" ${at} -1 examples)
  set(notes "")
  string(FIND "${examples}" "\n\n" end)
  if(end GREATER_EQUAL 0)
    math(EXPR rest "${end} + 2")
    string(SUBSTRING "${examples}" ${rest} -1 notes)
    string(SUBSTRING "${examples}" 0 ${end} examples)
  endif()
  as_roff("${examples}" examples)
  string(APPEND include "[=EXAMPLES]\n.nf\n${examples}\n.fi\n")
  # The keys of the program's window, at the end of the help, are a section of their own, laid
  # out as the help lays them out.
  string(FIND "${notes}" "\n\nKeys in the window:\n" keys_at)
  if(keys_at GREATER_EQUAL 0)
    math(EXPR keys_from "${keys_at} + 22")
    string(SUBSTRING "${notes}" ${keys_from} -1 keys)
    string(SUBSTRING "${notes}" 0 ${keys_at} notes)
    as_roff("${keys}" keys)
    string(APPEND include "[KEYS]\nIn a window:\n.nf\n${keys}\n.fi\n")
  endif()
  # What follows the examples in the help (frame numbers, exit statuses) stays on the page.
  if(notes)
    as_roff("${notes}" notes)
    string(APPEND include "[NOTES]\n${notes}\n")
  endif()
endif()
if(COMMANDS)
  get_filename_component(program_name ${PROGRAM} NAME)
  string(APPEND include "[COMMANDS]\n")
  foreach(command IN LISTS COMMANDS)
    execute_process(COMMAND ${PROGRAM} ${command} --help OUTPUT_VARIABLE command_help
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${PROGRAM} ${command} --help failed")
    endif()
    as_roff("${command_help}" command_help)
    string(APPEND include ".SS \"${program_name} ${command}\"\n.nf\n${command_help}.fi\n")
  endforeach()
endif()
if(SECTIONS)
  file(READ ${SECTIONS} sections)
  string(APPEND include "${sections}")
endif()
file(WRITE ${OUTPUT}.include "${include}")
execute_process(COMMAND help2man --no-info --no-discard-stderr --name=${NAME}
  --include=${OUTPUT}.include --output=${OUTPUT} ${PROGRAM} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${PROGRAM}")
endif()
file(REMOVE ${OUTPUT}.include)
file(REMOVE_RECURSE ${OUTPUT}.run)
