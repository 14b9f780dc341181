// SPDX-License-Identifier: MIT
#include "tools/quillmere-model/meshTexture.h"

#include "assets/regularFile.h"
#include "tools/demon/demon.h"

#include <algorithm>
#include <assimp/material.h>
#include <assimp/scene.h>
#include <assimp/texture.h>
#include <cstring>
#include <memory>
#include <stb_image.h>
#include <system_error>

namespace quillmere::tools {
namespace fs = std::filesystem;
namespace {

// The largest side the module uploads; a texture file is read whole, up to this size.
constexpr int kMaxSide = 16384;
constexpr long long kMaxTextureFile = 1ll << 30;

std::string materialName(const aiScene& scene, std::size_t index) {
    aiString name;
    if (scene.mMaterials[index]->Get(AI_MATKEY_NAME, name) == AI_SUCCESS && name.length > 0) {
        return "'" + std::string(name.C_Str()) + "'";
    }
    return "#" + std::to_string(index);
}

std::string triangles(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " triangle" : " triangles");
}

// The diffuse texture a material names (glTF's base colour where it has no diffuse one).
std::optional<std::string> diffuseTextureOf(const aiMaterial& material) {
    for (aiTextureType type : {aiTextureType_DIFFUSE, aiTextureType_BASE_COLOR}) {
        aiString path;
        if (material.GetTextureCount(type) > 0 &&
            material.GetTexture(type, 0, &path) == AI_SUCCESS && path.length > 0) {
            return std::string(path.C_Str());
        }
    }
    return std::nullopt;
}

std::string percentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit((unsigned char)text[i + 1]) &&
            std::isxdigit((unsigned char)text[i + 2])) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The file a material's texture reference names: as written, with Windows separators, from
// the mesh's folder, or, for a path of the machine the mesh was made on, by its name alone in
// the mesh's folder.
std::optional<fs::path> findTextureFile(std::string reference, const fs::path& folder) {
    std::replace(reference.begin(), reference.end(), '\\', '/');
    if (reference.starts_with("file://")) {
        reference.erase(0, 7);
    }
    std::vector<fs::path> candidates;
    for (const std::string& name : {reference, percentDecoded(reference)}) {
        const fs::path path(name);
        candidates.push_back(path.is_absolute() ? path : folder / path);
        candidates.push_back(folder / path.filename());
    }
    for (const fs::path& candidate : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) {
            return candidate;
        }
    }
    return std::nullopt;
}

struct Decoded {
    demon::Texture texture;
    std::string error; // empty when decoded
};

using StbPixels = std::unique_ptr<stbi_uc, decltype(&stbi_image_free)>;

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
    const std::size_t count = std::size_t(texture.mWidth) * texture.mHeight;
    out.texture.rgba.reserve(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        const aiTexel& t = texture.pcData[i];
        out.texture.rgba.insert(out.texture.rgba.end(), {t.r, t.g, t.b, t.a});
    }
    return out;
}

bool sameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// The material whose texture the model takes: the one most triangles use.
struct Chosen {
    std::size_t material = 0;
    std::string description; // "material 'skin' (10 of 12 triangles)"
};

Chosen chooseMaterial(const aiScene& scene, const MeshContents& contents) {
    const auto& used = contents.trianglesPerMaterial;
    const auto chosen = std::size_t(std::max_element(used.begin(), used.end()) - used.begin());
    std::size_t total = 0;
    for (std::size_t n : used) {
        total += n;
    }
    return {chosen, "material " + materialName(scene, chosen) + " (" +
                        std::to_string(used[chosen]) + " of " + triangles(total) + ")"};
}

// What the model leaves out, in one note: the other materials and what no model holds.
std::optional<std::string> droppedNote(const aiScene& scene, const MeshContents& contents,
                                       std::size_t chosen) {
    std::string dropped;
    auto drop = [&dropped](const std::string& what) {
        dropped += (dropped.empty() ? "" : "; ") + what;
    };
    const auto& used = contents.trianglesPerMaterial;
    for (std::size_t m = 0; m < used.size(); ++m) {
        if (m != chosen && used[m] > 0) {
            drop("material " + materialName(scene, m) + " (" + triangles(used[m]) +
                 ", drawn with the texture of " + materialName(scene, chosen) + ")");
        }
    }
    if (contents.vertexColours) {
        drop("vertex colours");
    }
    if (contents.moreUvSets) {
        drop("texture coordinate sets after the first");
    }
    if (contents.bones > 0) {
        drop(std::to_string(contents.bones) + (contents.bones == 1 ? " bone" : " bones"));
    }
    if (scene.mNumAnimations > 0) {
        drop(std::to_string(scene.mNumAnimations) +
             (scene.mNumAnimations == 1 ? " animation" : " animations"));
    }
    if (dropped.empty()) {
        return std::nullopt;
    }
    return "dropped: " + dropped;
}

