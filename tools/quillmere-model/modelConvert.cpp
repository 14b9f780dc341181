// SPDX-License-Identifier: MIT
#include "tools/quillmere-model/modelConvert.h"

#include "assets/modelFormat.h"
#include "assets/modelUtil.h"
#include "assets/regularFile.h"
#include "common/AtomicFile.h"
#include "meshData.h"
#include "meshImport.h"
#include "meshTexture.h"
#include "tools/modelwriter/modelWriter.h"

#include <algorithm>
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <meshoptimizer.h>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace quillmere::tools {

namespace fmt = modelformat;
namespace fs = std::filesystem;

namespace {

// Reports only once the work has run for a second, so quick conversions stay quiet.
class Progress {
public:
    explicit Progress(const std::function<void(const std::string&)>& sink)
        : sink_(sink), start_(std::chrono::steady_clock::now()) {}
    void operator()(const std::string& line) const {
        if (sink_ && std::chrono::steady_clock::now() - start_ > std::chrono::seconds(1))
            sink_(line);
    }

private:
    const std::function<void(const std::string&)>& sink_;
    std::chrono::steady_clock::time_point start_;
};

std::size_t usedVertices(const std::vector<std::uint32_t>& indices, std::size_t vertexCount) {
    std::vector<bool> used(vertexCount);
    std::size_t n = 0;
    for (std::uint32_t i : indices)
        if (!used[i]) {
            used[i] = true;
            ++n;
        }
    return n;
}

// Fewer triangles until the vertices they use fit the limit; false if it cannot get there.
bool simplifyToFit(std::vector<std::uint32_t>& indices, const std::vector<Vertex>& vertices,
                   const Progress& progress) {
    std::size_t used = usedVertices(indices, vertices.size());
    double target = double(indices.size()) * (double(kMaxVertices) / double(used)) * 0.95;
    float error = 0.01f;
    std::vector<std::uint32_t> out(indices.size());
    for (int attempt = 0; attempt < 24 && used > kMaxVertices; ++attempt) {
        auto targetCount = std::size_t(target / 3) * 3;
        progress("simplifying: " + std::to_string(used) + " vertices, aiming at " +
                 std::to_string(targetCount / 3) + " triangles");
        std::size_t n =
            meshopt_simplify(out.data(), indices.data(), indices.size(), &vertices[0].p[0],
                             vertices.size(), sizeof(Vertex), targetCount, error);
        if (n > targetCount + targetCount / 20)
            n = meshopt_simplifySloppy(out.data(), indices.data(), indices.size(),
                                       &vertices[0].p[0], vertices.size(), sizeof(Vertex),
                                       targetCount, 1.0f);
        if (n == 0)
            return false;
        std::vector<std::uint32_t> candidate(out.begin(), out.begin() + std::ptrdiff_t(n));
        std::size_t candidateUsed = usedVertices(candidate, vertices.size());
        if (candidateUsed <= kMaxVertices) {
            indices = std::move(candidate);
            used = candidateUsed;
            break;
        }
        target *= 0.85;
        error = std::min(1.0f, error * 2);
    }
    return used <= kMaxVertices;
}

// What a stage that cannot go on says; nothing when it went well.
using Problem = std::optional<std::string>;

// What the stages tell the user on the way, gathered for the result.
struct StageReport {
    std::vector<std::string> notes;
    std::vector<std::string> warnings;
};

// The input can be read, the outputs do not overwrite it, and the scale means something.
Problem checkRequest(const ConvertOptions& o) {
    std::error_code ec;
    auto status = fs::status(o.input, ec);
    if (ec || !fs::exists(status))
        return "cannot read " + o.input + ": no such file";
    if (!fs::is_regular_file(status))
        return "cannot read " + o.input + ": not a regular file";
    {
        std::ifstream probe(o.input, std::ios::binary);
        char byte;
        if (!probe || (!probe.get(byte) && !probe.eof()))
            return "cannot read " + o.input + ": " + std::strerror(errno);
    }
    // Writing the model over its own mesh would lose the mesh: the same file under another
    // name, a symbolic or a hard link, is the same device and inode.
    struct stat in {
    }, out{};
    if (::stat(o.input.c_str(), &in) == 0 && ::stat(o.output.c_str(), &out) == 0 &&
        in.st_dev == out.st_dev && in.st_ino == out.st_ino)
        return "will not write " + o.output + ": it is " + o.input + ", the mesh being converted";
    // The host takes <model>.png for the model's texture: a model of that name would be its
    // own texture, with --no-texture too.
    if (texturePathFor(o.output) == fs::path(o.output))
        return "will not write " + o.output +
               ": the model's texture would be written under the same name (name the model "
               "FILE.model; its texture is FILE.png)";
    // 0 flattens the mesh to a point; a scale that is not a finite number gives no vertex at all.
    if (!std::isfinite(o.scale) || o.scale == 0)
        return "--scale must be a finite number other than 0";
    return std::nullopt;
}

bool positionsFinite(const std::vector<Vertex>& vertices) {
    return std::all_of(vertices.begin(), vertices.end(), [](const Vertex& v) {
        return std::isfinite(v.p[0]) && std::isfinite(v.p[1]) && std::isfinite(v.p[2]);
    });
}

// Turns the mesh so that `axis` (with `sign`) points up, along +Z, positions and normals alike.
void turnUp(std::vector<Vertex>& vertices, char axis, int sign) {
    for (Vertex& v : vertices)
        for (float* a : {v.p, v.n}) {
            const float x = a[0], y = a[1], z = a[2];
            if (axis == 'Y') { // about X: +Y to +Z (or -Y to +Z)
                a[1] = float(-sign) * z;
                a[2] = float(sign) * y;
            } else if (axis == 'X') { // about Y: +X to +Z (or -X to +Z)
                a[0] = float(-sign) * z;
                a[2] = float(sign) * x;
            } else if (sign < 0) { // -Z to +Z: half a turn about X
                a[1] = -y;
                a[2] = -z;
            }
        }
}

// Which way is up: the flags win; --fit takes the format's habit; else the mesh stays as it is.
void placeUpAxis(const ConvertOptions& o, const aiScene& scene, Mesh& mesh, StageReport& report) {
    UpHabit up;
    if (o.up == UpAxis::Y)
        up = {'Y', 1, "as --y-up says"};
    else if (o.up == UpAxis::Z)
        up = {'Z', 1, "as --z-up says"};
    else if (o.fit)
        up = upHabitOf(o.input, scene);
    else
        return;
    turnUp(mesh.vertices, up.axis, up.sign);
    const std::string axis = std::string(up.sign < 0 ? "-" : "") + up.axis;
    std::string note = "up axis: " + axis + ", " + up.why;
    if (axis != "Z")
        note += "; turned Z-up";
    if (o.up == UpAxis::Keep)
        note += axis == "Z" ? " (--y-up if the mesh lies on its side)"
                            : " (--z-up if the mesh lies on its side)";
    report.notes.push_back(note);
}

// The centre and the scale the placement moves the used vertices by.
struct Placement {
    double centre[3] = {0, 0, 0};
    double scale = 1;
};

Placement placementOf(const ConvertOptions& o, const Mesh& mesh) {
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (std::uint32_t i : mesh.indices)
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], double(mesh.vertices[i].p[c]));
            hi[c] = std::max(hi[c], double(mesh.vertices[i].p[c]));
        }
    Placement place;
    place.scale = o.scale;
    if (o.center || o.fit)
        for (int c = 0; c < 3; ++c)
            place.centre[c] = 0.5 * (lo[c] + hi[c]);
    if (o.fit) {
        double radius = 0;
        for (std::uint32_t i : mesh.indices) {
            double d2 = 0;
            for (int c = 0; c < 3; ++c)
                d2 += (mesh.vertices[i].p[c] - place.centre[c]) *
                      (mesh.vertices[i].p[c] - place.centre[c]);
            radius = std::max(radius, d2);
        }
        radius = std::sqrt(radius);
        if (radius > 0)
            place.scale *= kFitRadius / radius;
    }
    return place;
}

