// SPDX-License-Identifier: MIT
#include "tools/quillmere-model/modelConvert.h"

#include "assets/modelFormat.h"
#include "assets/modelUtil.h"
#include "common/AtomicFile.h"
#include "tools/modelwriter/modelWriter.h"
#include "tools/quillmere-model/meshTexture.h"

#include <algorithm>
#include <assimp/Importer.hpp>
#include <assimp/ProgressHandler.hpp>
#include <assimp/postprocess.h>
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

struct Vertex {
    float p[3];
    float t[2];
    float n[3];
};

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

class ImportProgress : public Assimp::ProgressHandler {
public:
    explicit ImportProgress(const Progress& progress) : progress_(progress) {}
    bool Update(float percentage) override {
        int step = int(percentage * 10);
        if (percentage >= 0 && step > lastStep_) {
            lastStep_ = step;
            progress_("reading: " + std::to_string(step * 10) + "%");
        }
        return true;
    }

private:
    const Progress& progress_;
    int lastStep_ = -1;
};

void collect(const aiScene& scene, const aiNode& node, const aiMatrix4x4& parent,
             std::vector<Vertex>& vertices, std::vector<std::uint32_t>& indices,
             MeshContents& contents) {
    aiMatrix4x4 m = parent * node.mTransformation;
    aiMatrix3x3 nm = aiMatrix3x3(m);
    bool mirrored = nm.Determinant() < 0;
    nm.Inverse().Transpose();
    for (unsigned k = 0; k < node.mNumMeshes; ++k) {
        const aiMesh& mesh = *scene.mMeshes[node.mMeshes[k]];
        if (!(mesh.mPrimitiveTypes & aiPrimitiveType_TRIANGLE))
            continue;
        auto base = std::uint32_t(vertices.size());
        contents.vertexColours = contents.vertexColours || mesh.HasVertexColors(0);
        contents.texcoords = contents.texcoords || mesh.HasTextureCoords(0);
        contents.moreUvSets = contents.moreUvSets || mesh.HasTextureCoords(1);
        contents.bones += mesh.mNumBones;
        for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
            aiVector3D p = m * mesh.mVertices[v];
            aiVector3D n = mesh.mNormals ? (nm * mesh.mNormals[v]).NormalizeSafe() : aiVector3D();
            aiVector3D t = mesh.mTextureCoords[0] ? mesh.mTextureCoords[0][v] : aiVector3D();
            vertices.push_back({{p.x, p.y, p.z}, {t.x, t.y}, {n.x, n.y, n.z}});
        }
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            const aiFace& face = mesh.mFaces[f];
            if (face.mNumIndices != 3)
                continue;
            unsigned a = face.mIndices[0], b = face.mIndices[1], c = face.mIndices[2];
            if (mirrored)
                std::swap(b, c);
            indices.insert(indices.end(), {base + a, base + b, base + c});
            if (mesh.mMaterialIndex < contents.trianglesPerMaterial.size())
                ++contents.trianglesPerMaterial[mesh.mMaterialIndex];
        }
    }
    for (unsigned c = 0; c < node.mNumChildren; ++c)
        collect(scene, *node.mChildren[c], m, vertices, indices, contents);
}

// Which attribute of the vertices holds a NaN or an infinity, or null when none does.
const char* nonFinite(const std::vector<Vertex>& vertices) {
    auto finite = [](const float* values, int count) {
        return std::all_of(values, values + count, [](float f) { return std::isfinite(f); });
    };
    for (const Vertex& v : vertices) {
        if (!finite(v.p, 3))
            return "positions";
        if (!finite(v.t, 2))
            return "texture coordinates";
        if (!finite(v.n, 3))
            return "normals";
    }
    return nullptr;
}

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

// The joined mesh as it goes from stage to stage.
struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
    MeshContents contents;
};

// The input can be read, the output does not overwrite it, and the scale means something.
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
    // 0 flattens the mesh to a point; a scale that is not a finite number gives no vertex at all.
    if (!std::isfinite(o.scale) || o.scale == 0)
        return "--scale must be a finite number other than 0";
    return std::nullopt;
}

// The scene assimp reads from the input, triangulated, with smooth normals where it has none.
Problem importScene(const ConvertOptions& o, const Progress& progress, Assimp::Importer& importer,
                    const aiScene*& scene) {
    // The importer owns and deletes its progress handler.
    importer.SetProgressHandler(new ImportProgress(progress));
    // Points and lines are dropped; only triangles make a model.
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE,
                                aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    scene =
        importer.ReadFile(o.input, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                       aiProcess_GenSmoothNormals | aiProcess_SortByPType |
                                       aiProcess_FindDegenerates | aiProcess_ValidateDataStructure);
    if (scene != nullptr && scene->mRootNode != nullptr)
        return std::nullopt;
    std::string why = importer.GetErrorString();
    if (why.find("o meshes") != std::string::npos) // "No meshes", from the validator
        return o.input + " has no triangles";
    if (why == "std::bad_alloc") // the importer's word for an allocation that failed
        return "out of memory reading " + o.input;
    return "cannot import " + o.input + ": " + (why.empty() ? "unknown format" : why);
}

