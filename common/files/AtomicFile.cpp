// SPDX-License-Identifier: MIT
#include "common/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <sys/stat.h>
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
// A name as long as the folder takes keeps its temporary name within that length too: its end
// gives way to the suffix (never in the middle of a UTF-8 character).
UniqueFd createTemporaryBeside(const fs::path& path, fs::path& temporary, int& code) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static constexpr std::size_t kSuffix = std::string_view(".part-XXXXXX").size();
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    std::string stem = path.filename().string();
    const std::size_t room = longest > static_cast<long>(kSuffix)
                                 ? static_cast<std::size_t>(longest) - kSuffix
                                 : std::size_t{255} - kSuffix;
    if (stem.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        stem.resize(cut);
    }
    const std::string base = (path.parent_path() / stem).string();
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = base + ".part-";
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
    // A folder in the way would be found only at the rename, once the file had been written.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = cannotWrite(path, EISDIR);
        return std::nullopt;
    }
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