// Placement: up axis first, then centring and scale; and t counted from the image's top.
Problem placeMesh(const ConvertOptions& o, const aiScene& scene, Mesh& mesh, StageReport& report) {
    placeUpAxis(o, scene, mesh, report);
    const Placement place = placementOf(o, mesh);
    for (Vertex& v : mesh.vertices) {
        for (int c = 0; c < 3; ++c)
            v.p[c] = float((v.p[c] - place.centre[c]) * place.scale);
        if (place.scale < 0)
            for (float& n : v.n)
                n = -n;
        // assimp's v = 0 is the image's bottom row, the model's t = 0 its top row.
        if (!o.flipV)
            v.t[1] = 1.0f - v.t[1];
    }
    if (!positionsFinite(mesh.vertices))
        return "the positions of " + o.input + " do not fit 32-bit floats once scaled";
    if (place.scale < 0) // a mirror turns every triangle inside out
        for (std::size_t t = 0; t < mesh.indices.size(); t += 3)
            std::swap(mesh.indices[t + 1], mesh.indices[t + 2]);
    return std::nullopt;
}

// One vertex for each distinct one.
void weldVertices(Mesh& mesh, const Progress& progress) {
    progress("optimising " + std::to_string(mesh.vertices.size()) + " vertices");
    std::vector<unsigned> remap(mesh.vertices.size());
    std::size_t unique =
        meshopt_generateVertexRemap(remap.data(), mesh.indices.data(), mesh.indices.size(),
                                    mesh.vertices.data(), mesh.vertices.size(), sizeof(Vertex));
    std::vector<Vertex> welded(unique);
    meshopt_remapVertexBuffer(welded.data(), mesh.vertices.data(), mesh.vertices.size(),
                              sizeof(Vertex), remap.data());
    meshopt_remapIndexBuffer(mesh.indices.data(), mesh.indices.data(), mesh.indices.size(),
                             remap.data());
    mesh.vertices = std::move(welded);
}

