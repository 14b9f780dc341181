// SPDX-License-Identifier: MIT
// The page's mesh converter: the model tool's converter built to WebAssembly as a program of its
// own (converter.js and converter.wasm), which the page's worker (converter-worker.js) starts when
// the first file that needs it is dropped, so the page's own program stays as small as it was.
// The worker writes the dropped files into this program's file system (memory), calls these
// functions and reads back what they wrote.
//
// Each function returns its answer as text, "ok\n<line>" or "failed\n<line>", valid until the
// next call.
#include "tools/demon/demon.h"
#include "tools/quillmere-model/conversionReport.h"
#include "tools/quillmere-model/modelConvert.h"
#include "tools/quillmere-model/textureFit.h"

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cstdio>
#include <emscripten.h>
#include <exception>
#include <filesystem>
#include <new>
#include <string>

namespace {

namespace tools = quillmere::tools;

std::string g_answer;

const char* answer(bool ok, const std::string& line) {
    g_answer = (ok ? "ok\n" : "failed\n") + line;
    return g_answer.c_str();
}

std::string side(tools::TextureSides sides) {
    return std::to_string(sides.width) + "x" + std::to_string(sides.height);
}

} // namespace

extern "C" {

// Converts the mesh `input` into the model `output` and its texture beside it (named as the model
// with .png), as `quillmere-model convert --fit` does, `up` 0 leaving the up axis to it, 1 for
// --y-up, 2 for --z-up. Answers the line the host says for the same conversion, `mesh` being the
// name the user knows the mesh by; the files in the folders of `input` and `output` are named by
// their file names.
EMSCRIPTEN_KEEPALIVE const char* quillmereConvert(const char* input, const char* output,
                                                  const char* mesh, int up) {
    tools::ConvertOptions options;
    options.input = input;
    options.output = output;
    options.fit = true;
    options.up = up == 1 ? tools::UpAxis::Y : up == 2 ? tools::UpAxis::Z : tools::UpAxis::Keep;
    const std::string inputFolder = std::filesystem::path(input).parent_path().string();
    const std::string outputFolder = std::filesystem::path(output).parent_path().string();
    // As the model tool does: running out of memory anywhere ends the conversion with one
    // message, not the program.
    try {
        const tools::ConvertResult result = tools::convertModel(options);
        return answer(result.ok, tools::conversionLine(result, mesh, {outputFolder, inputFolder}));
    } catch (const std::bad_alloc&) {
        return answer(false, std::string("out of memory converting ") + mesh);
    } catch (const std::exception& e) {
        return answer(false, std::string("cannot convert ") + mesh + ": " + e.what());
    }
}

// Resamples the `width` x `height` RGBA rows (top row first) at `rgba` to the sides the converter
// gives the textures it writes, at most `maxSide`, and writes them to `output` as PNG. Answers
// what it did, for the user: "resized from 300x200 to 256x256 pixels".
EMSCRIPTEN_KEEPALIVE const char* quillmereFitTexture(const std::uint8_t* rgba, std::uint32_t width,
                                                     std::uint32_t height, std::uint32_t maxSide,
                                                     const char* output) {
    try {
        const tools::TextureSides from{width, height};
        const tools::TextureSides to =
            tools::fittedSides(width, height, std::min(maxSide, tools::kMaxTextureSide));
        const std::vector<std::uint8_t> png =
            quillmere::demon::encodePng(tools::resampled({rgba, width, height}, to));
        std::FILE* file = png.empty() ? nullptr : std::fopen(output, "wb");
        const bool written =
            file != nullptr && std::fwrite(png.data(), 1, png.size(), file) == png.size();
        if (file != nullptr && std::fclose(file) != 0)
            return answer(false, "cannot write the resized image");
        if (!written)
            return answer(false, "cannot resize the image");
        return answer(true, "resized from " + side(from) + " to " + side(to) + " pixels");
    } catch (const std::bad_alloc&) {
        return answer(false, "out of memory resizing the image");
    }
}

// The files the converter reads, as assimp lists them: "*.3ds;*.blend;*.dae;...".
EMSCRIPTEN_KEEPALIVE const char* quillmereFormats() {
    Assimp::Importer importer;
    std::string extensions;
    importer.GetExtensionList(extensions);
    return answer(true, extensions);
}

} // extern "C"
