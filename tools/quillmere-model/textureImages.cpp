// SPDX-License-Identifier: MIT
#include "textureImages.h"

#include "assets/regularFile.h"
#include "textureSearch.h"

#include <assimp/scene.h>
#include <assimp/texture.h>
#include <cstring>
#include <memory>
#include <stb_image.h>

namespace quillmere::tools {
namespace fs = std::filesystem;
namespace {

// The largest side the module uploads; a texture file is read whole, up to this size.
constexpr int kMaxSide = 16384;
// In bytes, and checked before decodeFile makes its buffer, so an oversized file costs no memory.
constexpr long long kMaxTextureFile = 1ll << 30;

// Carries either texels or a reason. An empty error is the only sign of success, so each failing
// path must set one.
struct Decoded {
    Image texture;
    std::string error; // empty when decoded
};

using StbPixels = std::unique_ptr<stbi_uc, decltype(&stbi_image_free)>;

// Shared by files, data URIs and compressed embedded images. It reads the header first, so that an
// image with sides out of range is turned away before its pixels are decoded.
Decoded decodeBytes(const std::uint8_t* data, std::size_t size) {
    Decoded out;
    int width = 0, height = 0, channels = 0;
    if (size > std::size_t(INT32_MAX) ||
        !stbi_info_from_memory(data, int(size), &width, &height, &channels)) {
        out.error = std::string("not an image stb_image decodes (") + stbi_failure_reason() + ")";
        return out;
    }
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        out.error = "the image is " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels; each side must be 1 to " + std::to_string(kMaxSide);
        return out;
    }
    // The final 4 asks for RGBA whatever channels the file has; the texture's size and the copy
    // below count on four bytes a texel. The pointer frees stb_image's buffer on both returns.
    StbPixels pixels(stbi_load_from_memory(data, int(size), &width, &height, &channels, 4),
                     &stbi_image_free);
    if (!pixels) {
        out.error = std::string("cannot decode it (") + stbi_failure_reason() + ")";
        return out;
    }
    out.texture.width = std::uint32_t(width);
    out.texture.height = std::uint32_t(height);
    out.texture.rgba.assign(pixels.get(), pixels.get() + std::size_t(width) * height * 4);
    return out;
}

// Reports problems as text in the result; the path itself is not in it, since fromFile names the
// source.
Decoded decodeFile(const fs::path& path) {
    assets::RegularFile file(path.c_str());
    if (file.notRegular() || !file.isOpen()) {
        return {{}, file.notRegular() ? "not a regular file" : std::strerror(file.error())};
    }
    if (file.size() > kMaxTextureFile) {
        return {{}, "the file is larger than 1 GiB"};
    }
    std::vector<std::uint8_t> bytes(std::size_t(file.size()));
    if (!file.readAt(0, bytes.data(), bytes.size())) {
        return {{}, "cannot read it"};
    }
    return decodeBytes(bytes.data(), bytes.size());
}

// An embedded texture: compressed (a whole image file, mHeight 0) or mWidth x mHeight texels.
Decoded decodeEmbedded(const aiTexture& texture) {
    // For a compressed texture mWidth is the length in bytes, not a width, so this case must come
    // before the sides are checked.
    if (texture.mHeight == 0) {
        return decodeBytes(reinterpret_cast<const std::uint8_t*>(texture.pcData), texture.mWidth);
    }
    Decoded out;
    if (texture.mWidth > unsigned(kMaxSide) || texture.mHeight > unsigned(kMaxSide)) {
        out.error = "the image is larger than the module's 16384 pixels a side";
        return out;
    }
    out.texture.width = texture.mWidth;
    out.texture.height = texture.mHeight;
    // Widened before multiplying, so the product is not computed in 32 bits.
    const std::size_t count = std::size_t(texture.mWidth) * texture.mHeight;
    out.texture.rgba.reserve(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        const aiTexel& t = texture.pcData[i];
        // Assimp stores a texel as blue, green, red, alpha, so the channels are copied by name; a
        // plain memory copy would swap red and blue.
        out.texture.rgba.insert(out.texture.rgba.end(), {t.r, t.g, t.b, t.a});
    }
    return out;
}

// Leaves file and outsideMeshFolder at their defaults, which suits embedded images and data URIs;
// fromFile sets them itself.
MaterialImage fromDecoded(Decoded decoded, std::string source, std::string key) {
    MaterialImage out;
    out.source = std::move(source);
    out.key = std::move(key);
    // The outcome is taken from the error before the next line moves the error away.
    out.outcome = decoded.error.empty() ? MaterialImage::Read : MaterialImage::Unreadable;
    out.error = std::move(decoded.error);
    out.image = std::move(decoded.texture);
    return out;
}

MaterialImage fromFile(const std::string& reference, const fs::path& meshFile) {
    const TextureSearch search = findTextureFile(reference, folderOf(meshFile));
    MaterialImage out;
    if (!search.file) {
        // Something at the named path that is no regular file counts as Unreadable. With nothing
        // found at all, the outcome keeps its default, Missing.
        if (search.notRegular) {
            out.outcome = MaterialImage::Unreadable;
            out.source = search.notRegular->string();
            out.error = "not a regular file";
        } else {
            out.error = "cannot find " + reference + " in " + folderOf(meshFile).string() +
                        ", its subfolders or its parent's subfolders";
        }
        return out;
    }
    std::error_code ec;
    // The key uses the resolved path, so that references spelled differently, such as "wood.png"
    // and "maps/../wood.png", share one cell when they lead to the same file.
    const fs::path canonical = fs::weakly_canonical(*search.file, ec);
    out =
        fromDecoded(decodeFile(*search.file), search.file->string(), "file:" + canonical.string());
    // Set after fromDecoded, whose result replaces the whole of out. The file is recorded even
    // when it could not be decoded.
    out.file = *search.file;
    out.outsideMeshFolder = search.outsideMeshFolder;
    return out;
}

} // namespace

// Embedded images come first, since a mesh may refer to one by a file name that would otherwise be
// searched for on disk. The prefixes "embedded:", "data:" and "file:" keep the keys of the three
// sources apart.
MaterialImage readMaterialImage(const aiScene& scene, const std::string& reference,
                                const fs::path& meshFile) {
    if (const aiTexture* embedded = scene.GetEmbeddedTexture(reference.c_str())) {
        std::string source = "the image embedded in " + meshFile.filename().string();
        // A reference such as "*0" picks an embedded image by number; the stored name is added
        // only when the reference was a name.
        if (embedded->mFilename.length > 0 && !reference.starts_with("*")) {
            source += " as " + std::string(embedded->mFilename.C_Str());
        }
        return fromDecoded(decodeEmbedded(*embedded), source, "embedded:" + reference);
    }
    // A reference that dataUriBytes turns down goes on to the file search.
    if (std::optional<std::vector<std::uint8_t>> bytes = dataUriBytes(reference)) {
        return fromDecoded(decodeBytes(bytes->data(), bytes->size()),
                           "a data URI in " + meshFile.filename().string(), "data:" + reference);
    }
    return fromFile(reference, meshFile);
}

} // namespace quillmere::tools