// The vertices the triangles use fit 16-bit indices, simplified when asked to.
Problem fitVertexLimit(const ConvertOptions& o, Mesh& mesh, const Progress& progress,
                       StageReport& report) {
    const std::size_t used = usedVertices(mesh.indices, mesh.vertices.size());
    if (used <= kMaxVertices)
        return std::nullopt;
    if (!o.simplify)
        return o.input + " has " + std::to_string(used) + " vertices, more than the " +
               std::to_string(kMaxVertices) +
               " that 16-bit indices can address (--simplify reduces it)";
    const std::size_t triangles = mesh.indices.size() / 3;
    if (!simplifyToFit(mesh.indices, mesh.vertices, progress))
        return "cannot simplify " + o.input + " to " + std::to_string(kMaxVertices) + " vertices";
    report.notes.push_back(
        "simplified: from " + std::to_string(used) + " vertices and " + std::to_string(triangles) +
        " triangles to " + std::to_string(usedVertices(mesh.indices, mesh.vertices.size())) +
        " vertices and " + std::to_string(mesh.indices.size() / 3) + " triangles");
    return std::nullopt;
}

// The most triangles a vertex of the mesh is part of.
std::size_t largestValence(const Mesh& mesh) {
    std::vector<std::size_t> valence(mesh.vertices.size());
    for (std::uint32_t i : mesh.indices)
        ++valence[i];
    return valence.empty() ? 0 : *std::max_element(valence.begin(), valence.end());
}

// The orders the GPU likes: triangles for the vertex cache, then vertices in the order they
// are first used, the unused ones dropped.
void optimiseOrder(Mesh& mesh) {
    // The cache optimiser rescores every triangle of each vertex in its cache at each step: a
    // vertex in tens of thousands of triangles makes that quadratic (200,000 triangles over
    // four vertices took 75 s). The FIFO optimiser visits each triangle of a vertex once.
    constexpr std::size_t kMaxValenceForScoring = 1024;
    if (largestValence(mesh) > kMaxValenceForScoring)
        meshopt_optimizeVertexCacheFifo(mesh.indices.data(), mesh.indices.data(),
                                        mesh.indices.size(), mesh.vertices.size(), 16);
    else
        meshopt_optimizeVertexCache(mesh.indices.data(), mesh.indices.data(), mesh.indices.size(),
                                    mesh.vertices.size());
    std::size_t kept =
        meshopt_optimizeVertexFetch(mesh.vertices.data(), mesh.indices.data(), mesh.indices.size(),
                                    mesh.vertices.data(), mesh.vertices.size(), sizeof(Vertex));
    mesh.vertices.resize(kept);
}

