// SPDX-License-Identifier: MIT
// How deep a mesh file nests, measured on its bytes before an importer reads them. assimp's
// importers and its processing steps walk a file's structure and its node graph by recursion,
// a stack frame or more a level: a glTF file of a few hundred kilobytes whose nodes are 20,000
// deep overflows an 8 MiB stack, and a WebAssembly stack, which is fixed and unchecked, far
// sooner. Each format is read only as far as its nesting goes: JSON brackets and glTF's node
// children, XML elements, braces of text formats, FBX records and the parents its connections
// name, DirectX tokens, 3DS chunks and keyframer parents, Blender objects' parents.
#ifndef QUILLMERE_TOOLS_MESH_NESTING_H
#define QUILLMERE_TOOLS_MESH_NESTING_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::tools {

// The deepest node graph a mesh may have, counted in nodes from a root, and the deepest its
// syntax may nest (brackets, elements, records, chunks), which wraps the nodes in a few levels
// more. Measured natively, assimp and this tool need about half a kilobyte of stack for each
// level of nodes; 256 levels stay within 200 KiB.
inline constexpr int kMaxNodeDepth = 256;
inline constexpr int kMaxSyntaxDepth = kMaxNodeDepth + 64;

// What is wrong with the nesting of `bytes` (a file named `name`), or nothing when it stays
// within the limits or is of a format that does not nest.
std::optional<std::string> nestingProblem(const std::vector<std::uint8_t>& bytes,
                                          const std::string& name);

} // namespace quillmere::tools

#endif
