// SPDX-License-Identifier: MIT
// Writing a file so that it either appears whole under its name or not at all: the bytes go to
// a temporary file beside it, which is renamed into place once it is complete.
#ifndef QUILLMERE_COMMON_ATOMIC_FILE_H
#define QUILLMERE_COMMON_ATOMIC_FILE_H

#include "common/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::common {

// A file on its way to `path`, written under a temporary name in the same folder (a rename
// does not cross file systems). One never committed is removed, leaving `path` as it was.
class PendingFile {
public:
    // Creates the temporary file. Returns nothing, with `error` set ("cannot write <path>: ..."),
    // when the folder cannot be written.
    static std::optional<PendingFile> create(const std::filesystem::path& path, std::string& error);
    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile();

    const std::filesystem::path& path() const { return path_; }
    // Where the bytes are until commit(), for a writer that opens the file by name.
    const std::filesystem::path& temporaryPath() const { return temporary_; }

    // Appends the bytes. Returns false, with `error` set, when they cannot be written.
    bool write(const void* data, std::size_t size, std::string& error);
    // Closes the file and renames it into place. Returns false, with `error` set and the
    // temporary file removed, when either fails. The file is done with either way.
    bool commit(std::string& error);

private:
    PendingFile(std::filesystem::path path, std::filesystem::path temporary, UniqueFd fd);
    void discard();

    std::filesystem::path path_;
    std::filesystem::path temporary_; // empty once committed or discarded
    UniqueFd fd_;
};

// Writes the bytes through a PendingFile. On failure `path` is left as it was and `error` says
// what went wrong.
bool writeFileAtomically(const std::filesystem::path& path, const void* data, std::size_t size,
                         std::string& error);
bool writeFileAtomically(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                         std::string& error);

} // namespace quillmere::common

#endif
