// SPDX-License-Identifier: MIT
// Generated spheres for the triangle sweep: a model file of about `triangles` triangles in the
// module's format, for the module and the yardstick alike.
#ifndef QUILLMERE_BENCH_SPHERE_H
#define QUILLMERE_BENCH_SPHERE_H

#include <cstdint>
#include <string>

namespace bench {

// Writes a UV sphere of radius 120 (positions, normals, texture coordinates, 16-bit indices)
// to `path`; returns its number of triangles, 0 when the file cannot be written.
std::uint32_t writeSphere(const std::string& path, std::uint32_t triangles);

} // namespace bench

#endif
