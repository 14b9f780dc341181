// SPDX-License-Identifier: MIT
#include "meshTexture.h"

#include "textureAtlas.h"
#include "textureImages.h"

#include <algorithm>
#include <array>
#include <assimp/material.h>
#include <assimp/scene.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace quillmere::tools {
namespace fs = std::filesystem;
namespace {

// A colour look is a ramp from the colour in shadow to the colour fully lit, which the
// vertices index by how much light their normal meets.
constexpr std::uint32_t kRampWidth = 64, kRampHeight = 4;
// Each triangle of baked vertex colours gets a patch of kPatch x kPatch texels.
constexpr std::uint32_t kPatch = 4;
// Texture coordinates that repeat an image more often than this a direction are clamped.
constexpr int kMaxTiles = 32;
// Light from the front (the scene looks along +Y at the character), above and to the left.
constexpr float kLight[3] = {-0.3f, -0.6f, 0.75f};
// The floor of brightness(): a surface facing away from the light still shows 0.3 of its colour,
// so shadows never reach black.
constexpr float kAmbient = 0.3f;

// ---- what each material is

struct MaterialFacts {
    std::string name; // as the notes quote it: 'skin', or #3 for a material without a name
    // Zero makes chooseLooks pass the material over, so it gets no look and no cell.
    std::size_t triangles = 0;
    std::optional<std::string> reference; // its diffuse texture
    // This grey stays when the material gives neither of the colours that colourOf asks for.
    float colour[3] = {0.6f, 0.6f, 0.6f};
    aiTextureMapMode mode[2] = {aiTextureMapMode_Wrap, aiTextureMapMode_Wrap};
    bool texcoords = false;
    bool vertexColours = false;
};

// The quotes set a real name apart from the #index form. Names need not be unique, which is why
// materialsPhrase merges equal ones.
std::string materialName(const aiMaterial& material, std::size_t index) {
    aiString name;
    if (material.Get(AI_MATKEY_NAME, name) == AI_SUCCESS && name.length > 0) {
        return "'" + std::string(name.C_Str()) + "'";
    }
    return "#" + std::to_string(index);
}

// The diffuse texture a material names (glTF's base colour where it has no diffuse one), with
// how it repeats.
std::optional<std::string> diffuseTextureOf(const aiMaterial& material, aiTextureMapMode mode[2]) {
    // The order is the preference: the base colour texture is tried only when the diffuse one is
    // absent, unreadable or has an empty path.
    for (aiTextureType type : {aiTextureType_DIFFUSE, aiTextureType_BASE_COLOR}) {
        aiString path;
        // Filled locally and copied out only on success, so a failed attempt leaves the caller's
        // modes as they were.
        aiTextureMapMode modes[2] = {aiTextureMapMode_Wrap, aiTextureMapMode_Wrap};
        if (material.GetTextureCount(type) > 0 &&
            material.GetTexture(type, 0, &path, nullptr, nullptr, nullptr, nullptr, modes) ==
                AI_SUCCESS &&
            path.length > 0) {
            mode[0] = modes[0];
            mode[1] = modes[1];
            return std::string(path.C_Str());
        }
    }
    return std::nullopt;
}

// glTF's base colour, else the diffuse colour.
void colourOf(const aiMaterial& material, float colour[3]) {
    aiColor4D c;
    // The || stops at the first colour found. If both lookups fail, the caller's default stays in
    // place.
    if (material.Get(AI_MATKEY_BASE_COLOR, c) == AI_SUCCESS ||
        material.Get(AI_MATKEY_COLOR_DIFFUSE, c) == AI_SUCCESS) {
        // The range matters later: colourKey prints each channel as two hex digits, which holds
        // only for 0 to 255 after scaling.
        colour[0] = std::clamp(c.r, 0.0f, 1.0f);
        colour[1] = std::clamp(c.g, 0.0f, 1.0f);
        colour[2] = std::clamp(c.b, 0.0f, 1.0f);
    }
}

// Gathers the scene's and the mesh's view of each material under one index. The per-material
// arrays in contents must have an entry for each scene material, as they are indexed without a
// check.
std::vector<MaterialFacts> materialFacts(const aiScene& scene, const MeshContents& contents) {
    std::vector<MaterialFacts> facts(scene.mNumMaterials);
    for (std::size_t m = 0; m < facts.size(); ++m) {
        const aiMaterial& material = *scene.mMaterials[m];
        MaterialFacts& f = facts[m];
        f.name = materialName(material, m);
        f.triangles = contents.trianglesPerMaterial[m];
        f.reference = diffuseTextureOf(material, f.mode);
        colourOf(material, f.colour);
        f.texcoords = contents.texcoordsPerMaterial[m];
        f.vertexColours = contents.vertexColoursPerMaterial[m];
    }
    return facts;
}

// ---- the looks, each one cell of the atlas

enum class LookKind { Image, Colour, VertexColours };

// One appearance that takes one cell of the atlas. Its position in Painting::looks is also the
// index of its cell, so looks must not be reordered or removed once lookOf refers to them.
struct Look {
    LookKind kind = LookKind::Colour;
    std::vector<std::uint32_t> materials; // the materials that share it
    // An image: where it came from, how it repeats over the texture coordinates that use it.
    std::shared_ptr<const MaterialImage> image; // shared by every material that names it
    aiTextureMapMode mode[2] = {aiTextureMapMode_Wrap, aiTextureMapMode_Wrap};
    Tiling tiling;
    bool capped = false; // the coordinates repeat it more than kMaxTiles times
    // A colour, for a colour look (or the average of vertex colours that could not be baked).
    float colour[3] = {0, 0, 0};
    // Set by decideVertexColours. The kind stays VertexColours, but from then on the look is drawn
    // and indexed as a ramp of its average colour, so code that tests the kind must test this too.
    bool averaged = false;
    std::size_t triangles = 0;      // of a vertex-colour look: one patch each
    std::uint32_t patchColumns = 1; // of a vertex-colour look's cell
};

// The state the steps of paintMesh hand on: chooseLooks fills looks and lookOf,
// decideVertexColours and measureTiling complete the looks, and bake and describe only read them.
struct Painting {
    std::vector<MaterialFacts> facts;
    std::vector<Look> looks;
    std::vector<int> lookOf; // by material; -1 for a material no triangle uses
    std::size_t totalTriangles = 0;
};

std::string triangles(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " triangle" : " triangles");
}

