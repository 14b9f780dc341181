// SPDX-License-Identifier: MIT
// The calls into page.js, which keeps its part in Module.quillmerePage.
#include "Page.h"

#include <emscripten.h>
#include <vector>

namespace page {
namespace {

// clang-format off
EM_JS(int, jsFrameLimit, (), { return Module.quillmerePage.frameLimit(); });
EM_JS(void, jsLog, (const char* line), { Module.quillmerePage.log(UTF8ToString(line)); });
EM_JS(void, jsTell, (const char* message), { Module.quillmerePage.tell(UTF8ToString(message)); });
EM_JS(void, jsFail, (const char* message), { Module.quillmerePage.fail(UTF8ToString(message)); });
EM_JS(void, jsStarted, (), { Module.quillmerePage.started(); });
EM_JS(void, jsFramesShown, (double count, int width, int height), {
    Module.quillmerePage.framesShown(count, width, height);
});
// A frame's rows come bottom row first (GL's order); the page takes them top row first.
EM_JS(void, jsLastFrame, (int width, int height, double number, const std::uint8_t* rgbaBottomUp), {
    Module.quillmerePage.lastFrame(width, height, number,
                                   Module.quillmerePage.topRowFirst(HEAPU8, rgbaBottomUp, width,
                                                                    height));
});
EM_JS(void, jsDownloadFrame, (int width, int height, const std::uint8_t* rgbaBottomUp), {
    Module.quillmerePage.downloadFrame(width, height,
                                       Module.quillmerePage.topRowFirst(HEAPU8, rgbaBottomUp,
                                                                        width, height));
});
EM_JS(void, jsSetKeys, (const char* lines), { Module.quillmerePage.setKeys(UTF8ToString(lines)); });
EM_JS(void, jsToggleKeys, (), { Module.quillmerePage.toggleKeys(); });
EM_JS(void, jsSceneState, (const char* state), {
    Module.quillmerePage.sceneState(UTF8ToString(state));
});
EM_JS(void, jsFinished, (), { Module.quillmerePage.finished(); });
// The next dropped file as "<kind> <path>\n<name>" into `out` (`size` bytes); its length, 0 when
// none is waiting, or the size it needs when `out` is too small (it then stays waiting).
EM_JS(int, jsTakeDropped, (char* out, int size), {
    var file = Module.quillmerePage.peekDropped();
    if (!file)
        return 0;
    var text = file.kind + " " + file.path + "\n" + file.name;
    var needed = lengthBytesUTF8(text) + 1;
    if (needed > size)
        return needed;
    stringToUTF8(text, out, size);
    Module.quillmerePage.dropTaken();
    return needed - 1;
});
// clang-format on

} // namespace

int frameLimit() {
    return jsFrameLimit();
}

void log(const std::string& line) {
    jsLog(line.c_str());
}

void tell(const std::string& message) {
    jsTell(message.c_str());
}

void fail(const std::string& message) {
    jsFail(message.c_str());
}

void started() {
    jsStarted();
}

void framesShown(std::uint64_t count, int width, int height) {
    jsFramesShown(static_cast<double>(count), width, height);
}

void lastFrame(int width, int height, std::uint64_t number, const std::uint8_t* rgbaBottomUp) {
    jsLastFrame(width, height, static_cast<double>(number), rgbaBottomUp);
}

void finished() {
    jsFinished();
}

void setKeys(const std::string& lines) {
    jsSetKeys(lines.c_str());
}

void downloadFrame(int width, int height, const std::uint8_t* rgbaBottomUp) {
    jsDownloadFrame(width, height, rgbaBottomUp);
}

void toggleKeys() {
    jsToggleKeys();
}

void sceneState(const std::string& state) {
    jsSceneState(state.c_str());
}

std::optional<DroppedFile> takeDroppedFile() {
    std::vector<char> text(256);
    int length = jsTakeDropped(text.data(), static_cast<int>(text.size()));
    if (length > static_cast<int>(text.size()) - 1) {
        text.resize(static_cast<std::size_t>(length));
        length = jsTakeDropped(text.data(), static_cast<int>(text.size()));
    }
    if (length <= 0) {
        return std::nullopt;
    }
    const std::string all(text.data(), static_cast<std::size_t>(length));
    const std::size_t space = all.find(' ');
    const std::size_t newline = all.find('\n');
    if (space == std::string::npos || newline == std::string::npos || newline < space) {
        return std::nullopt;
    }
    DroppedFile file;
    file.kind =
        all.compare(0, space, "model") == 0 ? DroppedFile::Kind::Model : DroppedFile::Kind::Texture;
    file.path = all.substr(space + 1, newline - space - 1);
    file.name = all.substr(newline + 1);
    return file;
}

} // namespace page
