// The host's own parts: its command line, PNG frames and the ffmpeg pipe.
#include "host/FrameFiles.h"
#include "host/HostOptions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spng.h>
#include <vector>

namespace fs = std::filesystem;
using host::DisplayMode;
using host::HostOptions;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        char name[] = "/tmp/quillmere-host-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempDir() { fs::remove_all(path); }
};

std::vector<std::uint8_t> pattern(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        rgba[i] = static_cast<std::uint8_t>(i * 7 + i / 13);
    }
    return rgba;
}

// The rows of `rgba` (`width` pixels each) in the opposite order.
std::vector<std::uint8_t> upsideDown(const std::vector<std::uint8_t>& rgba, std::uint32_t width) {
    const std::size_t rowBytes = std::size_t{width} * 4;
    std::vector<std::uint8_t> turned;
    for (std::size_t row = rgba.size() / rowBytes; row-- > 0;) {
        turned.insert(turned.end(), rgba.begin() + static_cast<std::ptrdiff_t>(row * rowBytes),
                      rgba.begin() + static_cast<std::ptrdiff_t>((row + 1) * rowBytes));
    }
    return turned;
}

std::vector<fs::path> filesIn(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        files.push_back(entry.path().filename());
    }
    return files;
}

std::optional<int> parse(std::vector<const char*> args, HostOptions& options) {
    args.insert(args.begin(), "quillmere");
    return host::parseHostOptions(static_cast<int>(args.size()), args.data(), options);
}

class PathOverride {
public:
    explicit PathOverride(const char* value) {
        if (const char* old = std::getenv("PATH")) {
            m_old = old;
        }
        setenv("PATH", value, 1);
    }
    ~PathOverride() { setenv("PATH", m_old.c_str(), 1); }

private:
    std::string m_old;
};

} // namespace

TEST(HostOptions, DefaultsAndGoodValues) {
    HostOptions o;
    ASSERT_FALSE(parse({}, o));
    EXPECT_EQ(o.width, 1280);
    EXPECT_EQ(o.height, 720);
    EXPECT_EQ(o.frames, 120);
    EXPECT_FALSE(o.framesGiven);
    EXPECT_EQ(o.frameInterval, 1);
    EXPECT_EQ(o.mode, DisplayMode::Automatic);

    HostOptions r;
    ASSERT_FALSE(parse({"--size", "320x240", "--frames", "10", "--out", "d", "--every", "3",
                        "--video", "a.GIF", "--frame-interval", "2"},
                       r));
    EXPECT_EQ(r.width, 320);
    EXPECT_EQ(r.height, 240);
    EXPECT_EQ(r.frames, 10);
    EXPECT_TRUE(r.framesGiven);
    EXPECT_EQ(r.every, 3);
    EXPECT_EQ(r.frameInterval, 2);
    EXPECT_EQ(r.mode, DisplayMode::Headless) << "recording runs offscreen";

    HostOptions w;
    ASSERT_FALSE(parse({"--fullscreen"}, w));
    EXPECT_EQ(w.mode, DisplayMode::Window);
}

TEST(HostOptions, BadInputIsRefused) {
    const std::vector<std::vector<const char*>> cases = {
        {"--bogus"},
        {"extra"},
        {"--size", "320"},
        {"--size", "320x"},
        {"--size", "x240"},
        {"--size", "0x240"},
        {"--size", "-3x240"},
        {"--size", "20000x10"},
        {"--size", "32ox240"},
        {"--frames", "0"},
        {"--frames", "ten"},
        {"--frame-interval", "0"},
        {"--frame-interval", "-5"},
        {"--every", "2"},
        {"--still", "3"},
        {"--out", "d", "--every", "2", "--still", "3"},
        {"--out", "d", "--still", "0"},
        {"--out", "d", "--still", "121"},
        {"--video", "a.avi"},
        {"--video", "noextension"},
        {"--window", "--headless"},
        {"--window", "--out", "d"},
        {"--window", "--video", "a.mp4"},
        {"--headless", "--fullscreen"},
        {"--module"},
    };
    for (const auto& args : cases) {
        HostOptions o;
        std::string joined;
        for (const char* a : args) {
            joined += std::string(a) + " ";
        }
        testing::internal::CaptureStderr();
        const auto status = parse(args, o);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(status) << joined;
        EXPECT_EQ(*status, 2) << joined;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << joined << ": " << err;
        EXPECT_EQ(err.rfind("quillmere: ", 0), 0u) << err;
    }
}

TEST(HostOptions, HelpListsEveryOptionAndVersionPrints) {
    for (const char* flag : {"--help", "--version"}) {
        HostOptions o;
        testing::internal::CaptureStdout();
        const auto status = parse({flag}, o);
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 0);
        if (std::string(flag) == "--version") {
            EXPECT_EQ(out.rfind("quillmere ", 0), 0u) << out;
            continue;
        }
        for (const char* option :
             {"--module", "--window", "--headless", "--size", "--fullscreen", "--frame-interval",
              "--frames", "--realtime", "--out", "--every", "--still", "--video", "--version"}) {
            EXPECT_NE(out.find(option), std::string::npos) << option;
        }
    }
}