// "material 'skin' (10 of 12 triangles)", each name once with its triangles summed.
std::string materialsPhrase(const Painting& p, const Look& look) {
    // A vector searched linearly rather than a map, so that the names come out in material order.
    std::vector<std::pair<std::string, std::size_t>> names;
    for (std::uint32_t m : look.materials) {
        auto it = std::find_if(names.begin(), names.end(),
                               [&](const auto& n) { return n.first == p.facts[m].name; });
        if (it == names.end()) {
            names.emplace_back(p.facts[m].name, p.facts[m].triangles);
        } else {
            it->second += p.facts[m].triangles;
        }
    }
    std::string out = names.size() == 1 ? "material " : "materials ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        out += (i ? ", " : "") + names[i].first + " (" + std::to_string(names[i].second) + " of " +
               triangles(p.totalTriangles) + ")";
    }
    return out;
}

// Joins a material to the look of the same kind and key, or opens a new one.
Look& lookFor(Painting& p, std::uint32_t material, LookKind kind, const std::string& key,
              std::map<std::string, int>& byKey) {
    // The index offered is the one a new look would get, so the push_back below must follow
    // exactly when the key was added; otherwise the stored indices and the vector drift apart.
    auto [it, added] = byKey.try_emplace(key, int(p.looks.size()));
    if (added) {
        p.looks.push_back({});
        p.looks.back().kind = kind;
    }
    p.lookOf[material] = it->second;
    p.looks[std::size_t(it->second)].materials.push_back(material);
    // The reference is good only until the next call, which may grow the vector and move its
    // looks.
    return p.looks[std::size_t(it->second)];
}

std::string colourKey(const float c[3]) {
    // Colours that round to the same bytes share a look: the default 0.6 gives 0.6 * 255 = 153, so
    // the key is colour:999999. The text takes 13 characters and a terminator, well within the
    // buffer.
    char key[32];
    std::snprintf(key, sizeof key, "colour:%02x%02x%02x", int(std::lround(c[0] * 255)),
                  int(std::lround(c[1] * 255)), int(std::lround(c[2] * 255)));
    return key;
}

