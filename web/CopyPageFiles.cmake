# SPDX-License-Identifier: MIT
# cmake -DFILES=<file>|<file>... -DDESTINATION=<folder> -P CopyPageFiles.cmake
# Copies the page's preloaded files into one folder, each only when it changed. A file that is
# not there is named, with how to make the native ones.
string(REPLACE "|" ";" files "${FILES}")
file(MAKE_DIRECTORY "${DESTINATION}")
foreach(file IN LISTS files)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "No ${file}: the page's default character comes from a native build "
      "(cmake --preset default && cmake --build --preset default --target quillmere_demon_files, "
      "or point QUILLMERE_NATIVE_RESOURCES at another build's lib/quillmere)")
  endif()
  get_filename_component(name "${file}" NAME)
  file(COPY_FILE "${file}" "${DESTINATION}/${name}" ONLY_IF_DIFFERENT)
endforeach()
