// SPDX-License-Identifier: MIT
#include "platform/NSBundle.h"
#include "support/ScratchDir.h"

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Tests how NSBundle gets from an address or a folder to a binary, its resource folder and the
// files in it. The fixture copies a small shared object under a chosen name into a scratch folder
// and loads it, so the address of its symbol leads to a binary whose place and name the test
// controls. The tests then lay files around it and compare full paths, with an empty string
// meaning that nothing was found. The main bundle needs no such library, as the address of this
// constant lies in the test executable.
const int kTestClassAnchor = 0;

// An output stream does not create missing folders, so they are made first. The temporary stream
// closes at the end of its statement, which leaves the file complete for the lookups that follow.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A folder with a name that is not ASCII (UTF-8 bytes), removed at the end of the test.
class BundleTest : public testing::Test {
protected:
    // Runs before the scratch member is destroyed, so the library is unloaded while its file still
    // exists. A test that closes the probe itself must null the pointer, or it would be closed
    // twice.
    void TearDown() override {
        if (probe != nullptr)
            dlclose(probe);
    }
    // Copies the probe library into `folder` under `fileName` and loads it from there.
    const void* loadProbe(const fs::path& folder, const std::string& fileName) {
        fs::create_directories(folder);
        // Throws when the target already exists, so a test can use each file name only once per
        // folder.
        fs::copy_file(QUILLMERE_BUNDLE_PROBE, folder / fileName);
        probe = dlopen((folder / fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(probe, nullptr) << dlerror();
        // The failed expectation above does not stop the test, so a load failure reaches the
        // caller as null, and callers must check for it or for the null bundle that follows from
        // it.
        return probe == nullptr ? nullptr : dlsym(probe, "quillmereBundleProbeAnchor");
    }
    testsupport::ScratchDir scratch{"bündel-тест"};
    // Initialized from scratch, which therefore has to be declared first.
    const fs::path& root = scratch.path();
    void* probe = nullptr;
};

TEST_F(BundleTest, SharedObjectReadsTheFolderNamedAfterItBesideIt) {
    const fs::path libDir = root / "lib";
    const void* anchor = loadProbe(libDir, "libquillmere-probe.so.0");
    ASSERT_NE(anchor, nullptr);
    NSBundle* bundle = NSBundle::bundleForClass(anchor);
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle, NSBundle::bundleForClass(anchor)) << "one bundle per binary";
    EXPECT_EQ(bundle->executablePath(), (libDir / "libquillmere-probe.so.0").string());
    // The folder name is the file name without "lib" and without everything from ".so" on. The
    // path is expected even though the folder does not exist yet.
    const fs::path resources = libDir / "quillmere-probe";
    EXPECT_EQ(bundle->resourcePath(), resources.string());

    writeFile(resources / "demon.model", "model");
    writeFile(resources / "character.vsh", "shader");
    writeFile(resources / "README", "plain");
    // A folder whose name looks like an image file, to show that only files are returned.
    fs::create_directories(resources / "folder.png");
    EXPECT_EQ(bundle->pathForResource("demon", "model"), (resources / "demon.model").string());
    EXPECT_EQ(bundle->pathForResource("character", "vsh"), (resources / "character.vsh").string());
    EXPECT_EQ(bundle->pathForResource("README", nullptr), (resources / "README").string());
    // A null type and an empty one both mean no extension, and neither may add a trailing dot.
    EXPECT_EQ(bundle->pathForResource("README", ""), (resources / "README").string());
    // Each of these names no readable file of the bundle.
    const char* const missing[][2] = {
        {"demon", "png"},
        {"folder", "png"},
        {"", "model"},
        {nullptr, "model"},
        {"../lib/quillmere-probe/demon", "model"},
        {"..", "model"},
        {".", "model"},
        {"demon", "model/../../x"},
        {"demon", ".."},
    };
    for (const auto& [name, type] : missing)
        EXPECT_EQ(bundle->pathForResource(name, type), "")
            << (name ? name : "(null)") << " . " << (type ? type : "(null)");
}

// Installed, a library finds its files in <prefix>/share/<name>/ when <prefix>/lib/<name>/ is not
// there; the folder beside it wins when both are.
TEST_F(BundleTest, InstalledLibraryReadsItsFolderInTheDataFolder) {
    const fs::path shared = root / QUILLMERE_INSTALL_DATADIR / "quillmere-installed";
    writeFile(shared / "demon.model", "model");
    const fs::path libDir = root / QUILLMERE_INSTALL_LIBDIR;
    NSBundle* bundle = NSBundle::bundleForClass(loadProbe(libDir, "libquillmere-installed.so.0"));
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->resourcePath(), shared.string());
    EXPECT_EQ(bundle->pathForResource("demon", "model"), (shared / "demon.model").string());