// The image a textured material shows, or why it shows its colour instead.
std::shared_ptr<const MaterialImage> imageFor(const aiScene& scene, const MaterialFacts& f,
                                              const fs::path& meshFile, MeshTexture& out) {
    if (!f.reference) {
        return nullptr;
    }
    const std::string material = "material " + f.name;
    // Tested before the image is read: without coordinates the image could not be shown, so
    // reading it would serve nothing.
    if (!f.texcoords) {
        out.warnings.push_back("the mesh has no texture coordinates for " + material +
                               ": its texture " + *f.reference +
                               " would paint it one colour; it shows its colour instead");
        return nullptr;
    }
    MaterialImage image = readMaterialImage(scene, *f.reference, meshFile);
    if (image.outcome == MaterialImage::Missing) {
        out.warnings.push_back(image.error + " (the diffuse texture of " + material +
                               "): it shows its colour instead");
        return nullptr;
    }
    if (image.outcome == MaterialImage::Unreadable) {
        out.warnings.push_back("cannot read " + image.source + ", the diffuse texture of " +
                               material + ": " + image.error + "; it shows its colour instead");
        return nullptr;
    }
    // Only a warning: the image is still used.
    if (image.outsideMeshFolder) {
        out.warnings.push_back("the diffuse texture of " + material + ", " + *f.reference +
                               ", was taken from " + image.source + ", outside the mesh's folder");
    }
    return std::make_shared<const MaterialImage>(std::move(image));
}

// Which look each material used by a triangle gets; images are read once each.
void chooseLooks(const aiScene& scene, const fs::path& meshFile, Painting& p, MeshTexture& out) {
    // Holds the keys of the three kinds of look together; the prefixes of the colour and
    // vertex-colour keys keep those two apart.
    std::map<std::string, int> byKey;
    std::map<std::string, std::shared_ptr<const MaterialImage>> images; // by reference
    for (std::uint32_t m = 0; m < p.facts.size(); ++m) {
        const MaterialFacts& f = p.facts[m];
        if (f.triangles == 0) {
            // lookOf keeps the -1 that paintMesh put there, which the later passes take as the
            // sign to skip.
            continue;
        }
        p.totalTriangles += f.triangles;
        // Each image is read (and what is wrong with it said) once.
        std::shared_ptr<const MaterialImage> image;
        // The cache may hold a null for an image that failed to load, so a second material naming
        // it falls back to its colour without a second warning. A material without texture
        // coordinates bypasses the cache: it gets a warning of its own, and its null must not hide
        // the image from a later material that can show it.
        if (f.reference && f.texcoords && images.contains(*f.reference)) {
            image = images.at(*f.reference);
        } else if (f.reference) {
            image = imageFor(scene, f, meshFile, out);
            if (f.texcoords)
                images.emplace(*f.reference, image);
        }
        if (image) {
            // The wrap modes are part of the key because tiling is worked out per look: the same
            // image wrapped for one material and mirrored for another needs two cells.
            const std::string key = image->key + ":" + std::to_string(int(f.mode[0])) + ":" +
                                    std::to_string(int(f.mode[1]));
            Look& look = lookFor(p, m, LookKind::Image, key, byKey);
            look.image = image;
            std::copy(f.mode, f.mode + 2, look.mode);
            if (f.vertexColours) {
                out.dropped.push_back("the vertex colours of material " + f.name +
                                      " (its texture shows instead)");
            }
        } else if (f.vertexColours) {
            // The material index in the key gives each such material a look of its own.
            // decideVertexColours relies on this when it takes the triangle count from
            // materials[0].
            lookFor(p, m, LookKind::VertexColours, "vertex colours:" + std::to_string(m), byKey);
        } else {
            // Reached by a material without a texture and by one whose texture could not be used,
            // provided it has no vertex colours.
            Look& look = lookFor(p, m, LookKind::Colour, colourKey(f.colour), byKey);
            std::copy(f.colour, f.colour + 3, look.colour);
        }
    }
}

// ---- vertex colours: baked where unsharing the vertices stays within the limit

std::vector<bool> usedVertices(const Mesh& mesh) {
    // Marks the vertices that some triangle refers to, so that stray ones neither count towards
    // the limit nor distort averages and texture ranges.
    std::vector<bool> used(mesh.vertices.size());
    for (std::uint32_t i : mesh.indices) {
        used[i] = true;
    }
    return used;
}