// The model file's bytes: positions, texture coordinates and normals as floats, 16-bit indices.
std::vector<std::uint8_t> encodeMesh(const Mesh& mesh) {
    std::vector<float> pos, tex, nor;
    pos.reserve(mesh.vertices.size() * 3);
    tex.reserve(mesh.vertices.size() * 2);
    nor.reserve(mesh.vertices.size() * 3);
    for (const Vertex& v : mesh.vertices) {
        pos.insert(pos.end(), v.p, v.p + 3);
        tex.insert(tex.end(), v.t, v.t + 2);
        nor.insert(nor.end(), v.n, v.n + 3);
    }
    std::vector<std::uint16_t> idx(mesh.indices.begin(), mesh.indices.end());
    demoModelRec rec{};
    rec.numVertices = std::uint32_t(mesh.vertices.size());
    rec.positions = reinterpret_cast<std::uint8_t*>(pos.data());
    rec.positionType = fmt::kGLFloat;
    rec.positionSize = 3;
    rec.positionArraySize = std::int32_t(pos.size() * 4);
    rec.texcoords = reinterpret_cast<std::uint8_t*>(tex.data());
    rec.texcoordType = fmt::kGLFloat;
    rec.texcoordSize = 2;
    rec.texcoordArraySize = std::int32_t(tex.size() * 4);
    rec.normals = reinterpret_cast<std::uint8_t*>(nor.data());
    rec.normalType = fmt::kGLFloat;
    rec.normalSize = 3;
    rec.normalArraySize = std::int32_t(nor.size() * 4);
    rec.elements = reinterpret_cast<std::uint8_t*>(idx.data());
    rec.elementType = fmt::kGLUnsignedShort;
    rec.numElements = std::uint32_t(idx.size());
    rec.elementArraySize = std::int32_t(idx.size() * 2);
    rec.primType = fmt::kGLTriangles;
    return quillmere::encodeModel(rec).bytes;
}

// For a model written without its texture: coordinates the module's clamped sampling cannot
// repeat. (With its texture, repeats are baked into it.)
std::optional<std::string> texcoordRangeWarning(const Mesh& mesh) {
    if (!mesh.contents.texcoords)
        return std::nullopt;
    float tLo[2] = {1e30f, 1e30f}, tHi[2] = {-1e30f, -1e30f};
    for (const Vertex& v : mesh.vertices)
        for (int c = 0; c < 2; ++c) {
            tLo[c] = std::min(tLo[c], v.t[c]);
            tHi[c] = std::max(tHi[c], v.t[c]);
        }
    constexpr float kSlack = 1e-4f;
    if (tLo[0] >= -kSlack && tLo[1] >= -kSlack && tHi[0] <= 1 + kSlack && tHi[1] <= 1 + kSlack)
        return std::nullopt;
    char range[160];
    std::snprintf(range, sizeof range, "(%g, %g) to (%g, %g)", double(tLo[0]), double(tLo[1]),
                  double(tHi[0]), double(tHi[1]));
    return std::string("texture coordinates run from ") + range +
           ", outside 0 to 1: the module clamps the texture to its edge there, it does not "
           "repeat it";
}

// The file at `path` as it stands before the conversion writes: none, a texture this tool
// wrote, or another file.
enum class Existing { None, Converted, Other };

Existing existingTexture(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec)))
        return Existing::None;
    assets::RegularFile file(path.c_str());
    std::vector<std::uint8_t> bytes(file.isOpen() ? std::size_t(file.size()) : 0);
    if (!file.isOpen() || !file.readAt(0, bytes.data(), bytes.size()))
        return Existing::Other;
    return isConvertedTexture(bytes) ? Existing::Converted : Existing::Other;
}

// Whether the texture's path may take the new texture, or be left or removed; an image this
// tool did not write is never replaced.
Problem checkTexturePath(const fs::path& path, const MeshTexture& texture, Existing existing) {
    if (!texture.png || existing != Existing::Other)
        return std::nullopt;
    std::error_code ec;
    for (const fs::path& source : texture.sources)
        if (fs::equivalent(source, path, ec))
            return "will not write " + path.string() +
                   ": it is an image the mesh uses (give OUTPUT another name)";
    return "will not replace " + path.string() +
           ": quillmere-model did not write it (move it away, or give OUTPUT another name)";
}

