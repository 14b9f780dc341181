// SPDX-License-Identifier: MIT
// A fresh folder for a test's files, removed with everything in it when the object goes.
#ifndef QUILLMERE_TESTS_SUPPORT_SCRATCH_DIR_H
#define QUILLMERE_TESTS_SUPPORT_SCRATCH_DIR_H

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace testsupport {

class ScratchDir {
public:
    // The folder is made in the temporary folder (TMPDIR), its name starting with `prefix`.
    explicit ScratchDir(const std::string& prefix = "quillmere") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX"));
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make a folder like " + pattern);
        }
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes `bytes` as the file `name` in the folder; its path.
    std::string file(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        const std::filesystem::path p = path_ / name;
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            throw std::runtime_error("cannot write " + p.string());
        }
        return p.string();
    }

private:
    std::filesystem::path path_;
};

} // namespace testsupport

#endif
