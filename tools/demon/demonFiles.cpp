// SPDX-License-Identifier: MIT
#include "assets/modelFormat.h"
#include "common/AtomicFile.h"
#include "tools/demon/demon.h"
#include "tools/modelwriter/modelWriter.h"

#include <cstdio>
#include <spng.h>
#include <system_error>

namespace quillmere::demon {

namespace fmt = modelformat;

// Describes the mesh's own arrays in a record without copying them, so the mesh must stay alive
// and unchanged until the writer returns. The Size fields count components per vertex and the
// ArraySize fields count bytes: 4 vertices hold 12 position floats, which gives a
// positionArraySize of 48.
std::vector<uint8_t> encodeModel(const Mesh& mesh) {
    // The writer only reads through the record's pointers.
    auto bytesOf = [](const auto& v) {
        return const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(v.data()));
    };
    demoModelRec rec{};
    rec.numVertices = uint32_t(mesh.vertexCount());
    rec.positions = bytesOf(mesh.positions);
    rec.positionType = fmt::kGLFloat;
    rec.positionSize = 3;
    rec.positionArraySize = int32_t(mesh.positions.size() * sizeof(float));
    rec.texcoords = bytesOf(mesh.texcoords);
    rec.texcoordType = fmt::kGLFloat;
    rec.texcoordSize = 2;
    rec.texcoordArraySize = int32_t(mesh.texcoords.size() * sizeof(float));
    rec.normals = bytesOf(mesh.normals);
    rec.normalType = fmt::kGLFloat;
    rec.normalSize = 3;
    rec.normalArraySize = int32_t(mesh.normals.size() * sizeof(float));
    rec.elements = bytesOf(mesh.indices);
    // Must match the uint16_t elements of mesh.indices; buildMesh throws before a mesh outgrows
    // what such an index can address.
    rec.elementType = fmt::kGLUnsignedShort;
    rec.numElements = uint32_t(mesh.indices.size());
    rec.elementArraySize = int32_t(mesh.indices.size() * sizeof(uint16_t));
    rec.primType = fmt::kGLTriangles;
    return quillmere::encodeModel(rec).bytes;
}

// Returns an empty vector on failure, which writeFiles tests for. An empty software string leaves
// the text chunk out.
std::vector<uint8_t> encodePng(const Texture& texture, const std::string& software) {
    std::vector<uint8_t> out;
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (ctx == nullptr)
        return out;
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr{};
    ihdr.width = texture.width;
    ihdr.height = texture.height;
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    int err = spng_set_ihdr(ctx, &ihdr);
    spng_text text{};
    if (err == 0 && !software.empty()) {
        std::snprintf(text.keyword, sizeof text.keyword, "Software");
        text.type = SPNG_TEXT;
        text.length = software.size();
        // Points into the caller's string, which outlives the encode call below.
        text.text = const_cast<char*>(software.c_str());
        err = spng_set_text(ctx, &text, 1);
    }
    // The alpha channel is opaque everywhere: store RGB only.
    std::vector<uint8_t> rgb;
    // Four bytes shrink to three per pixel, so 8 bytes of RGBA become 6 of RGB.
    rgb.reserve(texture.rgba.size() / 4 * 3);
    for (size_t i = 0; i < texture.rgba.size(); i += 4)
        rgb.insert(rgb.end(), {texture.rgba[i], texture.rgba[i + 1], texture.rgba[i + 2]});
    // SPNG_FMT_PNG means the pixels are already in the header's format, so rgb has to hold exactly
    // width * height * 3 bytes.
    if (err == 0)
        err = spng_encode_image(ctx, rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    if (err == 0) {
        size_t length = 0;
        void* buffer = spng_get_png_buffer(ctx, &length, &err);
        if (buffer != nullptr) {
            auto* p = static_cast<uint8_t*>(buffer);
            out.assign(p, p + length);
            // The encoder hands over ownership of this buffer, so it is released here and not by
            // spng_ctx_free.
            free(buffer);
        }
    }
    spng_ctx_free(ctx);
    return out;
}

bool writeFiles(const std::filesystem::path& folder, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        error = "cannot create " + folder.string() + ": " + ec.message();
        return false;
    }
    // Encoded before anything is written, so an encoding failure leaves both existing files alone.
    std::vector<uint8_t> png = encodePng(paintTexture());
    if (png.empty()) {
        error = "cannot encode the texture as PNG";
        return false;
    }
    // The texture is written only once the model is in place, and error describes the first write
    // that failed.
    return common::writeFileAtomically(folder / "demon.model", encodeModel(buildMesh()), error) &&
           common::writeFileAtomically(folder / "demon.png", png, error);
}

} // namespace quillmere::demon
