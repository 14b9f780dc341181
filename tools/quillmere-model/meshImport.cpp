// SPDX-License-Identifier: MIT
#include "meshImport.h"

#include "assets/regularFile.h"
#include "tools/quillmere-model/meshNesting.h"

#include <algorithm>
#include <assimp/ProgressHandler.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <cctype>
#include <cmath>
#include <filesystem>

namespace quillmere::tools {
namespace {

// Turns a mesh file into one joined triangle mesh in world coordinates, using assimp, and names
// the axis the file holds as up. importScene comes first: it measures the nesting, reads the file,
// measures the node graph and only then runs the processing steps. joinMeshes relies on those
// steps having left triangles with normals, and walks the nodes to append each mesh under its
// accumulated transform. Problems travel back as an optional message, where an empty optional
// means success. The scene belongs to the importer, so the importer must outlive each use of it.
class ImportProgress : public Assimp::ProgressHandler {
public:
    explicit ImportProgress(const std::function<void(const std::string&)>& progress)
        : progress_(progress) {}
    bool Update(float percentage) override {
        // Assimp passes a fraction, so 0.37 becomes step 3 and is told as "reading: 30%". A
        // further call with 0.39 is still step 3 and says nothing; a negative fraction, meaning
        // unknown progress, is ignored.
        int step = int(percentage * 10);
        if (percentage >= 0 && step > lastStep_) {
            lastStep_ = step;
            progress_("reading: " + std::to_string(step * 10) + "%");
        }
        // Returning false would ask assimp to give up the import.
        return true;
    }

private:
    // Held by reference, so the caller's function must outlive the reads made with this handler.
    const std::function<void(const std::string&)>& progress_;
    // Starts below 0 so that step 0 is reported as well.
    int lastStep_ = -1;
};

// What is wrong with the file's nesting, read before assimp reads it.
std::optional<std::string> fileNestingProblem(const std::string& input) {
    assets::RegularFile file(input.c_str());
    // The size is asked only of an open file; otherwise the buffer stays empty and the test below
    // returns.
    std::vector<std::uint8_t> bytes(file.isOpen() ? std::size_t(file.size()) : 0);
    if (!file.isOpen() || !file.readAt(0, bytes.data(), bytes.size())) {
        return std::nullopt; // the importer says why it cannot read it
    }
    return nestingProblem(bytes, input);
}

// How deep the scene's node graph is, walked without recursion.
int nodeDepth(const aiNode& root) {
    // The root counts as depth 1, so a root with one child has depth 2.
    int deepest = 0;
    std::vector<std::pair<const aiNode*, int>> stack = {{&root, 1}};
    while (!stack.empty()) {
        auto [node, depth] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, depth);
        // One node past the limit settles the matter. The result is then kMaxNodeDepth + 1 rather
        // than the true depth, which is enough for a caller that only compares it with the limit.
        if (depth > kMaxNodeDepth) {
            break;
        }
        for (unsigned c = 0; c < node->mNumChildren; ++c) {
            stack.emplace_back(node->mChildren[c], depth + 1);
        }
    }
    return deepest;
}

std::string importFailure(const std::string& input, const std::string& why) {
    // Leaving out the first letter matches both "No meshes" and "no meshes".
    if (why.find("o meshes") != std::string::npos) // "No meshes", from the validator
        return input + " has no triangles";
    if (why == "std::bad_alloc") // the importer's word for an allocation that failed
        return "out of memory reading " + input;
    return "cannot import " + input + ": " + (why.empty() ? "unknown format" : why);
}

// Vertices the file gives a normal of no length (STL files often do) get the normals of the
// triangles they are part of, weighted by area, so that the mesh can be shaded.
void fillMissingNormals(Mesh& mesh, std::uint32_t firstVertex, std::size_t firstIndex) {
    std::vector<Vertex>& v = mesh.vertices;
    // The flags are settled before any normal is summed, because a partly summed normal would no
    // longer look missing to the triangles that follow.
    std::vector<bool> missing(v.size() - firstVertex);
    bool any = false;
    for (std::size_t i = firstVertex; i < v.size(); ++i) {
        const float* n = v[i].n;
        // Compares the squared length, so a normal shorter than about 1e-6 counts as missing. A
        // NaN compares false and stays in place for nonFinite to find.
        missing[i - firstVertex] = n[0] * n[0] + n[1] * n[1] + n[2] * n[2] < 1e-12f;
        any = any || missing[i - firstVertex];
    }
    if (!any)
        return;
    // Starting at firstIndex visits only the triangles of the mesh just added. Their indices are
    // all at least firstVertex, so the subtraction below cannot wrap.
    for (std::size_t t = firstIndex; t + 2 < mesh.indices.size(); t += 3) {
        const float* a = v[mesh.indices[t]].p;
        const float* b = v[mesh.indices[t + 1]].p;
        const float* c = v[mesh.indices[t + 2]].p;
        // In assimp `^` is the cross product, whose length is twice the triangle's area; leaving
        // it unnormalised gives the weighting. For a = (0,0,0), b = (2,0,0), c = (0,2,0) it is
        // (0,0,4), for an area of 2.
        const aiVector3D face = (aiVector3D(b[0], b[1], b[2]) - aiVector3D(a[0], a[1], a[2])) ^
                                (aiVector3D(c[0], c[1], c[2]) - aiVector3D(a[0], a[1], a[2]));
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t i = mesh.indices[t + k];
            if (missing[i - firstVertex]) {
                v[i].n[0] += face.x;
                v[i].n[1] += face.y;
                v[i].n[2] += face.z;
            }
        }
    }
    for (std::size_t i = firstVertex; i < v.size(); ++i) {
        if (missing[i - firstVertex]) {
            aiVector3D n(v[i].n[0], v[i].n[1], v[i].n[2]);
            // NormalizeSafe does not divide by a zero length, so a vertex that no triangle with an
            // area uses does not become NaN here.
            n.NormalizeSafe();
            v[i].n[0] = n.x;
            v[i].n[1] = n.y;
            v[i].n[2] = n.z;
        }
    }
}