// Counts the vertices in use after baking and compares that with the limit. Baked triangles get
// three vertices each, shared or not: a square of 4 vertices and 2 triangles counts as 6. Vertices
// of other looks stay shared and count once.
void decideVertexColours(const Mesh& mesh, Painting& p, std::size_t maxVertices) {
    const std::vector<bool> used = usedVertices(mesh);
    auto baked = [&](std::uint32_t material) {
        const int look = p.lookOf[material];
        return look >= 0 && p.looks[std::size_t(look)].kind == LookKind::VertexColours;
    };
    std::size_t vertices = 0;
    for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
        vertices += used[v] && !baked(mesh.vertices[v].material);
    }
    for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
        // The first corner speaks for the whole triangle, here and in bakeVertexColours, so the
        // corners of a triangle must share a material.
        vertices += baked(mesh.vertices[mesh.indices[t]].material) ? 3 : 0;
    }
    // One decision for the whole mesh: either the vertex-colour looks are all baked or they are
    // all averaged.
    const bool unshare = vertices <= maxVertices;
    // Four slots per look: the sums of the three channels, then the number of vertices summed.
    std::vector<double> sum(p.looks.size() * 4, 0.0);
    for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
        // The average is taken over vertices, not over area, so a finely divided region weighs
        // more than a coarse one.
        if (used[v] && baked(mesh.vertices[v].material)) {
            const std::size_t look = std::size_t(p.lookOf[mesh.vertices[v].material]);
            for (int c = 0; c < 3; ++c) {
                sum[look * 4 + std::size_t(c)] += mesh.vertices[v].colour[c];
            }
            sum[look * 4 + 3] += 1;
        }
    }
    for (std::size_t l = 0; l < p.looks.size(); ++l) {
        Look& look = p.looks[l];
        if (look.kind != LookKind::VertexColours) {
            continue;
        }
        look.triangles = p.facts[look.materials[0]].triangles;
        if (!unshare) {
            look.averaged = true;
            for (int c = 0; c < 3; ++c) {
                // The lower bound of 1 keeps the division defined if no vertex was summed.
                look.colour[c] = float(sum[l * 4 + std::size_t(c)] / std::max(1.0, sum[l * 4 + 3]));
            }
        }
    }
}

// ---- tiling: the images repeated as often as their texture coordinates span

void measureTiling(const Mesh& mesh, Painting& p, MeshTexture& out) {
    // Smallest u and v, then largest u and v, for each look. The start values are inside out so
    // that the first vertex replaces them.
    std::vector<std::array<float, 4>> range(p.looks.size(), {1e30f, 1e30f, -1e30f, -1e30f});
    const std::vector<bool> used = usedVertices(mesh);
    for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
        const int look = p.lookOf[mesh.vertices[v].material];
        if (!used[v] || look < 0) {
            continue;
        }
        auto& r = range[std::size_t(look)];
        for (int c = 0; c < 2; ++c) {
            r[std::size_t(c)] = std::min(r[std::size_t(c)], mesh.vertices[v].t[c]);
            r[std::size_t(c) + 2] = std::max(r[std::size_t(c) + 2], mesh.vertices[v].t[c]);
        }
    }
    // Keeps rounding noise at an edge from adding a whole repeat: a largest coordinate of 1.00005
    // gives ceil(0.99995) = 1, where without the slack it would give 2.
    constexpr float kSlack = 1e-4f;
    for (std::size_t l = 0; l < p.looks.size(); ++l) {
        Look& look = p.looks[l];
        if (look.kind != LookKind::Image) {
            continue;
        }
        for (int c = 0; c < 2; ++c) {
            if (look.mode[c] == aiTextureMapMode_Clamp || look.mode[c] == aiTextureMapMode_Decal) {
                continue; // the coordinates are clamped to the one image
            }
            // The span is widened to whole images. Coordinates from -0.5 to 1.5 give first = -1
            // and last = 2, so three repeats, and withinCell later measures from -1.
            const int first = int(std::floor(range[l][std::size_t(c)] + kSlack));
            const int last = int(std::ceil(range[l][std::size_t(c) + 2] - kSlack));
            look.tiling.first[c] = first;
            // The lower bound covers coordinates that all lie on one edge: with all of them 0,
            // first and last are both 0, yet one image is still needed.
            look.tiling.count[c] = std::clamp(last - first, 1, kMaxTiles);
            look.tiling.mirror[c] = look.mode[c] == aiTextureMapMode_Mirror;
            // Keeps what the other axis found, so going over the limit in either direction is
            // enough for the warning.
            look.capped = look.capped || last - first > kMaxTiles;
        }
        if (look.capped) {
            out.warnings.push_back("the texture coordinates of " + materialsPhrase(p, look) +
                                   " repeat its image more than " + std::to_string(kMaxTiles) +
                                   " times: it is repeated " + std::to_string(kMaxTiles) +
                                   " times, and clamped beyond");
        }
    }
}

// ---- the atlas

