// SPDX-License-Identifier: MIT
// Files written whole or not at all: what is left on disk after success, failure and abandon.
#include "common/AtomicFile.h"

#include "support/ScratchDir.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>

namespace fs = std::filesystem;
using quillmere::common::PendingFile;
using quillmere::common::writeFileAtomically;

namespace {

class AtomicFile : public testing::Test {
protected:
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir)) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }
    static std::string text(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    static bool put(const fs::path& path, const std::string& bytes, std::string& error) {
        return writeFileAtomically(path, bytes.data(), bytes.size(), error);
    }

    testsupport::ScratchDir scratch{"quillmere-atomic"};
    const fs::path& dir = scratch.path();
};

TEST_F(AtomicFile, WritesTheWholeFileAndNothingElse) {
    struct Case {
        const char* before; // the file's content beforehand; null: no file
        std::string bytes;
    };
    const Case cases[] = {{nullptr, "new"}, {"old and longer", "new"}, {"old", ""}};
    for (const Case& c : cases) {
        const fs::path file = dir / "out.bin";
        fs::remove(file);
        if (c.before) {
            std::ofstream(file) << c.before;
        }
        std::string error;
        ASSERT_TRUE(put(file, c.bytes, error)) << error;
        EXPECT_EQ(text(file), c.bytes);
        EXPECT_EQ(names(), std::vector<std::string>{"out.bin"});
    }
}

TEST_F(AtomicFile, AFailureLeavesThePathAsItWasAndNoTemporaryFile) {
    fs::create_directory(dir / "a-folder");
    std::ofstream(dir / "a-file") << "kept";
    struct Case {
        fs::path path;
        const char* says;
    };
    const Case cases[] = {
        {dir / "no" / "such" / "x.bin", "No such file or directory"},
        {dir / "a-file" / "x.bin", "Not a directory"},
        {dir / "a-folder", "Is a directory"}, // only the rename can fail here
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(put(c.path, "bytes", error)) << c.path;
        EXPECT_EQ(error, "cannot write " + c.path.string() + ": " + c.says);
        EXPECT_EQ(names(), (std::vector<std::string>{"a-file", "a-folder"})) << c.path;
        EXPECT_TRUE(fs::is_empty(dir / "a-folder"));
        EXPECT_EQ(text(dir / "a-file"), "kept");
    }
}

TEST_F(AtomicFile, AFileNeverCommittedGoesAway) {
    std::ofstream(dir / "out.bin") << "old";
    std::string error;
    {
        std::optional<PendingFile> file = PendingFile::create(dir / "out.bin", error);
        ASSERT_TRUE(file) << error;
        EXPECT_EQ(file->temporaryPath().parent_path(), dir);
        EXPECT_NE(file->temporaryPath(), file->path());
        ASSERT_TRUE(file->write("new", 3, error)) << error;
        EXPECT_EQ(names().size(), 2u);
    }
    EXPECT_EQ(names(), std::vector<std::string>{"out.bin"});
    EXPECT_EQ(text(dir / "out.bin"), "old");
}

// A new file gets the mode of any new file, 0644 less what the user's umask takes away.
TEST_F(AtomicFile, TheModeFollowsTheUmask) {
    const struct {
        mode_t umask;
        mode_t expected;
    } cases[] = {{022, 0644}, {077, 0600}, {0, 0644}};
    for (const auto& c : cases) {
        const mode_t previous = ::umask(c.umask);
        std::string error;
        const bool written = put(dir / "out.bin", "x", error);
        ::umask(previous);
        ASSERT_TRUE(written) << error;
        struct stat st {};
        ASSERT_EQ(::stat((dir / "out.bin").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected)
            << std::oct << "umask 0" << c.umask << ": mode 0" << (st.st_mode & 07777);
    }
}

// Any name the folder takes can be written, its temporary name within the same length: up to
// 255 bytes, in ASCII or in characters of several bytes, which are not cut in two.
TEST_F(AtomicFile, EveryNameTheFolderTakesCanBeWritten) {
    const std::string twoBytes = "\xc3\xa9"; // é
    std::string accents;
    while (accents.size() + twoBytes.size() <= 251) {
        accents += twoBytes;
    }
    for (const std::string& name : {std::string(240, 'a') + ".png", std::string(250, 'b') + ".mp4",
                                    std::string(251, 'c') + ".png", accents + ".png"}) {
        ASSERT_LE(name.size(), 255u);
        std::string error;
        EXPECT_TRUE(put(dir / name, "x", error)) << name.size() << " bytes: " << error;
        EXPECT_EQ(text(dir / name), "x") << name.size() << " bytes";
        EXPECT_EQ(names(), std::vector<std::string>{name});
        fs::remove(dir / name);
    }
}

// A folder in the file's place is refused before anything is written.
TEST_F(AtomicFile, AFolderInThePlaceIsRefusedAtOnce) {
    fs::create_directory(dir / "v.mp4");
    std::string error;
    EXPECT_FALSE(PendingFile::create(dir / "v.mp4", error).has_value());
    EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
    EXPECT_EQ(names(), std::vector<std::string>{"v.mp4"});
}

} // namespace