// Every triangle of the scene's meshes in one mesh, with what they carry.
Problem joinMeshes(const ConvertOptions& o, const aiScene& scene, Mesh& mesh) {
    mesh.contents.trianglesPerMaterial.resize(scene.mNumMaterials);
    collect(scene, *scene.mRootNode, aiMatrix4x4(), mesh.vertices, mesh.indices, mesh.contents);
    if (mesh.indices.empty())
        return o.input + " has no triangles";
    if (const char* what = nonFinite(mesh.vertices))
        return o.input + " has " + what + " that are not finite numbers (NaN or infinite)";
    return std::nullopt;
}

// Y-up turned Z-up: y becomes z, z becomes -y, for positions and normals alike.
void turnYUpToZUp(std::vector<Vertex>& vertices) {
    for (Vertex& v : vertices)
        for (float* a : {v.p, v.n}) {
            float y = a[1], z = a[2];
            a[1] = -z;
            a[2] = y;
        }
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
Problem placeMesh(const ConvertOptions& o, Mesh& mesh) {
    // Most formats are Y-up (glTF always is), so fitting turns a mesh unless told it is Z-up.
    UpAxis up = o.up == UpAxis::Keep && o.fit ? UpAxis::Y : o.up;
    if (up == UpAxis::Y)
        turnYUpToZUp(mesh.vertices);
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
    if (nonFinite(mesh.vertices) != nullptr)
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
Problem fitVertexLimit(const ConvertOptions& o, Mesh& mesh, const Progress& progress) {
    std::size_t used = usedVertices(mesh.indices, mesh.vertices.size());
    if (used <= kMaxVertices)
        return std::nullopt;
    if (!o.simplify)
        return o.input + " has " + std::to_string(used) + " vertices, more than the " +
               std::to_string(kMaxVertices) +
               " that 16-bit indices can address (--simplify reduces it)";
    if (!simplifyToFit(mesh.indices, mesh.vertices, progress))
        return "cannot simplify " + o.input + " to " + std::to_string(kMaxVertices) + " vertices";
    return std::nullopt;
}

// The orders the GPU likes: triangles for the vertex cache, then vertices in the order they
// are first used, the unused ones dropped.
void optimiseOrder(Mesh& mesh) {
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

// The warning for texture coordinates the module's clamped sampling cannot repeat.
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

// The texture and the model appear together or not at all.
Problem writeFiles(const ConvertOptions& o, const std::vector<std::uint8_t>& model,
                   const MeshTexture& texture) {
    std::string error;
    std::optional<common::PendingFile> textureFile =
        texture.png ? common::PendingFile::create(texturePathFor(o.output), error) : std::nullopt;
    if (texture.png &&
        (!textureFile || !textureFile->write(texture.png->data(), texture.png->size(), error)))
        return error;
    std::optional<common::PendingFile> modelFile = common::PendingFile::create(o.output, error);
    if (!modelFile || !modelFile->write(model.data(), model.size(), error) ||
        (textureFile && !textureFile->commit(error)) || !modelFile->commit(error))
        return error;
    return std::nullopt;
}

ConvertResult failed(std::string message) {
    ConvertResult result;
    result.message = std::move(message);
    return result;
}

} // namespace

ConvertResult convertModel(const ConvertOptions& o,
                           const std::function<void(const std::string&)>& progressSink) {
    Progress progress(progressSink);
    if (Problem p = checkRequest(o))
        return failed(*p);
    Assimp::Importer importer;
    const aiScene* scene = nullptr;
    if (Problem p = importScene(o, progress, importer, scene))
        return failed(*p);
    Mesh mesh;
    if (Problem p = joinMeshes(o, *scene, mesh))
        return failed(*p);
    if (Problem p = placeMesh(o, mesh))
        return failed(*p);
    weldVertices(mesh, progress);
    if (Problem p = fitVertexLimit(o, mesh, progress))
        return failed(*p);
    optimiseOrder(mesh);
    const std::vector<std::uint8_t> model = encodeMesh(mesh);

    ConvertResult result;
    if (std::optional<std::string> warning = texcoordRangeWarning(mesh))
        result.warnings.push_back(*warning);
    MeshTexture texture;
    if (!o.noTexture)
        texture = takeTexture(*scene, mesh.contents, o.input, texturePathFor(o.output));
    if (Problem p = writeFiles(o, model, texture))
        return failed(*p);
    result.ok = true;
    result.message = "wrote " + o.output + ": " + std::to_string(mesh.vertices.size()) +
                     " vertices, " + std::to_string(mesh.indices.size() / 3) + " triangles, " +
                     std::to_string(model.size()) + " bytes";
    result.notes = std::move(texture.notes);
    result.warnings.insert(result.warnings.end(), texture.warnings.begin(), texture.warnings.end());
    return result;
}

fs::path texturePathFor(const fs::path& output) {
    fs::path texture = output;
    return texture.replace_extension(".png");
}

} // namespace quillmere::tools