CellRequest requestFor(const Look& look) {
    switch (look.kind) {
    case LookKind::Image: {
        // Each side at most the texture's, alone, as fittedSides fits a lone image.
        const auto side = [](std::uint32_t imageSide, int count) {
            // The product is formed in 64 bits so that a large image repeated many times cannot
            // wrap round before the limit is applied.
            return std::uint32_t(
                std::min<std::uint64_t>(std::uint64_t(imageSide) * count, kMaxTextureSide));
        };
        return {side(look.image->image.width, look.tiling.count[0]),
                side(look.image->image.height, look.tiling.count[1]), true};
    }
    case LookKind::VertexColours:
        if (!look.averaged) {
            // A grid as near to square as whole patches allow: 10 triangles give ceil(3.16) = 4
            // columns and (10 + 3) / 4 = 3 rows, a cell of 16 x 12 texels. The count is at least
            // 1, since chooseLooks skips materials without triangles, so columns is never 0 in the
            // division.
            const auto columns = std::uint32_t(std::ceil(std::sqrt(double(look.triangles))));
            const auto rows = std::uint32_t((look.triangles + columns - 1) / columns);
            return {columns * kPatch, std::max(1u, rows) * kPatch, false};
        }
        [[fallthrough]];
    case LookKind::Colour:
        break;
    }
    // moveIntoCell addresses the ramp by these same constants, so the size asked for here and the
    // size it assumes must change together.
    return {kRampWidth, kRampHeight, false};
}

// Maps the cosine between normal and light from -1..1 to 0..1, so a normal at right angles to the
// light gives 0.5. Only the light's length is divided out; the normal is expected to have unit
// length, and the clamp catches slight excess.
float lightOf(const float n[3]) {
    const float length =
        std::sqrt(kLight[0] * kLight[0] + kLight[1] * kLight[1] + kLight[2] * kLight[2]);
    const float d = (n[0] * kLight[0] + n[1] * kLight[1] + n[2] * kLight[2]) / length;
    return std::clamp(0.5f + 0.5f * d, 0.0f, 1.0f);
}

// How bright a surface is that meets `light` (0: faces away, 1: faces the light).
float brightness(float light) {
    // Squaring darkens the middle of the range: light 0 gives 0.3, 0.5 gives 0.3 + 0.7 * 0.25 =
    // 0.475, and 1 gives 1.
    return kAmbient + (1 - kAmbient) * light * light;
}

std::uint8_t byte(float v) {
    // Rounds to the nearest step, and the clamp keeps values outside 0 to 1 from wrapping round in
    // the conversion. bakeVertexColours depends on that clamp.
    return std::uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
}

// Column x holds the colour at light x / 63, the inverse of the step in moveIntoCell that turns
// light into a column. The rows are identical, so filtering between them changes nothing.
Image rampImage(const float colour[3]) {
    Image ramp{kRampWidth, kRampHeight, {}};
    for (std::uint32_t y = 0; y < kRampHeight; ++y) {
        for (std::uint32_t x = 0; x < kRampWidth; ++x) {
            const float b = brightness(float(x) / float(kRampWidth - 1));
            ramp.rgba.insert(ramp.rgba.end(),
                             {byte(colour[0] * b), byte(colour[1] * b), byte(colour[2] * b), 255});
        }
    }
    return ramp;
}

Image cellImage(const Look& look, const CellPlace& cell) {
    if (look.kind != LookKind::Image) {
        return rampImage(look.colour); // vertex-colour patches are drawn as they are made
    }
    const Tiling& t = look.tiling;
    const bool repeats = t.count[0] > 1 || t.count[1] > 1;
    if (!repeats) {
        // A single image needs no tile step and is fitted straight to its cell.
        return resampled(look.image->image, {cell.width, cell.height});
    }
    // The image is shrunk to the size of one repeat before tiling, so the tiled image stays close
    // to the cell's size instead of growing to the full image times the repeats. Tile sides are
    // rounded up: a cell 100 wide with 3 repeats gets tiles of 34, and the strip of 102 is then
    // resampled to 100.
    const Image tile = resampled(
        look.image->image,
        {std::max(1u, (cell.width + std::uint32_t(t.count[0]) - 1) / std::uint32_t(t.count[0])),
         std::max(1u, (cell.height + std::uint32_t(t.count[1]) - 1) / std::uint32_t(t.count[1]))},
        true);
    return resampled(tiled(tile, t), {cell.width, cell.height});
}

// The texture coordinate `t` of an image look (one axis) within its cell, 0 to 1 over the cell.
float withinCell(const Look& look, int axis, float t) {
    const Tiling& tiling = look.tiling;
    const float lo = float(tiling.first[axis]);
    // With first = -1 and count = 3, a coordinate of 0.5 lands at 1.5 / 3 = 0.5 of the cell.
    // Coordinates beyond a capped span, or outside a clamped image, stop at the cell's edge
    // instead of running into a neighbouring look.
    return std::clamp((t - lo) / float(tiling.count[axis]), 0.0f, 1.0f);
}

