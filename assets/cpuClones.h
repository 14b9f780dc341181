// SPDX-License-Identifier: MIT
// Functions whose loops the compiler vectorises, built twice on x86-64: for the baseline and for
// AVX2, the one the processor has chosen when the program loads (an ifunc). Elsewhere (arm64,
// whose baseline NEON has what AVX2 adds here, or a browser) they are built once, portably.
#ifndef QUILLMERE_ASSETS_CPUCLONES_H
#define QUILLMERE_ASSETS_CPUCLONES_H

#if defined(__x86_64__) && defined(__linux__)
#define QUILLMERE_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QUILLMERE_AVX2_CLONES
#endif

#endif