// The meshes of one node, with its transform, added to the joined mesh.
void addNodeMeshes(const aiScene& scene, const aiNode& node, const aiMatrix4x4& m, Mesh& mesh) {
    // Normals need the inverse transpose to stay perpendicular under uneven scaling. With x
    // doubled, the surface direction (1,-1,0) becomes (2,-1,0) and the normal (1,1,0) becomes
    // (0.5,1,0), whose dot product is still 0.
    aiMatrix3x3 nm = aiMatrix3x3(m);
    // A negative determinant means the transform mirrors, which reverses the winding of the
    // triangles.
    const bool mirrored = nm.Determinant() < 0;
    nm.Inverse().Transpose();
    MeshContents& contents = mesh.contents;
    for (unsigned k = 0; k < node.mNumMeshes; ++k) {
        const aiMesh& part = *scene.mMeshes[node.mMeshes[k]];
        // The material test also guards the per-material vectors below, which joinMeshes sized by
        // the scene's material count.
        if (!(part.mPrimitiveTypes & aiPrimitiveType_TRIANGLE) ||
            part.mMaterialIndex >= contents.trianglesPerMaterial.size())
            continue;
        // A mesh's indices count from its own first vertex, so they are shifted by what is already
        // joined: after 100 vertices, index 2 becomes 102. A mesh that two nodes use is appended
        // twice, once under each transform.
        const auto base = std::uint32_t(mesh.vertices.size());
        const std::size_t firstIndex = mesh.indices.size();
        const unsigned material = part.mMaterialIndex;
        contents.vertexColoursPerMaterial[material] =
            contents.vertexColoursPerMaterial[material] || part.HasVertexColors(0);
        contents.texcoordsPerMaterial[material] =
            contents.texcoordsPerMaterial[material] || part.HasTextureCoords(0);
        contents.texcoords = contents.texcoords || part.HasTextureCoords(0);
        contents.moreUvSets = contents.moreUvSets || part.HasTextureCoords(1);
        contents.bones += part.mNumBones;
        for (unsigned v = 0; v < part.mNumVertices; ++v) {
            const aiVector3D p = m * part.mVertices[v];
            // A mesh without normals gets zero vectors, which fillMissingNormals recognises as
            // missing.
            const aiVector3D n =
                part.mNormals ? (nm * part.mNormals[v]).NormalizeSafe() : aiVector3D();
            const aiVector3D t = part.mTextureCoords[0] ? part.mTextureCoords[0][v] : aiVector3D();
            const aiColor4D c = part.mColors[0] ? part.mColors[0][v] : aiColor4D(1, 1, 1, 1);
            mesh.vertices.push_back(
                {{p.x, p.y, p.z}, {t.x, t.y}, {n.x, n.y, n.z}, {c.r, c.g, c.b, c.a}, material});
        }
        for (unsigned f = 0; f < part.mNumFaces; ++f) {
            const aiFace& face = part.mFaces[f];
            if (face.mNumIndices != 3)
                continue;
            unsigned a = face.mIndices[0], b = face.mIndices[1], c = face.mIndices[2];
            // Swapping two corners restores the winding, so the faces keep their front sides and
            // normals computed from them point the right way.
            if (mirrored)
                std::swap(b, c);
            mesh.indices.insert(mesh.indices.end(), {base + a, base + b, base + c});
            ++contents.trianglesPerMaterial[material];
        }
        // Must run after this mesh's triangles are added and before the next mesh is, because it
        // treats everything from `base` to the end as one mesh.
        fillMissingNormals(mesh, base, firstIndex);
    }
}