// Replaces the mesh's own coordinates with atlas coordinates, so it may run only once per vertex
// and only after measureTiling has read the originals.
void moveIntoCell(Vertex& v, const Look& look, const CellPlace& cell, const AtlasLayout& atlas) {
    float u = 0.5f, t = 0.5f; // within the cell, in texels
    if (look.kind == LookKind::Image) {
        u = withinCell(look, 0, v.t[0]) * float(cell.width);
        t = withinCell(look, 1, v.t[1]) * float(cell.height);
    } else {
        // The half texel aims at texel centres: light 0 lands at 0.5 and light 1 at 63.5, so
        // filtering at the ends does not reach past the ramp.
        u = 0.5f + lightOf(v.n) * float(kRampWidth - 1);
        // Halfway down the four rows, away from whatever lies above and below the cell.
        t = float(kRampHeight) / 2;
    }
    v.t[0] = (float(cell.x) + u) / float(atlas.width);
    v.t[1] = (float(cell.y) + t) / float(atlas.height);
}

// Each triangle of a baked vertex-colour look gets three vertices of its own at the corners of
// a patch, whose texels are the colours (lit by the normals) that blend linearly between them.
void bakeVertexColours(Mesh& mesh, const Painting& p, const AtlasLayout& atlas, Image& texture) {
    // The next free patch of each look, handed out in triangle order.
    std::vector<std::size_t> next(p.looks.size(), 0);
    for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
        const int lookIndex = p.lookOf[mesh.vertices[mesh.indices[t]].material];
        const Look& look = p.looks[std::size_t(lookIndex)];
        if (look.kind != LookKind::VertexColours || look.averaged) {
            continue;
        }
        const CellPlace& cell = atlas.cells[std::size_t(lookIndex)];
        // Gives back the column count that requestFor chose, since it asked for a width of columns
        // * kPatch.
        const auto columns = std::uint32_t(cell.width / kPatch);
        const std::size_t patch = next[std::size_t(lookIndex)]++;
        // With 4 columns, patch 5 lies in column 1 and row 1, so it starts 4 texels right of and 4
        // texels below the cell's corner.
        const std::uint32_t px = cell.x + std::uint32_t(patch % columns) * kPatch;
        const std::uint32_t py = cell.y + std::uint32_t(patch / columns) * kPatch;
        float lit[3][3];
        for (int k = 0; k < 3; ++k) {
            // A copy, which carries over the vertex's other fields and stays valid when the
            // push_back below moves the vector's storage.
            Vertex corner = mesh.vertices[mesh.indices[t + std::size_t(k)]];
            const float b = brightness(lightOf(corner.n));
            for (int c = 0; c < 3; ++c) {
                lit[k][c] = corner.colour[c] * b;
            }
            // The corners sit on the centres of the patch's first and last texels, 0.5 and 3.5, so
            // filtering at them does not pick up a neighbouring patch.
            const float cx[3] = {0.5f, kPatch - 0.5f, 0.5f}, cy[3] = {0.5f, 0.5f, kPatch - 0.5f};
            corner.t[0] = (float(px) + cx[k]) / float(atlas.width);
            corner.t[1] = (float(py) + cy[k]) / float(atlas.height);
            // The size before the push_back is the index the new vertex is about to get, so this
            // line must come first.
            mesh.indices[t + std::size_t(k)] = std::uint32_t(mesh.vertices.size());
            mesh.vertices.push_back(corner);
        }
        for (std::uint32_t y = 0; y < kPatch; ++y) {
            for (std::uint32_t x = 0; x < kPatch; ++x) {
                // The weights of the second and third corners: texel (0, 0) is purely the first
                // corner, (3, 0) the second and (0, 3) the third.
                const float b = float(x) / (kPatch - 1), c = float(y) / (kPatch - 1);
                std::uint8_t* texel =
                    &texture.rgba[((std::size_t(py) + y) * texture.width + px + x) * 4];
                for (int ch = 0; ch < 3; ++ch) {
                    // Past the diagonal b + c exceeds 1 and the first corner's weight turns
                    // negative: texel (3, 3) gets second + third - first. Carrying the slope on
                    // there keeps filtering along the triangle's long edge linear; byte() clamps
                    // what leaves the range.
                    texel[ch] = byte((1 - b - c) * lit[0][ch] + b * lit[1][ch] + c * lit[2][ch]);
                }
                texel[3] = 255;
            }
        }
    }
}