    fs::create_directories(libDir / "quillmere-beside");
    fs::create_directories(root / QUILLMERE_INSTALL_DATADIR / "quillmere-beside");
    // The fixture tracks one handle, so the first library is closed before the second is loaded.
    // Nulling the pointer keeps TearDown from closing it again should the copy throw.
    dlclose(probe);
    probe = nullptr;
    bundle = NSBundle::bundleForClass(loadProbe(libDir, "libquillmere-beside.so"));
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->resourcePath(), (libDir / "quillmere-beside").string());
}

TEST_F(BundleTest, HostCanPointTheBundleElsewhereAndLayOverridesOverIt) {
    const void* anchor = loadProbe(root / "lib", "libprobe.so");
    ASSERT_NE(anchor, nullptr);
    NSBundle* bundle = NSBundle::bundleForClass(anchor);
    ASSERT_NE(bundle, nullptr);
    const fs::path defaults = root / "défauts";
    const fs::path overrides = root / "上書き";
    const fs::path later = root / "later";
    writeFile(defaults / "demon.png", "default image");
    writeFile(defaults / "reflect.fsh", "default shader");
    writeFile(overrides / "demon.png", "own image");
    writeFile(later / "reflect.fsh", "later shader");
    writeFile(later / "demon.png", "later image");

    bundle->setResourcePath(defaults.string());
    EXPECT_EQ(bundle->pathForResource("demon", "png"), (defaults / "demon.png").string());
    bundle->addOverridePath(overrides.string());
    EXPECT_EQ(bundle->pathForResource("demon", "png"), (overrides / "demon.png").string());
    // The override folder holds no reflect.fsh, so the search falls through to the resource
    // folder.
    EXPECT_EQ(bundle->pathForResource("reflect", "fsh"), (defaults / "reflect.fsh").string());
    // The trailing slash must not show up as a doubled separator in the result.
    bundle->addOverridePath(later.string() + "/");
    EXPECT_EQ(bundle->pathForResource("demon", "png"), (later / "demon.png").string())
        << "the folder laid last comes first";
    bundle->removeOverridePaths();
    EXPECT_EQ(bundle->pathForResource("demon", "png"), (defaults / "demon.png").string());

    // A relative folder gives full paths all the same.
    const fs::path cwd = fs::current_path();
    fs::current_path(root);
    bundle->setResourcePath("défauts");
    // The working folder is put back before the lookup, so the path has to be made absolute when
    // it is set, not when it is used.
    fs::current_path(cwd);
    EXPECT_EQ(bundle->pathForResource("reflect", "fsh"), (defaults / "reflect.fsh").string());
}

TEST(MainBundleTest, ExecutableHasItsFolderBesideItWithAnExtension) {
    NSBundle* main = NSBundle::mainBundle();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(NSBundle::bundleForClass(&kTestClassAnchor), main);
    EXPECT_EQ(main->executablePath(), fs::canonical("/proc/self/exe").string());
    // Unlike a library, the executable keeps its full file name and gains a suffix.
    EXPECT_EQ(main->resourcePath(), main->executablePath() + ".resources");
    EXPECT_EQ(NSBundle::bundleForClass(nullptr), nullptr);
}

TEST(MainBundleTest, BundleWithPathReadsThatFolder) {
    NSBundle* bundle = NSBundle::bundleWithPath("/proc/self");
    ASSERT_NE(bundle, nullptr);
    // /proc/self is a symbolic link, yet the paths keep the spelling given, and asking again
    // yields the same bundle.
    EXPECT_EQ(bundle, NSBundle::bundleWithPath("/proc/self"));
    EXPECT_EQ(bundle->executablePath(), "");
    EXPECT_EQ(bundle->pathForResource("status", nullptr), "/proc/self/status");
}

} // namespace