// Which attribute of the vertices holds a NaN or an infinity, or null when none does.
const char* nonFinite(const std::vector<Vertex>& vertices) {
    auto finite = [](const float* values, int count) {
        return std::all_of(values, values + count, [](float f) { return std::isfinite(f); });
    };
    // Positions are looked at before normals, since a bad position can spoil the normals computed
    // from it and is the more useful thing to name.
    for (const char* what : {"positions", "texture coordinates", "normals"}) {
        for (const Vertex& v : vertices) {
            // The first letter alone picks the attribute, and joinMeshes tests it again, so the
            // names must keep different initials.
            const bool ok = what[0] == 'p' ? finite(v.p, 3)
                                           : (what[0] == 't' ? finite(v.t, 2) : finite(v.n, 3));
            if (!ok)
                return what;
        }
    }
    return nullptr;
}

// Coordinates whose squares overflow a float: the normals made from them are not finite.
bool positionsTooLarge(const std::vector<Vertex>& vertices) {
    // A float ends near 3.4e38, so squares overflow from about 1.8e19. At 1e18 a square is 1e36,
    // which leaves room for differences and sums of several.
    constexpr float kLargest = 1e18f;
    return std::any_of(vertices.begin(), vertices.end(), [](const Vertex& v) {
        return std::abs(v.p[0]) > kLargest || std::abs(v.p[1]) > kLargest ||
               std::abs(v.p[2]) > kLargest;
    });
}

std::string lowerExtension(const std::string& input) {
    std::string ext = std::filesystem::path(input).extension().string();
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char can hold.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// What an FBX file says of its up axis (assimp hands its coordinates over unturned).
std::optional<UpHabit> fbxUp(const aiScene& scene) {
    // The sign keeps its default of 1 when the file gives an axis but no "UpAxisSign". Without an
    // axis the answer is empty and the caller falls back on the format's habit.
    int axis = 1, sign = 1;
    if (scene.mMetaData == nullptr || !scene.mMetaData->Get("UpAxis", axis)) {
        return std::nullopt;
    }
    scene.mMetaData->Get("UpAxisSign", sign);
    // Axis 0, 1 or 2 becomes 'X', 'Y' or 'Z'; clamping keeps a stray number within those letters.
    const char name = char('X' + std::clamp(axis, 0, 2));
    return UpHabit{name, sign < 0 ? -1 : 1, std::string("as the FBX file says")};
}

} // namespace

