// SPDX-License-Identifier: MIT
#include "common/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace quillmere::common {
namespace fs = std::filesystem;

namespace {

std::string cannotWrite(const fs::path& path, int code) {
    return "cannot write " + path.string() + ": " + std::strerror(code);
}

// Every temporary name is made here: "<name>.part-XXXXXX" beside the file, six random letters
// or digits. The file is created new (O_EXCL: never an existing file of the user's, nor a link
// to one) with the mode of any new file, 0644 less the umask. On failure `code` is the errno.
UniqueFd createTemporaryBeside(const fs::path& path, fs::path& temporary, int& code) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = path.string() + ".part-";
        for (int i = 0; i < 6; ++i) {
            name += kLetters[pick(random)];
        }
        UniqueFd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        code = fd ? 0 : errno;
        if (code != EEXIST) {
            temporary = fd ? fs::path(name) : fs::path();
            return fd;
        }
    }
    return UniqueFd();
}

} // namespace

std::optional<PendingFile> PendingFile::create(const fs::path& path, std::string& error) {
    fs::path temporary;
    int code = 0;
    UniqueFd fd = createTemporaryBeside(path, temporary, code);
    if (!fd) {
        error = cannotWrite(path, code);
        return std::nullopt;
    }
    return PendingFile(path, std::move(temporary), std::move(fd));
}

PendingFile::PendingFile(fs::path path, fs::path temporary, UniqueFd fd)
    : path_(std::move(path)), temporary_(std::move(temporary)), fd_(std::move(fd)) {}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : path_(std::move(other.path_)), temporary_(std::exchange(other.temporary_, {})),
      fd_(std::move(other.fd_)) {}

PendingFile::~PendingFile() {
    discard();
}

void PendingFile::discard() {
    fd_.reset();
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

bool PendingFile::write(const void* data, std::size_t size, std::string& error) {
    if (!writeAll(fd_.get(), data, size)) {
        error = cannotWrite(path_, errno);
        return false;
    }
    return true;
}

bool PendingFile::commit(std::string& error) {
    if (!fd_.close() || std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        error = cannotWrite(path_, errno);
        discard();
        return false;
    }
    temporary_.clear();
    return true;
}

bool writeFileAtomically(const fs::path& path, const void* data, std::size_t size,
                         std::string& error) {
    std::optional<PendingFile> file = PendingFile::create(path, error);
    return file && file->write(data, size, error) && file->commit(error);
}

bool writeFileAtomically(const fs::path& path, const std::vector<std::uint8_t>& bytes,
                         std::string& error) {
    return writeFileAtomically(path, bytes.data(), bytes.size(), error);
}

} // namespace quillmere::common
