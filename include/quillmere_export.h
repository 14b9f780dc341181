// SPDX-License-Identifier: MIT
/* QUILLMERE_EXPORT marks the C API that libquillmere.so exports (the math and asset
 * functions). The module's layers are compiled with hidden visibility, so only what carries
 * this mark (and what shell/quillmere.map lets through) is seen outside the module. */
#ifndef QUILLMERE_EXPORT_H
#define QUILLMERE_EXPORT_H

#ifndef QUILLMERE_EXPORT
#if defined(__EMSCRIPTEN__)
/* Linked into a page, the C API is what the page's scripts may call (Module._mdlLoadModel). */
#define QUILLMERE_EXPORT __attribute__((used, visibility("default")))
#else
#define QUILLMERE_EXPORT __attribute__((visibility("default")))
#endif
#endif

#endif