std::optional<std::string> importScene(const std::string& input, Assimp::Importer& importer,
                                       const std::function<void(const std::string&)>& progress,
                                       const aiScene*& scene) {
    // This has to precede ReadFile, because some importers already recurse while they build the
    // scene.
    if (std::optional<std::string> problem = fileNestingProblem(input)) {
        return "cannot import " + input + ": " + *problem;
    }
    // The importer owns and deletes its progress handler.
    importer.SetProgressHandler(new ImportProgress(progress));
    // Points and lines are dropped; only triangles make a model.
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE,
                                aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    // Read first, processed after the node graph is measured: the processing steps walk it
    // by recursion, whatever format it came from.
    scene = importer.ReadFile(input, 0);
    if (scene == nullptr || scene->mRootNode == nullptr) {
        return importFailure(input, importer.GetErrorString());
    }
    if (nodeDepth(*scene->mRootNode) > kMaxNodeDepth) {
        return "cannot import " + input + ": its nodes nest more than " +
               std::to_string(kMaxNodeDepth) + " deep, deeper than the converter follows";
    }
    // Degenerate triangles become lines or points here, and sorting by primitive type then drops
    // them under the setting made above. Smooth normals are generated only for meshes that have
    // none.
    scene = importer.ApplyPostProcessing(
        aiProcess_Triangulate | aiProcess_JoinIdenticalVertices | aiProcess_GenSmoothNormals |
        aiProcess_SortByPType | aiProcess_FindDegenerates | aiProcess_ValidateDataStructure);
    // Validation can reject the scene at this stage, in which case the importer returns null and
    // the earlier pointer is no longer usable.
    if (scene == nullptr || scene->mRootNode == nullptr) {
        return importFailure(input, importer.GetErrorString());
    }
    return std::nullopt;
}

std::optional<std::string> joinMeshes(const std::string& input, const aiScene& scene, Mesh& mesh) {
    // Sized before the walk because addNodeMeshes indexes these by material without growing them.
    mesh.contents.trianglesPerMaterial.assign(scene.mNumMaterials, 0);
    mesh.contents.texcoordsPerMaterial.assign(scene.mNumMaterials, false);
    mesh.contents.vertexColoursPerMaterial.assign(scene.mNumMaterials, false);
    // Each node with the transform its parents give it, without recursion.
    std::vector<std::pair<const aiNode*, aiMatrix4x4>> stack = {{scene.mRootNode, aiMatrix4x4()}};
    while (!stack.empty()) {
        auto [node, parent] = stack.back();
        stack.pop_back();
        // The parent's transform stands on the left, so a vertex is moved by its own node first
        // and by the ancestors afterwards.
        const aiMatrix4x4 m = parent * node->mTransformation;
        addNodeMeshes(scene, *node, m, mesh);
        // Children in reverse, so that they are joined in their own order.
        for (unsigned c = node->mNumChildren; c-- > 0;)
            stack.emplace_back(node->mChildren[c], m);
    }
    if (mesh.indices.empty())
        return input + " has no triangles";
    if (const char* what = nonFinite(mesh.vertices)) {
        // By now the positions are known to be finite, so very large ones are the likelier cause
        // and get a message of their own.
        if (what[0] == 'n' && positionsTooLarge(mesh.vertices))
            return input + " has positions too large for the normals made from them to be " +
                   "finite numbers (beyond 1e18)";
        return input + " has " + what + " that are not finite numbers (NaN or infinite)";
    }
    return std::nullopt;
}

UpHabit upHabitOf(const std::string& input, const aiScene& scene) {
    const std::string ext = lowerExtension(input);
    // FBX comes first because the file can state its axis itself; the other formats are judged by
    // the extension alone.
    if (ext == ".fbx") {
        if (std::optional<UpHabit> up = fbxUp(scene))
            return *up;
        return {'Y', 1, "as FBX files mostly are"};
    }
    if (ext == ".gltf" || ext == ".glb")
        return {'Y', 1, "as glTF files are"};
    if (ext == ".dae" || ext == ".zae")
        return {'Y', 1, "as the importer turns COLLADA files"};
    if (ext == ".3ds")
        return {'Y', 1, "as the importer turns 3DS files"};
    if (ext == ".stl" || ext == ".ply")
        return {'Z', 1, std::string("as ") + (ext == ".stl" ? "STL" : "PLY") + " files mostly are"};
    if (ext == ".blend")
        return {'Z', 1, "as Blender files are"};
    // Drops the dot and uses capitals for the message: ".obj" gives "as OBJ files mostly are".
    std::string format = ext.empty() ? std::string("such") : ext.substr(1);
    std::transform(format.begin(), format.end(), format.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    return {'Y', 1, "as " + format + " files mostly are"};
}

} // namespace quillmere::tools
