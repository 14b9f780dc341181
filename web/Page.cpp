// SPDX-License-Identifier: MIT
// The calls into page.js, which keeps its part in Module.quillmerePage.
#include "Page.h"

#include <emscripten.h>
#include <vector>

namespace page {
namespace {

// clang-format off
EM_JS(int, jsFrameLimit, (), { return Module.quillmerePage.frameLimit(); });
// UTF8ToString makes a JavaScript string of the text before the script sees it, so the C++ buffer
// need only outlive the call. It stops at the first NUL.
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
// The next dropped file as its five fields (kind, path, name, report, texture), each ended by a
// NUL, into `out` (`size` bytes); their length, 0 when none is waiting, or the size they need when
// `out` is too small (the file then stays waiting).
EM_JS(int, jsTakeDropped, (char* out, int size), {
    var file = Module.quillmerePage.peekDropped();
    if (!file)
        return 0;
    var end = String.fromCharCode(0);
    var text = [file.kind, file.path, file.name, file.report, file.texture].join(end) + end;
    var needed = lengthBytesUTF8(text) + 1;
    if (needed > size)
        return needed;
    stringToUTF8(text, out, size);
    Module.quillmerePage.dropTaken();
    return needed - 1;
});
// The slice copies the pixels out of the module's memory (300 x 200 takes 240000 bytes), because
// the caller destroys its image as soon as this returns, while the resized texture comes back only
// later, as a dropped file.
EM_JS(void, jsFitTexture, (const char* name, const std::uint8_t* rgba, std::uint32_t width,
                           std::uint32_t height, int maxSide, const char* why), {
    var pixels = HEAPU8.slice(rgba, rgba + width * height * 4);
    Module.quillmerePage.fitTexture(UTF8ToString(name), pixels, width, height, maxSide,
                                    UTF8ToString(why));
});
// clang-format on

} // namespace

// Read once, before the session starts: a limit above 0 also makes the window keep its frames,
// whose rows lastFrame hands over.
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

// Called once, after the first scene is up and the vertex array check has passed; showing the
// scene anew for a dropped file does not repeat it.
void started() {
    jsStarted();
}

// The count crosses as a double, a plain JavaScript number, which holds whole numbers exactly up
// to 2^53.
void framesShown(std::uint64_t count, int width, int height) {
    jsFramesShown(static_cast<double>(count), width, height);
}

// `number` is the session's count since the scene was last shown, not the layer's own frame
// number.
void lastFrame(int width, int height, std::uint64_t number, const std::uint8_t* rgbaBottomUp) {
    jsLastFrame(width, height, static_cast<double>(number), rgbaBottomUp);
}

void finished() {
    jsFinished();
}

void setKeys(const std::string& lines) {
    jsSetKeys(lines.c_str());
}

// Called only with a frame whose rows were kept: the session turns keeping on when the user asks,
// then waits for a presented frame that has them.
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
    std::vector<char> text(1024);
    int length = jsTakeDropped(text.data(), static_cast<int>(text.size()));
    // A successful call returns at most size - 1, so a larger result can only be the size needed.
    // Text of 1023 bytes fits and returns 1023; text of 1024 returns 1025, and the second call,
    // with a buffer that large, returns 1024.
    if (length > static_cast<int>(text.size()) - 1) {
        text.resize(static_cast<std::size_t>(length));
        length = jsTakeDropped(text.data(), static_cast<int>(text.size()));
    }
    if (length <= 0) {
        return std::nullopt;
    }
    std::vector<std::string> fields;
    // Stepping by each field's length plus its NUL keeps empty fields in place: "model", "/a",
    // "b", "", "" is 13 bytes and still gives five fields.
    for (const char *at = text.data(), *end = text.data() + length; at < end;) {
        fields.emplace_back(at);
        at += fields.back().size() + 1;
    }
    if (fields.size() != 5) {
        return std::nullopt;
    }
    using Kind = DroppedFile::Kind;
    // A kind not named here becomes a message, so only its report reaches the user and no file is
    // laid over.
    const Kind kind = fields[0] == "model"     ? Kind::Model
                      : fields[0] == "texture" ? Kind::Texture
                      : fields[0] == "fitted"  ? Kind::FittedTexture
                                               : Kind::Message;
    return DroppedFile{kind, fields[1], fields[2], fields[3], fields[4]};
}

void fitTexture(const std::string& name, const std::uint8_t* rgba, std::uint32_t width,
                std::uint32_t height, int maxSide, const std::string& why) {
    jsFitTexture(name.c_str(), rgba, width, height, maxSide, why.c_str());
}

} // namespace page
