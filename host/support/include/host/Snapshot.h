// SPDX-License-Identifier: MIT
// Frames the user saves from a window (its S key): PNG files in a folder, named
// quillmere-0001.png, quillmere-0002.png, ..., each the number after the highest there, and
// never written over a file that exists, whoever made it meanwhile.
#ifndef QUILLMERE_HOST_SNAPSHOT_H
#define QUILLMERE_HOST_SNAPSHOT_H

#include <cstdint>
#include <filesystem>
#include <string>

namespace host {

class Snapshots {
public:
    explicit Snapshots(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // Writes the frame at `rgbaBottomUp` (rows bottom row first, as frames are read back) as the
    // next picture. Returns its file's name, or "" with `error` set.
    std::string save(const std::uint8_t* rgbaBottomUp, std::uint32_t width, std::uint32_t height,
                     std::string& error);

private:
    int firstFreeNumber() const;

    std::filesystem::path folder_;
    int next_ = 0; // 0 until the folder has been looked at
};

// "quillmere-0042.png".
std::string snapshotName(int number);

} // namespace host

#endif
