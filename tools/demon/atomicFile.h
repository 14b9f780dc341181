// Writing a file so that it either appears whole under its name or not at all.
#ifndef QUILLMERE_TOOLS_ATOMIC_FILE_H
#define QUILLMERE_TOOLS_ATOMIC_FILE_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quillmere::tools {

// Writes the bytes to a temporary file beside `path` and renames it into place. On failure the
// temporary file is removed, `path` is left as it was, and `error` says what went wrong.
bool writeFileAtomically(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
                         std::string& error);

} // namespace quillmere::tools

#endif