// The image a texture reference names, decoded, and where it came from.
struct Located {
    enum Kind { Read, BesideAlready, Missing } kind = Missing;
    Decoded decoded;
    std::string source;
    fs::path file;
};

Located locateImage(const aiScene& scene, const std::string& reference, const fs::path& meshFile,
                    const fs::path& texturePath) {
    Located out;
    if (const aiTexture* embedded = scene.GetEmbeddedTexture(reference.c_str())) {
        out.kind = Located::Read;
        out.source = "the image embedded in " + meshFile.filename().string();
        if (embedded->mFilename.length > 0 && !reference.starts_with("*")) {
            out.source += " as " + std::string(embedded->mFilename.C_Str());
        }
        out.decoded = decodeEmbedded(*embedded);
    } else if (std::optional<fs::path> file = findTextureFile(reference, meshFile.parent_path())) {
        out.file = *file;
        out.source = file->string();
        out.kind = sameFile(*file, texturePath) ? Located::BesideAlready : Located::Read;
        if (out.kind == Located::Read) {
            out.decoded = decodeFile(*file);
        }
    }
    return out;
}

// The chosen material's texture, read and encoded as the PNG the module reads; a note or a
// warning says what became of it.
void readTexture(const aiScene& scene, const MeshContents& contents, const Chosen& chosen,
                 const fs::path& meshFile, const fs::path& texturePath, MeshTexture& out) {
    const std::optional<std::string> reference =
        diffuseTextureOf(*scene.mMaterials[chosen.material]);
    const std::string& material = chosen.description;
    if (!reference) {
        // A mesh without texture coordinates never had a texture to lose.
        if (contents.texcoords) {
            out.notes.push_back("texture: none; " + material + " has no diffuse texture");
        }
        return;
    }
    if (!contents.texcoords) {
        out.warnings.push_back("the mesh has no texture coordinates: its texture " + *reference +
                               " would paint it one colour, and was not written");
        return;
    }
    const Located image = locateImage(scene, *reference, meshFile, texturePath);
    if (image.kind == Located::Missing) {
        out.warnings.push_back("cannot find " + *reference + ", the diffuse texture of " +
                               material + ", in " + meshFile.parent_path().string() +
                               ": no texture was written");
        return;
    }
    if (image.kind == Located::BesideAlready) {
        out.notes.push_back("texture: " + texturePath.string() + ", the diffuse texture of " +
                            material + ", is beside the model already");
        return;
    }
    if (!image.decoded.error.empty()) {
        out.warnings.push_back("cannot read " + image.source + ", the diffuse texture of " +
                               material + ": " + image.decoded.error + "; no texture was written");
        return;
    }
    out.png = demon::encodePng(image.decoded.texture);
    if (out.png->empty()) {
        out.png.reset();
        out.warnings.push_back("cannot encode the texture as PNG; no texture was written");
        return;
    }
    out.notes.push_back("texture: " + texturePath.string() + " (" +
                        std::to_string(image.decoded.texture.width) + " x " +
                        std::to_string(image.decoded.texture.height) + ") from " + image.source +
                        ", the diffuse texture of " + material);
}

} // namespace

MeshTexture takeTexture(const aiScene& scene, const MeshContents& contents,
                        const fs::path& meshFile, const fs::path& texturePath) {
    MeshTexture out;
    if (contents.trianglesPerMaterial.empty()) {
        return out;
    }
    const Chosen chosen = chooseMaterial(scene, contents);
    readTexture(scene, contents, chosen, meshFile, texturePath, out);
    if (std::optional<std::string> dropped = droppedNote(scene, contents, chosen.material)) {
        out.notes.push_back(*dropped);
    }
    return out;
}

} // namespace quillmere::tools
