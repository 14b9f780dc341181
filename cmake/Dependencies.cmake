# SPDX-License-Identifier: MIT
# Every third-party package the tree uses, found once here before any folder is added, so that
# no folder depends on another having found it first. What only a part of the tree needs is
# looked for only when that part is built.
if(EMSCRIPTEN)
  # In a browser: OpenGL ES 2.0 over WebGL and the page's own APIs come with the compiler's
  # sysroot, and images are decoded by the browser. The page's mesh converter (the model tool's
  # converter) links assimp, meshoptimizer, libspng, zlib and stb built for WebAssembly from
  # Debian's sources by scripts/wasm-deps.sh, once per machine into a cache outside the tree:
  # configuring runs it (at once when they are built) unless QUILLMERE_WASM_DEPS names its
  # folder. Here they get the names the native build finds them by.
  set(QUILLMERE_WASM_DEPS "" CACHE PATH
    "The folder scripts/wasm-deps.sh built the converter's libraries into (empty: run it)")
  set(wasm_deps ${QUILLMERE_WASM_DEPS})
  if(NOT wasm_deps)
    execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/wasm-deps.sh
      OUTPUT_VARIABLE wasm_deps OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "The mesh converter's libraries for WebAssembly could not be built "
        "(scripts/wasm-deps.sh said why)")
    endif()
  endif()
  if(NOT EXISTS ${wasm_deps}/built)
    message(FATAL_ERROR "${wasm_deps} holds no libraries built by scripts/wasm-deps.sh")
  endif()
  function(quillmere_wasm_library name file)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "INCLUDE" "LINK")
    add_library(${name} STATIC IMPORTED GLOBAL)
    set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${wasm_deps}/lib/${file}
      INTERFACE_INCLUDE_DIRECTORIES ${wasm_deps}/include${arg_INCLUDE}
      INTERFACE_LINK_LIBRARIES "${arg_LINK}")
  endfunction()
  quillmere_wasm_library(ZLIB::ZLIB libz.a)
  quillmere_wasm_library(quillmere_wasm_minizip libminizip.a LINK ZLIB::ZLIB)
  quillmere_wasm_library(assimp::assimp libassimp.a LINK quillmere_wasm_minizip ZLIB::ZLIB)
  quillmere_wasm_library(meshoptimizer::meshoptimizer libmeshoptimizer.a)
  quillmere_wasm_library(PkgConfig::SPNG libspng.a LINK ZLIB::ZLIB)
  quillmere_wasm_library(PkgConfig::STB libstb.a INCLUDE /stb)
  return()
endif()
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# The module: image decoders (assets: libspng, libjpeg), OpenGL ES and EGL (platform).
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
# The tests' fixtures encode JPEGs with TurboJPEG.
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(GLESV2 REQUIRED IMPORTED_TARGET glesv2)
# Windows. The module never links SDL; the platform's window backend does, and the X11 and
# Wayland client libraries SDL itself links, to find the display before SDL starts.
find_package(SDL2 REQUIRED CONFIG)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)

if(QUILLMERE_BUILD_HOST OR QUILLMERE_BUILD_TOOLS)
  find_package(CLI11 CONFIG REQUIRED)
endif()
if(QUILLMERE_BUILD_TOOLS OR QUILLMERE_BUILD_BENCH)
  # The model tool decodes a mesh's own texture, in whatever format it comes, with stb_image;
  # the benchmarks compare the image loader against it.
  pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
endif()
if(QUILLMERE_BUILD_TOOLS)
  find_package(assimp CONFIG REQUIRED)
  find_package(meshoptimizer CONFIG REQUIRED)
  # The model tool measures how deep a mesh file nests before assimp reads it, compressed
  # Blender files inflated with zlib.
  find_package(ZLIB REQUIRED)
endif()
if(QUILLMERE_BUILD_TESTS)
  find_package(GTest REQUIRED)
  # PNG chunk checksums, for the files the browser tests give the page
  find_package(ZLIB REQUIRED)
  include(GoogleTest)
  # The Wayland window tests' compositor module, built for the machine that runs weston.
  if(NOT CMAKE_CROSSCOMPILING)
    pkg_check_modules(WESTON REQUIRED IMPORTED_TARGET libweston-10 libweston-desktop-10)
  endif()
endif()
if(QUILLMERE_BUILD_BENCH)
  find_package(benchmark REQUIRED)
  find_package(glm REQUIRED)
  find_package(tinyobjloader REQUIRED)
endif()
