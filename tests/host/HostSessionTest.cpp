// SPDX-License-Identifier: MIT
// The session in-process: the module loaded with dlopen and found through the registry, with a
// user's files laid over its resources.
#include "host/HostSession.h"

#include "support/PngRead.h"
#include "support/SceneFixture.h"
#include "support/ScratchDir.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// The folders of the user's files in `tmp`.
int overlayFolders(const fs::path& tmp) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(tmp)) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; a name with the text further in adds 0.
        count += entry.path().filename().string().rfind("quillmere-user-", 0) == 0 ? 1 : 0;
    }
    return count;
}

class HostSession : public testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves the module's functions here, so a missing symbol fails the load and
        // not a later call.
        module = ::dlopen(QUILLMERE_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_TRUE(module) << ::dlerror();
        ASSERT_TRUE(fixture::writeScene(dir / "mine"));
        // A temporary folder of the test's own: other tests' runs come and go in /tmp.
        fs::create_directories(dir / "tmp");
        const char* tmpdir = std::getenv("TMPDIR");
        // Copied before setenv, which may invalidate the pointer from getenv. An empty optional
        // means the variable was unset, which differs from set but empty.
        savedTmpdir = tmpdir ? std::optional<std::string>(tmpdir) : std::nullopt;
        ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
        options.mode = host::DisplayMode::Headless;
        options.width = 160;
        options.height = 120;
        // The last frame is then frame-0002.png, the one the picture test reads.
        options.frames = 2;
        options.outDir = (dir / "frames").string();
    }
    void TearDown() override {
        savedTmpdir ? ::setenv("TMPDIR", savedTmpdir->c_str(), 1) : ::unsetenv("TMPDIR");
    }

    void* module = nullptr;
    std::optional<std::string> savedTmpdir;
    testsupport::ScratchDir scratch{"quillmere-session"};
    // Members are initialised in declaration order, so scratch must stay above this.
    const fs::path dir = scratch.path();
    host::HostOptions options;
};

TEST_F(HostSession, UserFilesTakeThePlaceOfTheModulesCharacter) {
    const int before = overlayFolders(dir / "tmp");
    options.model = (dir / "mine" / "demon.model").string();
    options.texture = (dir / "mine" / "demon.png").string();
    testing::internal::CaptureStdout();
    ASSERT_EQ(host::runSession(options, QUILLMERE_MODULE), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(overlayFolders(dir / "tmp"), before) << "the overlay goes with the run";

    // The orange cube stands where the character would.
    const testsupport::RgbaImage frame = testsupport::readPng(dir / "frames" / "frame-0002.png");
    // The pixel threshold below assumes this size, so a mismatch ends the test here.
    ASSERT_EQ(frame.width, 160u);
    ASSERT_EQ(frame.height, 120u);
    const std::vector<std::uint8_t>& rgba = frame.rgba;
    int orange = 0;
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        // Four bytes a pixel: 200, 100, 40 counts, while white fails on its blue and black on its
        // red.
        orange += rgba[i] > 150 && rgba[i + 1] > 70 && rgba[i + 2] < 80 ? 1 : 0;
    }
    // At least a tenth of the picture: more than 1920 of 19200 pixels.
    EXPECT_GT(orange, 160 * 120 / 10);
}

TEST_F(HostSession, AFileTheModuleCannotLoadIsOneMessage) {
    options.model = (dir / "no-such.model").string();
    testing::internal::CaptureStderr();
    EXPECT_EQ(host::runSession(options, QUILLMERE_MODULE), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("quillmere: ", 0), 0u) << err;
    EXPECT_NE(err.find((dir / "no-such.model").string()), std::string::npos) << err;
    // SetUp only names this folder and never creates it, so finding it would mean the failed run
    // had made it.
    EXPECT_FALSE(fs::exists(dir / "frames"));
}

} // namespace