// The texture and the model appear together or not at all; an earlier conversion's texture
// is replaced, or removed when there is none to write now.
Problem writeFiles(const ConvertOptions& o, const std::vector<std::uint8_t>& model,
                   const MeshTexture& texture, StageReport& report) {
    const fs::path texturePath = texturePathFor(o.output);
    const Existing existing = texture.besideAlready ? Existing::None : existingTexture(texturePath);
    if (Problem p = checkTexturePath(texturePath, texture, existing))
        return p;
    std::string error;
    std::optional<common::PendingFile> textureFile =
        texture.png ? common::PendingFile::create(texturePath, error) : std::nullopt;
    if (texture.png &&
        (!textureFile || !textureFile->write(texture.png->data(), texture.png->size(), error)))
        return error;
    std::optional<common::PendingFile> modelFile = common::PendingFile::create(o.output, error);
    if (!modelFile || !modelFile->write(model.data(), model.size(), error) ||
        (textureFile && !textureFile->commit(error)))
        return error;
    if (!modelFile->commit(error)) {
        // Renamed into place already: a texture without its model would paint the next one.
        std::error_code ec;
        if (textureFile)
            fs::remove(texturePath, ec);
        return error;
    }
    if (texture.png && existing == Existing::Converted)
        report.notes.push_back("replaced " + texturePath.string() +
                               ", the texture an earlier conversion wrote");
    if (!texture.png && existing == Existing::Converted) {
        std::error_code ec;
        fs::remove(texturePath, ec);
        report.notes.push_back("removed " + texturePath.string() +
                               ", the texture an earlier conversion wrote: this model has none");
    }
    if (!texture.png && existing == Existing::Other)
        report.warnings.push_back(texturePath.string() +
                                  " stays as it is (quillmere-model did not write it): the host "
                                  "paints the model with it");
    return std::nullopt;
}

ConvertResult failed(std::string message) {
    ConvertResult result;
    result.message = std::move(message);
    return result;
}

// The model's look: its texture painted, its texture coordinates moved into it.
MeshTexture paint(const ConvertOptions& o, const aiScene& scene, Mesh& mesh,
                  const Progress& progress, StageReport& report) {
    if (o.noTexture) {
        if (std::optional<std::string> warning = texcoordRangeWarning(mesh))
            report.warnings.push_back(*warning);
        return {};
    }
    MeshTexture texture = paintMesh(scene, mesh, o.input, texturePathFor(o.output), kMaxVertices);
    weldVertices(mesh, progress); // painting can make distinct vertices alike
    return texture;
}

ConvertResult succeeded(const ConvertOptions& o, const Mesh& mesh, std::size_t bytes,
                        MeshTexture texture, StageReport report) {
    ConvertResult result;
    result.ok = true;
    result.message = "wrote " + o.output + ": " + std::to_string(mesh.vertices.size()) +
                     " vertices, " + std::to_string(mesh.indices.size() / 3) + " triangles, " +
                     std::to_string(bytes) + " bytes";
    result.notes = std::move(report.notes);
    result.notes.insert(result.notes.end(), texture.notes.begin(), texture.notes.end());
    if (!texture.dropped.empty()) {
        std::string line = "dropped: ";
        for (std::size_t i = 0; i < texture.dropped.size(); ++i)
            line += (i ? "; " : "") + texture.dropped[i];
        result.notes.push_back(line);
    }
    result.warnings = std::move(texture.warnings);
    result.warnings.insert(result.warnings.end(), report.warnings.begin(), report.warnings.end());
    result.texture = std::move(texture.summary);
    result.dropped = std::move(texture.dropped);
    return result;
}

} // namespace

ConvertResult convertModel(const ConvertOptions& o,
                           const std::function<void(const std::string&)>& progressSink) {
    Progress progress(progressSink);
    const std::function<void(const std::string&)> say = [&](const std::string& line) {
        progress(line);
    };
    if (Problem p = checkRequest(o))
        return failed(*p);
    Assimp::Importer importer;
    const aiScene* scene = nullptr;
    if (Problem p = importScene(o.input, importer, say, scene))
        return failed(*p);
    Mesh mesh;
    if (Problem p = joinMeshes(o.input, *scene, mesh))
        return failed(*p);
    StageReport report;
    if (Problem p = placeMesh(o, *scene, mesh, report))
        return failed(*p);
    weldVertices(mesh, progress);
    MeshTexture texture = paint(o, *scene, mesh, progress, report);
    if (Problem p = fitVertexLimit(o, mesh, progress, report))
        return failed(*p);
    optimiseOrder(mesh);
    const std::vector<std::uint8_t> model = encodeMesh(mesh);
    if (Problem p = writeFiles(o, model, texture, report))
        return failed(*p);
    return succeeded(o, mesh, model.size(), std::move(texture), std::move(report));
}

fs::path texturePathFor(const fs::path& output) {
    fs::path texture = output;
    return texture.replace_extension(".png");
}

} // namespace quillmere::tools