// The atlas drawn, the vertices moved into it; the layout, or nothing when it cannot be made.
std::optional<AtlasLayout> bake(Mesh& mesh, const Painting& p, Image& texture) {
    // Requests are made in the order of the looks, which is what lets cells[l] be read as the cell
    // of looks[l] from here on.
    std::vector<CellRequest> requests;
    for (const Look& look : p.looks) {
        requests.push_back(requestFor(look));
    }
    std::optional<AtlasLayout> atlas = layOutAtlas(requests);
    // Leaves before the mesh is touched, so after a failed layout the vertices still carry their
    // original coordinates.
    if (!atlas) {
        return std::nullopt;
    }
    // Texels that no cell covers keep the value 128 in each channel, alpha included.
    texture = Image{atlas->width, atlas->height,
                    std::vector<std::uint8_t>(std::size_t(atlas->width) * atlas->height * 4, 128)};
    for (std::size_t l = 0; l < p.looks.size(); ++l) {
        placeImage(texture, atlas->cells[l], cellImage(p.looks[l], atlas->cells[l]));
    }
    // Runs after the placeImage calls, so that none of them paints over the patches.
    bakeVertexColours(mesh, p, *atlas, texture);
    for (Vertex& v : mesh.vertices) {
        const int look = p.lookOf[v.material];
        if (look < 0) {
            continue; // a vertex no triangle uses
        }
        const Look& l = p.looks[std::size_t(look)];
        // Baked vertices are left alone: the new ones already carry atlas coordinates, and no
        // triangle refers to the shared ones they replaced any longer.
        if (l.kind != LookKind::VertexColours || l.averaged) {
            moveIntoCell(v, l, atlas->cells[std::size_t(look)], *atlas);
        }
    }
    return atlas;
}

// ---- what the tool says about it

// What no model holds, each once.
void dropParts(const aiScene& scene, const MeshContents& contents, MeshTexture& out) {
    if (contents.moreUvSets) {
        out.dropped.push_back("texture coordinate sets after the first");
    }
    if (contents.bones > 0) {
        out.dropped.push_back(std::to_string(contents.bones) +
                              (contents.bones == 1 ? " bone" : " bones"));
    }
    if (scene.mNumAnimations > 0) {
        out.dropped.push_back(std::to_string(scene.mNumAnimations) +
                              (scene.mNumAnimations == 1 ? " animation" : " animations"));
    }
}

// Rounds through byte(), so the colour quoted is the one at the fully lit end of the ramp.
std::string hexColour(const float c[3]) {
    char text[16];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", byte(c[0]), byte(c[1]), byte(c[2]));
    return text;
}

std::string lookPhrase(const Painting& p, const Look& look, const CellPlace& cell) {
    const std::string materials = materialsPhrase(p, look);
    const std::string shaded = ", shaded by the normals in light from a fixed direction";
    if (look.kind == LookKind::Colour) {
        return "the colour " + hexColour(look.colour) + " of " + materials + shaded;
    }
    if (look.kind == LookKind::VertexColours) {
        if (look.averaged) {
            return "the vertex colours of " + materials + ", averaged to " +
                   hexColour(look.colour) + shaded +
                   " (baking them would unshare more vertices than a model may have)";
        }
        return "the vertex colours of " + materials + ", baked triangle by triangle" + shaded;
    }
    std::string phrase = "from " + look.image->source + ", the diffuse texture of " + materials;
    const Image& image = look.image->image;
    const Tiling& t = look.tiling;
    if (t.count[0] > 1 || t.count[1] > 1) {
        phrase += ", repeated " + std::to_string(t.count[0]) + " x " + std::to_string(t.count[1]) +
                  (t.mirror[0] || t.mirror[1] ? " mirrored" : "") +
                  " as its texture coordinates span";
    }
    // Compares the repeated size with the cell: an image 256 wide repeated 4 times in a cell 1024
    // wide goes unmentioned, while a narrower cell means texels were merged.
    if (image.width * std::uint32_t(t.count[0]) != cell.width ||
        image.height * std::uint32_t(t.count[1]) != cell.height) {
        phrase += ", its " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                  " resampled";
    }
    return phrase;
}

void describe(const Painting& p, const AtlasLayout& atlas, const fs::path& texturePath,
              MeshTexture& out) {
    const std::string size =
        " (" + std::to_string(atlas.width) + " x " + std::to_string(atlas.height) + ")";
    if (p.looks.size() == 1) {
        // "texture: cube.png (8 x 8) from skin.bmp, ..."; "texture: cube.png (64 x 4): the ..."
        const std::string look = (p.looks[0].kind == LookKind::Image ? " " : ": ") +
                                 lookPhrase(p, p.looks[0], atlas.cells[0]);
        // This must be the first note, because paintMesh rewrites notes[0] when the image is
        // already in place.
        out.notes.push_back("texture: " + texturePath.string() + size + look);
        out.summary = texturePath.filename().string() + size + look;
        return;
    }
    out.notes.push_back("texture: " + texturePath.string() + size + ", the looks of " +
                        std::to_string(p.looks.size()) + " materials in one atlas:");
    for (std::size_t l = 0; l < p.looks.size(); ++l) {
        out.notes.push_back("  " + lookPhrase(p, p.looks[l], atlas.cells[l]));
    }
    out.summary = texturePath.filename().string() + size + ": an atlas of " +
                  std::to_string(p.looks.size()) + " materials' looks";
}

