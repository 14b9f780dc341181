// SPDX-License-Identifier: MIT
// Shader source files read whole, byte for byte, with the stage their name ends in.
#include "assets/sourceUtil.h"

#include "assets/regularFile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::uint32_t kGLFragmentShader = 0x8B30;
constexpr std::uint32_t kGLVertexShader = 0x8B31;

// Only the last four characters count, case-sensitively: "a.VSH" and "a.vsh.bak" have none.
std::uint32_t stageOf(const char* path) {
    std::size_t length = std::strlen(path);
    if (length < 4) {
        return 0;
    }
    const char* ending = path + length - 4;
    if (std::memcmp(ending, ".fsh", 4) == 0) {
        return kGLFragmentShader;
    }
    if (std::memcmp(ending, ".vsh", 4) == 0) {
        return kGLVertexShader;
    }
    return 0;
}

// The text's length must leave room for the NUL within byteSize's 32 signed bits.
constexpr long long kMaxLength = INT32_MAX - 1;

} // namespace

extern "C" {

demoSourceRec* srcLoadSource(const char* filepathname) {
    if (filepathname == nullptr) {
        return nullptr;
    }
    quillmere::assets::RegularFile file(filepathname);
    if (!file.isOpen() || file.size() > kMaxLength) {
        return nullptr;
    }
    auto length = static_cast<std::size_t>(file.size());
    auto* source = static_cast<demoSourceRec*>(std::calloc(1, sizeof(demoSourceRec)));
    char* text = static_cast<char*>(std::malloc(length + 1));
    // A file that shrank since its length was taken ends the text where the bytes end.
    long long got = source != nullptr && text != nullptr ? file.read(0, text, length) : -1;
    if (got < 0) {
        std::free(source);
        std::free(text);
        return nullptr;
    }
    text[got] = '\0';
    source->string = text;
    source->byteSize = static_cast<std::int32_t>(got + 1);
    source->shaderType = stageOf(filepathname);
    return source;
}

void srcDestroySource(demoSourceRec* source) {
    if (source == nullptr) {
        return;
    }
    std::free(source->string);
    std::free(source);
}

} // extern "C"