TEST(FrameFiles, PngHoldsTheFrameTopRowFirstAndLeavesNoPart) {
    TempDir dir;
    const std::uint32_t width = 5, height = 3;
    const auto rgba = pattern(width, height); // the bottom row first, as frames are read back
    const fs::path file = dir.path / host::frameFileName(7, 10);
    EXPECT_EQ(file.filename(), "frame-0007.png");
    ASSERT_EQ(host::writePng(file, rgba.data(), width, height), "");
    EXPECT_EQ(filesIn(dir.path), std::vector<fs::path>{"frame-0007.png"});

    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, bytes.data(), bytes.size());
    spng_ihdr ihdr{};
    ASSERT_EQ(spng_get_ihdr(ctx, &ihdr), 0);
    EXPECT_EQ(ihdr.width, width);
    EXPECT_EQ(ihdr.height, height);
    std::vector<std::uint8_t> decoded(rgba.size());
    ASSERT_EQ(spng_decode_image(ctx, decoded.data(), decoded.size(), SPNG_FMT_RGBA8, 0), 0);
    spng_ctx_free(ctx);
    EXPECT_EQ(decoded, upsideDown(rgba, width));

    const std::string error =
        host::writePng(dir.path / "missing" / "f.png", rgba.data(), width, height);
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir.path / "missing"));
}

TEST(FrameFiles, FrameNamesSortInOrder) {
    EXPECT_EQ(host::frameFileName(1, 120), "frame-0001.png");
    EXPECT_EQ(host::frameFileName(120, 120), "frame-0120.png");
    EXPECT_EQ(host::frameFileName(7, 123456), "frame-000007.png");
}

TEST(FrameFiles, MissingFfmpegIsAClearErrorAndWritesNothing) {
    TempDir dir;
    PathOverride path((dir.path / "empty").c_str());
    std::string error;
    auto encoder = host::VideoEncoder::open(dir.path / "a.mp4", 8, 8, 60, error);
    EXPECT_FALSE(encoder);
    EXPECT_NE(error.find("ffmpeg was not found"), std::string::npos) << error;
    EXPECT_TRUE(filesIn(dir.path).empty());
}

TEST(FrameFiles, VideoFormatsEncodeAndUnfinishedOnesVanish) {
    if (host::findOnPath("ffmpeg").empty()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    TempDir dir;
    // Odd sizes: the YUV formats need even ones, which the encoder pads to.
    const std::uint32_t width = 33, height = 17;
    const auto rgba = pattern(width, height);
    const std::vector<std::pair<std::string, std::string>> formats = {
        {"a.mp4", std::string("ftyp")},
        {"a.webm", std::string("\x1a\x45\xdf\xa3")},
        {"a.gif", std::string("GIF89a")}};
    for (const auto& [name, magic] : formats) {
        std::string error;
        auto encoder = host::VideoEncoder::open(dir.path / name, width, height, 60, error);
        ASSERT_TRUE(encoder) << error;
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(encoder->writeFrame(rgba.data()), "");
        }
        ASSERT_EQ(encoder->finish(), "") << name;
        std::ifstream in(dir.path / name, std::ios::binary);
        std::string head(12, '\0');
        in.read(head.data(), 12);
        EXPECT_NE(head.find(magic), std::string::npos) << name;
    }
    {
        std::string error;
        auto encoder = host::VideoEncoder::open(dir.path / "b.mp4", width, height, 60, error);
        ASSERT_TRUE(encoder) << error;
        ASSERT_EQ(encoder->writeFrame(rgba.data()), "");
    }
    EXPECT_EQ(filesIn(dir.path).size(), formats.size()) << "an abandoned video leaves nothing";
    EXPECT_FALSE(fs::exists(dir.path / "b.mp4.part"));

    std::string error;
    EXPECT_FALSE(host::VideoEncoder::open(dir.path / "no" / "c.mp4", width, height, 60, error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

TEST(FrameFiles, VideoShowsTheFrameTopRowFirst) {
    if (host::findOnPath("ffmpeg").empty()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    TempDir dir;
    // Stored bottom row first: black rows, then white ones, which are the top of the picture.
    // Tall enough that one writev cannot take every row.
    const std::uint32_t width = 16, height = 2100;
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4, 255);
    std::fill(rgba.begin(), rgba.begin() + static_cast<std::ptrdiff_t>(rgba.size() / 2), 0);
    for (std::size_t i = 3; i < rgba.size(); i += 4) {
        rgba[i] = 255;
    }
    std::string error;
    auto encoder = host::VideoEncoder::open(dir.path / "a.mp4", width, height, 60, error);
    ASSERT_TRUE(encoder) << error;
    ASSERT_EQ(encoder->writeFrame(rgba.data()), "");
    ASSERT_EQ(encoder->finish(), "");

    const std::string command = "ffmpeg -v error -i " + (dir.path / "a.mp4").string() +
                                " -frames:v 1 -f rawvideo -pix_fmt gray -";
    std::FILE* decoder = ::popen(command.c_str(), "r");
    ASSERT_NE(decoder, nullptr);
    std::vector<std::uint8_t> gray(std::size_t{width} * height);
    const std::size_t got = std::fread(gray.data(), 1, gray.size(), decoder);
    ::pclose(decoder);
    ASSERT_EQ(got, gray.size());
    EXPECT_GT(gray.front(), 200) << "the top row is white";
    EXPECT_LT(gray.back(), 50) << "the bottom row is black";
}