// The mesh's own image at the texture's path, shown as it is: nothing to write.
bool shownAsItIs(const Painting& p, const AtlasLayout& atlas, const fs::path& texturePath) {
    // An image without a file of its own cannot be the one at the texture's path, and with several
    // looks the atlas is never a single image.
    if (p.looks.size() != 1 || p.looks[0].kind != LookKind::Image || !p.looks[0].image->file) {
        return false;
    }
    const Look& look = p.looks[0];
    std::error_code ec;
    // The error code form gives false instead of throwing when the texture's path does not exist
    // yet. Equal sizes and a single repeat show that the atlas is the image itself, neither
    // resampled nor joined with anything.
    return fs::equivalent(*look.image->file, texturePath, ec) && look.tiling.count[0] == 1 &&
           look.tiling.count[1] == 1 && look.image->image.width == atlas.width &&
           look.image->image.height == atlas.height;
}

std::vector<std::uint8_t> encodedTexture(const Image& texture, MeshTexture& out) {
    // Passes the name that isConvertedTexture later looks for, so the two must go on using the
    // same constant.
    std::vector<std::uint8_t> png = demon::encodePng(texture, kTextureSoftware);
    if (png.empty()) {
        out.warnings.push_back("cannot encode the texture as PNG; no texture was written");
    }
    return png;
}

} // namespace

// Rewrites the mesh's texture coordinates, and for baked vertex colours its vertices and indices
// too, to fit the texture it returns. The order is fixed: looks are chosen first, vertex colours
// and tiling settled next because they decide the cell sizes, and only then is the atlas laid out
// and drawn.
MeshTexture paintMesh(const aiScene& scene, Mesh& mesh, const fs::path& meshFile,
                      const fs::path& texturePath, std::size_t maxVertices) {
    MeshTexture out;
    Painting p;
    p.facts = materialFacts(scene, mesh.contents);
    // Sized here because lookFor writes into it by material index; -1 stands until a look is
    // given.
    p.lookOf.assign(p.facts.size(), -1);
    chooseLooks(scene, meshFile, p, out);
    // Comes before the early return, so the dropped parts are reported even when there is nothing
    // to paint.
    dropParts(scene, mesh.contents, out);
    // Happens when no material has a triangle; the result then has no texture and no notes.
    if (p.looks.empty()) {
        return out;
    }
    decideVertexColours(mesh, p, maxVertices);
    measureTiling(mesh, p, out);
    Image texture;
    const std::optional<AtlasLayout> atlas = bake(mesh, p, texture);
    if (!atlas) {
        out.warnings.push_back("the materials' looks do not fit one texture of " +
                               std::to_string(kMaxTextureSide) + " x " +
                               std::to_string(kMaxTextureSide) + "; no texture was written");
        return out;
    }
    // Lists files per look, so an image used under two wrap modes appears twice.
    for (const Look& look : p.looks) {
        if (look.kind == LookKind::Image && look.image->file) {
            out.sources.push_back(*look.image->file);
        }
    }
    describe(p, *atlas, texturePath, out);
    // Asked after the atlas is made, since only its size tells whether the image would change. The
    // png stays empty here and besideAlready tells the caller why.
    if (shownAsItIs(p, *atlas, texturePath)) {
        out.besideAlready = true;
        out.notes[0] = "texture: " + texturePath.string() + ", the diffuse texture of " +
                       materialsPhrase(p, p.looks[0]) + ", is beside the model already";
        return out;
    }
    if (std::vector<std::uint8_t> png = encodedTexture(texture, out); !png.empty()) {
        out.png = std::move(png);
    }
    return out;
}

bool isConvertedTexture(const std::vector<std::uint8_t>& png) {
    // A tEXt chunk "Software" naming this tool, among the chunks before the image data.
    const std::string mark = std::string("tEXtSoftware") + '\0' + kTextureSoftware;
    // The mark is compared as raw bytes, including the zero between keyword and text, which is why
    // it was appended as a character: a C string would have ended there.
    const auto at = std::search(png.begin(), png.end(), mark.begin(), mark.end());
    // The size is tested first, so memcmp never reads beyond a short or empty buffer.
    return png.size() > 8 && std::memcmp(png.data(), "\x89PNG", 4) == 0 && at != png.end();
}

} // namespace quillmere::tools
