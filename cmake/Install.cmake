# SPDX-License-Identifier: MIT
# What `cmake --install` lays out, in the GNUInstallDirs places:
#   <libdir>/libquillmere.so*, <libdir>/libquillmere-platform.so*   the module and its platform
#   <libdir>/libquillmere-platform-sdl.so                           the platform's window backend
#   <includedir>/quillmere/{math,assets}/*.h, quillmere_export.h    the C API
#   <libdir>/cmake/Quillmere/                                       find_package(Quillmere)
#   <libdir>/pkgconfig/quillmere.pc                                 pkg-config quillmere
#   <bindir>/quillmere, <bindir>/quillmere-model                    the host and the model tool
#   <datadir>/quillmere/                                            the module's resources (and
#                                                                   the host's interface file)
#   <mandir>/man1/quillmere.1, quillmere-model.1                    their manual pages
#   <datadir>/doc/quillmere/LICENSE                                 the licence (MIT)
# The module's bundle reads <libdir>/quillmere/ where it exists (the build tree), else
# <datadir>/quillmere/ (platform/NSBundle.h).
include(CMakePackageConfigHelpers)

set(QUILLMERE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quillmere)
set(QUILLMERE_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/quillmere)
set(QUILLMERE_INSTALL_RESOURCEDIR ${CMAKE_INSTALL_DATADIR}/quillmere)

# Libraries find each other beside themselves and the host finds them from its own folder, by
# $ORIGIN, so the same RPATH serves the build tree and any install prefix; nothing is rewritten
# at install time.
set_target_properties(quillmere PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
# The C API's headers come with the library, in the build tree (the layers' public headers) as
# installed, for whatever links it.
target_include_directories(quillmere INTERFACE $<INSTALL_INTERFACE:${QUILLMERE_INSTALL_INCLUDEDIR}>)

install(TARGETS quillmere EXPORT QuillmereTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set_target_properties(quillmere_platform PROPERTIES INSTALL_RPATH "$ORIGIN"
  BUILD_WITH_INSTALL_RPATH ON)
install(TARGETS quillmere_platform LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The window backend, which the platform library loads from beside itself when a window opens.
install(TARGETS quillmere_platform_sdl LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

install(FILES ${QUILLMERE_RESOURCE_FILES} DESTINATION ${QUILLMERE_INSTALL_RESOURCEDIR})
# The licence travels with every installed copy, where Linux keeps a package's documents.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quillmere)
# The C API's headers: the HEADERS file sets of the export mark, math and assets (what assets
# shares with the tools alone is a file set of its own, not installed).
install(TARGETS quillmere_export quillmere_math_headers quillmere_assets_headers
  FILE_SET HEADERS DESTINATION ${QUILLMERE_INSTALL_INCLUDEDIR})

install(EXPORT QuillmereTargets NAMESPACE Quillmere:: DESTINATION ${QUILLMERE_INSTALL_CMAKEDIR})
file(WRITE ${PROJECT_BINARY_DIR}/QuillmereConfig.cmake.in [=[
@PACKAGE_INIT@
# Quillmere::quillmere: the module's C API (math and asset loaders) and its library.
include("${CMAKE_CURRENT_LIST_DIR}/QuillmereTargets.cmake")
# The module's resource folder: its shaders, default character and texture.
set_and_check(Quillmere_RESOURCE_DIR "@PACKAGE_QUILLMERE_INSTALL_RESOURCEDIR@")
check_required_components(Quillmere)
]=])
configure_package_config_file(${PROJECT_BINARY_DIR}/QuillmereConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QuillmereConfig.cmake INSTALL_DESTINATION ${QUILLMERE_INSTALL_CMAKEDIR}
  PATH_VARS QUILLMERE_INSTALL_RESOURCEDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuillmereConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuillmereConfig.cmake
  ${PROJECT_BINARY_DIR}/QuillmereConfigVersion.cmake DESTINATION ${QUILLMERE_INSTALL_CMAKEDIR})

# pkg-config paths are relative to the prefix the files end up in, so an install with
# --prefix somewhere else stays correct.
file(RELATIVE_PATH QUILLMERE_PC_TO_PREFIX
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" QUILLMERE_PC_TO_PREFIX "${QUILLMERE_PC_TO_PREFIX}")
file(WRITE ${PROJECT_BINARY_DIR}/quillmere.pc.in [=[
prefix=${pcfiledir}/@QUILLMERE_PC_TO_PREFIX@
libdir=${prefix}/@CMAKE_INSTALL_LIBDIR@
includedir=${prefix}/@QUILLMERE_INSTALL_INCLUDEDIR@
resourcedir=${prefix}/@QUILLMERE_INSTALL_RESOURCEDIR@

Name: quillmere
Description: @PROJECT_DESCRIPTION@ (C API: math and asset loaders)
Version: @PROJECT_VERSION@
Libs: -L${libdir} -lquillmere
Cflags: -I${includedir}
]=])
configure_file(${PROJECT_BINARY_DIR}/quillmere.pc.in ${PROJECT_BINARY_DIR}/quillmere.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quillmere.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
