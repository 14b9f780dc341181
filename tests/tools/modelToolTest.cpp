// SPDX-License-Identifier: MIT
// The quillmere-model command, run as users run it: its exit status, what it prints, and the
// files it writes, read back with the module's loader.
#include "assets/modelFormat.h"
#include "assets/modelUtil.h"
#include "support/DamagedModels.h"
#include "support/MeshFixtures.h"
#include "support/PngRead.h"
#include "support/ProgramRun.h"
#include "support/assetFixtures.h"
#include "support/memFile.h"
#include "tools/modelwriter/modelWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace quillmere;
namespace fmt = quillmere::modelformat;
namespace fs = std::filesystem;
using ModelPtr = std::unique_ptr<demoModelRec, decltype(&mdlDestroyModel)>;

using ToolRun = testsupport::ProgramRun;

// Error messages are looked for in `out` by the tests that use this, since standard error arrives
// there together with standard output; toolApart below keeps the two separate.
ToolRun tool(const std::vector<std::string>& args) {
    return testsupport::runProgram(QUILLMERE_MODEL_TOOL, args);
}

void writeText(const fs::path& path, const std::string& text) {
    fixtures::writeFile(path, fixtures::Bytes(text.begin(), text.end()));
}

// Goes through the module's own loader, so a model the tests read back is one the module takes. A
// refused file gives a null pointer, on which unique_ptr does not call the deleter; the reason can
// then be read from mdlLastError.
ModelPtr load(const fs::path& path) {
    return ModelPtr(mdlLoadModel(path.c_str()), &mdlDestroyModel);
}

// Starts inside out, so the first vertex sets both ends on every axis; without vertices it stays
// so, with lo above hi.
struct Box {
    std::array<float, 3> lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
};
Box boxOf(const demoModelRec& m) {
    Box b;
    // The positions are taken as three packed floats a vertex, so this fits no model with another
    // component count or type.
    const auto* p = reinterpret_cast<const float*>(m.positions);
    for (uint32_t v = 0; v < m.numVertices; ++v)
        for (size_t c = 0; c < 3; ++c) {
            b.lo[c] = std::min(b.lo[c], p[3 * v + c]);
            b.hi[c] = std::max(b.hi[c], p[3 * v + c]);
        }
    return b;
}
void expectBox(const demoModelRec& m, std::array<float, 3> lo, std::array<float, 3> hi) {
    Box b = boxOf(m);
    for (size_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(b.lo[c], lo[c], 1e-4) << "axis " << c;
        EXPECT_NEAR(b.hi[c], hi[c], 1e-4) << "axis " << c;
    }
}

// Each triangle adds the signed volume of the tetrahedron it makes with the origin, a . (b x c) /
// 6. On a closed mesh the parts outside cancel, leaving the enclosed volume: positive when the
// triangles wind outwards, negative when they wind inwards, so it checks the winding too. Indices
// are read as 16-bit, which the caller must know to be their type.
double signedVolume(const demoModelRec& m) {
    const auto* p = reinterpret_cast<const float*>(m.positions);
    const auto* idx = reinterpret_cast<const uint16_t*>(m.elements);
    double v = 0;
    for (uint32_t i = 0; i < m.numElements; i += 3) {
        const float *a = p + 3 * idx[i], *b = p + 3 * idx[i + 1], *c = p + 3 * idx[i + 2];
        v += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
             a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    return v / 6;
}

// A cube of side 2 with texture coordinates and normals, its quads wound outwards.
const char* kCubeObj = R"(v -1 -1 -1
v 1 -1 -1
v 1 1 -1
v -1 1 -1
v -1 -1 1
v 1 -1 1
v 1 1 1
v -1 1 1
vt 0 0
vt 1 0
vt 1 1
vt 0 1
vn 0 0 -1
vn 0 0 1
vn 0 -1 0
vn 0 1 0
vn -1 0 0
vn 1 0 0
f 1/1/1 4/4/1 3/3/1 2/2/1
f 5/1/2 6/2/2 7/3/2 8/4/2
f 1/1/3 2/2/3 6/3/3 5/4/3
f 4/1/4 8/4/4 7/3/4 3/2/4
f 1/1/5 5/2/5 8/3/5 4/4/5
f 2/1/6 3/4/6 7/3/6 6/2/6
)";

TEST(ModelConvert, CubeWithTextureCoordinatesRoundTrips) {
    fixtures::ScratchDir dir;
    writeText(dir.path() / "cube.obj", kCubeObj);
    ToolRun r =
        tool({"convert", (dir.path() / "cube.obj").string(), (dir.path() / "cube.model").string()});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("24 vertices, 12 triangles"), std::string::npos) << r.out;
    ModelPtr m = load(dir.path() / "cube.model");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->numVertices, 24u); // four corners for each face: the normals differ
    EXPECT_EQ(m->numElements, 36u);
    EXPECT_EQ(m->elementType, fmt::kGLUnsignedShort);
    expectBox(*m, {-1, -1, -1}, {1, 1, 1});
    // Side 2 gives 2 x 2 x 2 = 8; triangles turned inside out would give -8 with the same bounding
    // box.
    EXPECT_NEAR(signedVolume(*m), 8.0, 1e-4);
    const auto* t = reinterpret_cast<const float*>(m->texcoords);
    double vSum = 0;
    // Two corners of each face have v = 1, so the sum is 6 x 2 = 12; coordinates lost on the way
    // would lower it.
    for (uint32_t i = 0; i < m->numVertices; ++i)
        vSum += t[2 * i + 1];
    EXPECT_NEAR(vSum, 12.0, 1e-4);

    r = tool({"convert", "--scale", "2", "--flip-v", (dir.path() / "cube.obj").string(),
              (dir.path() / "big.model").string()});
    ASSERT_EQ(r.status, 0) << r.out;
    ModelPtr big = load(dir.path() / "big.model");
    ASSERT_NE(big, nullptr);
    expectBox(*big, {-2, -2, -2}, {2, 2, 2});
    EXPECT_NEAR(signedVolume(*big), 64.0, 1e-3);
    // Every v became 1 - v; half of the corners had v = 1, so the sum is unchanged, but each
    // corner's v moved: compare the first face-corner pairs through positions.
    const auto* p0 = reinterpret_cast<const float*>(m->positions);
    const auto* p1 = reinterpret_cast<const float*>(big->positions);
    const auto* t1 = reinterpret_cast<const float*>(big->texcoords);
    const auto* n0 = reinterpret_cast<const float*>(m->normals);
    const auto* n1 = reinterpret_cast<const float*>(big->normals);
    int matched = 0;
    // Vertices are paired by position and normal, as the two files may order them differently. A
    // position alone fits three vertices, one for each face at that corner; the normal picks out
    // one. Exact comparison works because doubling 1 or -1 loses nothing in a float.
    for (uint32_t i = 0; i < m->numVertices; ++i)
        for (uint32_t j = 0; j < big->numVertices; ++j) {
            bool same = true;
            for (int c = 0; c < 3; ++c)
                same = same && p1[3 * j + c] == 2 * p0[3 * i + c] && n1[3 * j + c] == n0[3 * i + c];
            if (same) {
                EXPECT_FLOAT_EQ(t1[2 * j], t[2 * i]);
                EXPECT_FLOAT_EQ(t1[2 * j + 1], 1 - t[2 * i + 1]);
                ++matched;
            }
        }
    // 24 means that each vertex found its partner once; a changed normal or a lost vertex would
    // lower the count without failing the checks inside the loop.
    EXPECT_EQ(matched, 24);
}

TEST(ModelConvert, GivesSmoothNormalsToAMeshWithoutThem) {
    fixtures::ScratchDir dir;
    // A square in the plane z = 0 seen counter-clockwise from +z, no normals, no UVs.
    writeText(dir.path() / "square.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n");
    ToolRun r = tool(
        {"convert", (dir.path() / "square.obj").string(), (dir.path() / "square.model").string()});
    ASSERT_EQ(r.status, 0) << r.out;
    ModelPtr m = load(dir.path() / "square.model");
    ASSERT_NE(m, nullptr);
    // The two triangles share corners 1 and 3, so four vertices serve six indices; one normal is
    // kept for each shared corner.
    EXPECT_EQ(m->numVertices, 4u);
    EXPECT_EQ(m->numElements, 6u);
    const auto* n = reinterpret_cast<const float*>(m->normals);
    for (uint32_t v = 0; v < m->numVertices; ++v) {
        // The corners run counter-clockwise seen from +z, so the normal must be (0, 0, 1);
        // reversed winding would show as -1 in the last component.
        EXPECT_NEAR(n[3 * v], 0, 1e-5);
        EXPECT_NEAR(n[3 * v + 1], 0, 1e-5);
        EXPECT_NEAR(n[3 * v + 2], 1, 1e-5);
    }
}

// Two meshes, each one triangle of the unit square's lower half: the first under a node moved
// by (10, 0, 0), the second under a child of that node scaled by 2 and moved by (0, 5, 0).
std::string twoMeshGltf() {
    // The buffer holds three positions of 12 bytes, then three 16-bit indices: 36 + 6 = 42 bytes,
    // the numbers the JSON states as literals. Change the arrays and the views must change with
    // them.
    std::vector<uint8_t> buffer;
    auto put = [&](const void* p, size_t n) {
        auto* b = static_cast<const uint8_t*>(p);
        buffer.insert(buffer.end(), b, b + n);
    };
    const float pos[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const uint16_t idx[] = {0, 1, 2};
    put(pos, sizeof pos);
    put(idx, sizeof idx);
    std::ostringstream s;
    // Both meshes read the same two accessors, so what tells their triangles apart in the joined
    // model is their nodes' transforms alone.
    s << R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],
"nodes":[{"mesh":0,"translation":[10,0,0],"children":[1]},
         {"mesh":1,"translation":[0,5,0],"scale":[2,2,2]}],
"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]},
          {"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],
"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",
              "min":[0,0,0],"max":[1,1,0]},
             {"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"}],
"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},
               {"buffer":0,"byteOffset":36,"byteLength":6}],
"buffers":[{"byteLength":42,"uri":"data:application/octet-stream;base64,)"
      << fixtures::base64(buffer) << R"("}]})";
    return s.str();
}

TEST(ModelConvert, JoinsMeshesWithTheirNodeTransforms) {
    fixtures::ScratchDir dir;
    writeText(dir.path() / "two.gltf", twoMeshGltf());
    const std::string in = (dir.path() / "two.gltf").string();
    ToolRun r = tool({"convert", in, (dir.path() / "two.model").string()});
    ASSERT_EQ(r.status, 0) << r.out;
    ModelPtr m = load(dir.path() / "two.model");
    ASSERT_NE(m, nullptr);
    // The shared triangle is copied for each node that places it. In the child, (1, 0, 0) is
    // scaled to (2, 0, 0), moved to (2, 5, 0) and then by the parent to (12, 5, 0); (0, 1, 0) ends
    // at (10, 7, 0).
    EXPECT_EQ(m->numVertices, 6u);
    EXPECT_EQ(m->numElements, 6u);
    // The child's transform applies on top of its parent's: (10..12, 5..7).
    expectBox(*m, {10, 0, 0}, {12, 7, 0});

    // The box before is 2 wide and 7 high: centred, it reaches 1 to each side in x, and the
    // height, now along z, 3.5 up and down.
    r = tool({"convert", "--center", "--y-up", in, (dir.path() / "up.model").string()});
    ASSERT_EQ(r.status, 0) << r.out;
    ModelPtr up = load(dir.path() / "up.model");
    ASSERT_NE(up, nullptr);
    // Y-up turned Z-up: y became z; centred on the origin.
    expectBox(*up, {-1, 0, -3.5f}, {1, 0, 3.5f});

    // Unlike the plain conversion above, which left the axes alone, --fit turns this Y-up glTF
    // Z-up without being told --y-up.
    r = tool({"convert", "--fit", in, (dir.path() / "fit.model").string()});
    ASSERT_EQ(r.status, 0) << r.out;
    ModelPtr fit = load(dir.path() / "fit.model");
    ASSERT_NE(fit, nullptr);
    const auto* p = reinterpret_cast<const float*>(fit->positions);
    double radius = 0;
    for (uint32_t v = 0; v < fit->numVertices; ++v)
        radius = std::max(radius, std::sqrt(double(p[3 * v]) * p[3 * v] +
                                            double(p[3 * v + 1]) * p[3 * v + 1] +
                                            double(p[3 * v + 2]) * p[3 * v + 2]));
    EXPECT_NEAR(radius, 195.0, 1e-3);
    Box b = boxOf(*fit);
    EXPECT_NEAR(b.hi[1] - b.lo[1], 0.0, 1e-4) << "the Y-up input was turned Z-up";
    // Centred, the farthest corner lies (1, 3.5) from the middle, about 3.64, so the factor is
    // about 53.6 and the height of 7 becomes about 375. Scaled about the old origin, (12, 5) at
    // distance 13 would be farthest, the factor 15 and the height 105.
    EXPECT_GT(b.hi[2] - b.lo[2], 300.0);
}

// A flat grid of w x h vertices as OBJ text.
std::string gridObj(int w, int h) {
    std::string s;
    s.reserve(size_t(w) * size_t(h) * 40);
    char line[96];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::snprintf(line, sizeof line, "v %d %d 0\n", x, y);
            s += line;
        }
    for (int y = 0; y + 1 < h; ++y)
        for (int x = 0; x + 1 < w; ++x) {
            // OBJ counts vertices from 1. In a grid 3 wide, the first cell has a = 1, b = 2, c = 5
            // and d = 4: a and b on one row, d and c on the next. Both triangles turn
            // counter-clockwise seen from +z.
            int a = y * w + x + 1, b = a + 1, c = a + w + 1, d = a + w;
            std::snprintf(line, sizeof line, "f %d %d %d\nf %d %d %d\n", a, b, c, a, c, d);
            s += line;
        }
    return s;
}

TEST(ModelConvert, RefusesMoreThan65534VerticesUnlessSimplified) {
    fixtures::ScratchDir dir;
    // The grid has 279 x 249 cells of two triangles, 138,942 altogether, the number the message
    // further down must give.
    writeText(dir.path() / "grid.obj", gridObj(280, 250)); // 70,000 vertices
    const std::string in = (dir.path() / "grid.obj").string();
    const fs::path out = dir.path() / "grid.model";
    ToolRun r = tool({"convert", in, out.string()});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("70000 vertices"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("65534"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(out));

    r = tool({"convert", "--simplify", in, out.string()});
    ASSERT_EQ(r.status, 0) << r.out;
    ModelPtr m = load(out);
    ASSERT_NE(m, nullptr);
    EXPECT_LE(m->numVertices, 65534u);
    EXPECT_GT(m->numElements, 0u);
    expectBox(*m, {0, 0, 0}, {279, 249, 0}); // the outline stays
    // The numbers in the message are compared with those of the file as loaded, so the tool has to
    // report what it wrote and not what it aimed for.
    EXPECT_NE(r.out.find("simplified: from 70000 vertices and 138942 triangles to " +
                         std::to_string(m->numVertices) + " vertices and " +
                         std::to_string(m->numElements / 3) + " triangles"),
              std::string::npos)
        << r.out;
}

TEST(ModelConvert, BadInputsGiveOneMessageAndNoFile) {
    fixtures::ScratchDir dir;
    const fs::path d = dir.path();
    writeText(d / "cube.obj", kCubeObj);
    writeText(d / "noise.xyz", "this is no mesh format at all\n\x01\x02\x03");
    // Line elements make no triangle. This input gets past the import and fails on a later check
    // than noise.xyz, as the two messages expected below show.
    writeText(d / "lines.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2\nl 2 3\n");
    fs::create_directory(d / "folder");
    struct Case {
        const char* name;
        std::string input, output, expect;
    };
    const Case cases[] = {
        {"missing input", (d / "none.obj").string(), (d / "a.model").string(), "cannot read"},
        {"input is a folder", (d / "folder").string(), (d / "a.model").string(),
         "not a regular file"},
        {"unknown format", (d / "noise.xyz").string(), (d / "a.model").string(), "cannot import"},
        {"no triangles", (d / "lines.obj").string(), (d / "a.model").string(), "no triangles"},
        {"output folder missing", (d / "cube.obj").string(), (d / "no" / "a.model").string(),
         "cannot write"},
        {"output is a folder", (d / "cube.obj").string(), (d / "folder").string(), "cannot write"},
    };
    // The first four cases share a.model as output, so a file left by one would also fail those
    // after it. One line feed in what was printed means one message and nothing beside it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun r = tool({"convert", c.input, c.output});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        EXPECT_FALSE(fs::exists(d / "a.model"));
        EXPECT_TRUE(fs::is_empty(d / "folder")) << "nothing left behind";
    }
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(d)) {
        (void)e;
        ++files;
    }
    // cube.obj, noise.xyz, lines.obj and the folder itself: the four things the test made.
    EXPECT_EQ(files, 4u) << "no temporary file left beside the outputs";

    if (geteuid() != 0) { // root reads every file
        // Written after the count above, which it would upset. The permissions go once the text is
        // in, since the test could not write the file without them.
        writeText(d / "locked.obj", kCubeObj);
        fs::permissions(d / "locked.obj", fs::perms::none);
        ToolRun r = tool({"convert", (d / "locked.obj").string(), (d / "a.model").string()});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.out.find("cannot read"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(d / "a.model"));
    }
}

// The model would replace the mesh it is made from: refused, whatever name the output has for
// the input, and the mesh stays as it was.
TEST(ModelConvert, RefusesToWriteOverItsInput) {
    fixtures::ScratchDir dir;
    const fs::path d = dir.path();
    writeText(d / "mesh.obj", kCubeObj);
    fs::create_symlink(d / "mesh.obj", d / "symlink.obj");
    fs::create_hard_link(d / "mesh.obj", d / "hardlink.obj");
    const fixtures::Bytes mesh = fixtures::readFile(d / "mesh.obj");
    const std::string input = (d / "mesh.obj").string();
    // The second name differs in spelling, the third leads to the mesh through a link, and the
    // hard link is a separate name for the same file that no resolving of paths would reveal: a
    // comparison of names is not enough to refuse all four.
    for (const std::string& output :
         {input, (d / "." / "mesh.obj").string(), (d / "symlink.obj").string(),
          (d / "hardlink.obj").string()}) {
        ToolRun r = tool({"convert", input, output});
        EXPECT_NE(r.status, 0) << output;
        EXPECT_NE(r.out.find("the mesh being converted"), std::string::npos) << r.out;
        EXPECT_EQ(fixtures::readFile(d / "mesh.obj"), mesh) << output;
        // Writing a new file and renaming it over the link would leave the mesh's bytes alone but
        // put a regular file in the link's place.
        EXPECT_TRUE(fs::is_symlink(d / "symlink.obj"));
    }
    ToolRun r = tool({"convert", (d / "symlink.obj").string(), input});
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_EQ(fixtures::readFile(d / "mesh.obj"), mesh);
}

// A model of NaN or infinite vertices draws nothing sensible: such inputs and scales are
// refused, and no file is written. A negative scale mirrors the mesh and stays allowed.
TEST(ModelConvert, RefusesNonFiniteVerticesAndScales) {
    fixtures::ScratchDir dir;
    const fs::path d = dir.path();
    const std::string triangle = "v 0 0 0\nv 10 0 0\nv 0 10 0\n";
    writeText(d / "good.obj", triangle + "f 1 2 3\n");
    writeText(d / "nan.obj", "v nan 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    // 1e39 is beyond the largest 32-bit float, about 3.4e38, and becomes infinite. 1e38 below
    // still fits, but the products of two such edges in a normal do not.
    writeText(d / "huge.obj", "v 1e39 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    writeText(d / "large.obj", "v 1e38 0 0\nv 0 1e38 0\nv 0 0 1e38\nf 1 2 3\n");
    writeText(d / "normal.obj", triangle + "vn nan 0 1\nf 1//1 2//1 3//1\n");
    struct Case {
        std::string input;
        std::vector<std::string> options;
        const char* expect;
    };
    // 1e309 is past the largest double as well, about 1.8e308. A scale of 1e38 is finite by
    // itself, yet 10 x 1e38 = 1e39 does not fit a position; -0 compares equal to 0.
    const Case cases[] = {
        {"good.obj", {"--scale", "0"}, "--scale must be a finite number other than 0"},
        {"good.obj", {"--scale", "-0"}, "--scale must be a finite number"},
        {"good.obj", {"--scale", "nan"}, "--scale must be a finite number"},
        {"good.obj", {"--scale", "inf"}, "--scale must be a finite number"},
        {"good.obj", {"--scale", "1e309"}, "--scale must be a finite number"},
        {"good.obj", {"--scale", "1e38"}, "do not fit 32-bit floats once scaled"},
        {"nan.obj", {}, "has positions that are not finite numbers"},
        {"huge.obj", {}, "has positions that are not finite numbers"},
        // Finite, but the normals made from them are not: the positions are to blame.
        {"large.obj", {}, "has positions too large for the normals made from them"},
        {"normal.obj", {}, "has normals that are not finite numbers"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"convert"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back((d / c.input).string());
        args.push_back((d / "out.model").string());
        ToolRun r = tool(args);
        EXPECT_NE(r.status, 0) << c.input << " " << r.out;
        EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(d / "out.model")) << c.input;
    }
    // The 10 along x and y become -20, which puts the triangle on the other side of the origin;
    // the argument -2 is read as the scale's value, not as an option.
    ToolRun r =
        tool({"convert", "--scale", "-2", (d / "good.obj").string(), (d / "out.model").string()});
    ASSERT_EQ(r.status, 0) << r.out;
    ModelPtr m = load(d / "out.model");
    ASSERT_NE(m, nullptr);
    expectBox(*m, {-20, -20, 0}, {0, 0, 0});
}

// ---- the texture a conversion writes beside the model

// A cube in material "skin" (texture coordinates inside 0 to 1) whose MTL names `reference`.
fs::path writeCube(const fs::path& folder, const std::string& reference) {
    // The reference goes into the MTL as it stands, backslashes and absolute paths included. The
    // image itself is not written here: whether it exists, and where, is for the caller to settle.
    // Texture coordinates of 0.2 to 0.8 need no repeat of the image.
    fs::create_directories(folder);
    writeText(folder / "m.mtl", "newmtl skin\nmap_Kd " + reference + "\n");
    writeText(folder / "m.obj", fixtures::cubeObj("m.mtl", 0.2, 0.8));
    return folder / "m.obj";
}

fixtures::Bytes greenPng(int width = 8, int height = 8) {
    return fixtures::pngRgb(fixtures::halvesRgb(width, height, {0, 255, 0}, {0, 255, 0}), width,
                            height);
}

// Keeps standard output and standard error apart, for tests that tell the report in `out` from the
// warnings and errors in `err`. `workDir` is for runs that name their files without a folder.
ToolRun toolApart(const std::vector<std::string>& args, const fs::path& workDir = {}) {
    testsupport::RunOptions options;
    options.mergeErrors = false;
    options.workDir = workDir;
    return testsupport::runProgram(QUILLMERE_MODEL_TOOL, args, options);
}

// Meshes name their textures as the machine they were made on had them; the image is taken
// from where it lies near the mesh, and the tool says which it took, warning when it lies
// outside the mesh's folder.
TEST(ModelConvert, FindsTexturesWhereUsersFilesPutThem) {
    // `place` puts the image somewhere in the scratch folder and returns the text the MTL will
    // name it by; `taken` is where the tool must then report finding it, and `outside` whether it
    // must warn.
    struct Case {
        const char* name;
        std::function<std::string(const fs::path&)> place; // writes the image; the reference
        const char* taken;                                 // from the scratch folder
        bool outside;
    };
    const Case cases[] = {
        {"a path from the mesh's folder",
         [](const fs::path& d) {
             fs::create_directories(d / "mesh" / "maps");
             fixtures::writeFile(d / "mesh" / "maps" / "skin.png", greenPng());
             return std::string("maps/skin.png");
         },
         "mesh/maps/skin.png", false},
        {"an absolute path elsewhere",
         [](const fs::path& d) {
             // The path leads straight to the image, but the folder is not under mesh, so the
             // warning is due although the reference was exact.
             fs::create_directories(d / "elsewhere");
             fixtures::writeFile(d / "elsewhere" / "skin.png", greenPng());
             return (d / "elsewhere" / "skin.png").string();
         },
         "elsewhere/skin.png", true},
        {"a Windows path, the name in other letters",
         [](const fs::path& d) {
             // The drive and folders lead nowhere here; what is left is the last part after the
             // backslashes, and Skin.PNG has to match skin.png without regard to case.
             fixtures::writeFile(d / "mesh" / "skin.png", greenPng());
             return std::string("D:\\work\\art\\Skin.PNG");
         },
         "mesh/skin.png", false},
        {"another machine's path, the image in a subfolder",
         [](const fs::path& d) {
             fs::create_directories(d / "mesh" / "textures" / "deep");
             fixtures::writeFile(d / "mesh" / "textures" / "deep" / "skin.png", greenPng());
             return std::string("/home/artist/project/skin.png");
         },
         "mesh/textures/deep/skin.png", false},
        {"a folder beside the mesh's",
         [](const fs::path& d) {
             // The reference is a bare name and mesh holds no such image, so the search goes on to
             // the folders beside mesh, where the warning applies.
             fs::create_directories(d / "images");
             fixtures::writeFile(d / "images" / "skin.png", greenPng());
             return std::string("skin.png");
         },
         "images/skin.png", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::ScratchDir dir;
        fs::create_directories(dir.path() / "mesh");
        const fs::path mesh = writeCube(dir.path() / "mesh", c.place(dir.path()));
        ToolRun r = toolApart({"convert", mesh.string(), (dir.path() / "m.model").string()});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("from " + (dir.path() / c.taken).string() +
                             ", the diffuse texture of material 'skin'"),
                  std::string::npos)
            << r.out;
        // Compares two truths, so the check works both ways: the warning must come for an outside
        // image and must be absent for one within the mesh's folder.
        EXPECT_EQ(r.err.find("outside the mesh's folder") != std::string::npos, c.outside) << r.err;
    }
}

// A texture that cannot be taken is named with the reason; the material shows its colour.
TEST(ModelConvert, SaysWhyATextureCannotBeTaken) {
    struct Case {
        const char* reference;
        const char* expect;
    };
    // /dev/zero exists and opens but has no end, so reading it whole would not finish; it has to
    // be turned away by its kind. missing.png gets the list of places searched, with . for the
    // mesh's folder since the mesh is named without one.
    const Case cases[] = {
        {"/dev/zero",
         "warning: cannot read /dev/zero, the diffuse texture of material 'skin': not a regular "
         "file; it shows its colour instead"},
        {"missing.png",
         "warning: cannot find missing.png in ., its subfolders or its parent's subfolders (the "
         "diffuse texture of material 'skin'): it shows its colour instead"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference);
        fixtures::ScratchDir dir;
        writeCube(dir.path() / "mesh", c.reference);
        // Run in the mesh's folder, the mesh named without one.
        ToolRun r = toolApart({"convert", "m.obj", "m.model"}, dir.path() / "mesh");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err;
        // The MTL of writeCube has no Kd line, so this is the grey given to a material that states
        // no colour.
        EXPECT_NE(r.out.find(": the colour #999999 of material 'skin'"), std::string::npos)
            << r.out;
    }
}

// A reconversion replaces the texture an earlier one wrote, or removes it when the model gets
// none; an image the tool did not write is never replaced, nor is the mesh's own image.
TEST(ModelConvert, ReplacesOrRemovesItsOwnTextureAndNoOtherImage) {
    fixtures::ScratchDir dir;
    const fs::path d = dir.path();
    const fs::path mesh = writeCube(d, "skin.png");
    fixtures::writeFile(d / "skin.png", greenPng());
    const std::string model = (d / "out.model").string();
    // The texture takes the model's name with .png for an extension, so out.model goes with
    // out.png.
    const fs::path texture = d / "out.png";

    ToolRun r = toolApart({"convert", mesh.string(), model});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(texture));
    // Nothing changed in between: the tool has to recognise out.png as its own work from the first
    // run before it may replace it.
    r = toolApart({"convert", mesh.string(), model});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("replaced " + texture.string() +
                         ", the texture an earlier conversion "
                         "wrote"),
              std::string::npos)
        << r.out;
    // A model without a texture must not keep the old one beside it, as the host paints a model
    // with the .png of its name when no --texture is given.
    r = toolApart({"convert", "--no-texture", mesh.string(), model});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("removed " + texture.string()), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(texture));

    // An image of the user's own at the texture's name.
    const fixtures::Bytes own = greenPng(4, 4);
    fixtures::writeFile(texture, own);
    // Removed so that the check after the refusal shows whether this run wrote a model, not
    // whether an earlier one did.
    fs::remove(model);
    r = toolApart({"convert", mesh.string(), model});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.err.find("will not replace " + texture.string() + ": quillmere-model did not write it"),
        std::string::npos)
        << r.err;
    EXPECT_EQ(fixtures::readFile(texture), own);
    EXPECT_FALSE(fs::exists(model)) << "the model and its texture come together or not at all";
    // Without a texture to write there is nothing in conflict, so the same image no longer stops
    // the conversion; it is left alone and mentioned on standard error.
    r = toolApart({"convert", "--no-texture", mesh.string(), model});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(texture.string() + " stays as it is (quillmere-model did not write it)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(fixtures::readFile(texture), own);

    // The mesh's own image at the texture's name: taken as it is when the model can show it so
    // (8 x 8, coordinates within it), never written over when a new texture is needed.
    const fixtures::Bytes skin = fixtures::readFile(d / "skin.png");
    // The model's name makes skin.png the texture's name, which is the very image the MTL names.
    r = toolApart({"convert", mesh.string(), (d / "skin.model").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("is beside the model already"), std::string::npos) << r.out;
    EXPECT_EQ(fixtures::readFile(d / "skin.png"), skin);
    // v from 0.2 to 1.8 needs the image twice over in height, so skin.png cannot serve as it is.
    // The new texture would have to take its name, and the conversion is refused to keep the
    // image.
    writeText(d / "wide.obj", fixtures::cubeObj("m.mtl", 0.2, 1.8));
    r = toolApart({"convert", (d / "wide.obj").string(), (d / "skin.model").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("will not write " + (d / "skin.png").string() +
                         ": it is an image the mesh uses"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(fixtures::readFile(d / "skin.png"), skin);

    // A model named .png would be its own texture, with or without one.
    for (const char* flag : {"--fit", "--no-texture"}) {
        // The texture's name is the model's with the extension .png, which for x.png is the
        // model's own. --no-texture is refused alike, and --fit stands for a run that would write
        // a texture.
        r = toolApart({"convert", flag, mesh.string(), (d / "x.png").string()});
        EXPECT_EQ(r.status, 1) << flag;
        EXPECT_NE(r.err.find("the model's texture would be written under the same name"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(fs::exists(d / "x.png"));
    }
}

// The texture has power-of-two sides of at most 2048, which every GL ES 2.0 device mipmaps; each
// side of a lone image is fitted alone, so a long image keeps its short side's detail.
TEST(ModelConvert, WritesTexturesOfPowerOfTwoSides) {
    struct Case {
        int width, height;
        std::uint32_t written[2];
    };
    // 12 lies midway between 8 and 16 and goes up; 20 goes down to 16. 3000 is cut to the limit of
    // 2048, while 10 goes to 8 and 100 to 128 regardless of the long side. 8 x 8 fits and is left
    // alone.
    for (const Case& c : {Case{12, 20, {16, 16}}, Case{3000, 10, {2048, 8}},
                          Case{3000, 100, {2048, 128}}, Case{8, 8, {8, 8}}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        fixtures::ScratchDir dir;
        const fs::path mesh = writeCube(dir.path(), "skin.png");
        fixtures::writeFile(dir.path() / "skin.png", greenPng(c.width, c.height));
        ToolRun r = toolApart({"convert", mesh.string(), (dir.path() / "out.model").string()});
        ASSERT_EQ(r.status, 0) << r.err;
        const testsupport::RgbaImage written = testsupport::readPng(dir.path() / "out.png");
        EXPECT_EQ(written.width, c.written[0]);
        EXPECT_EQ(written.height, c.written[1]);
        // Comparing widths is enough: in each case that is resampled the width changes, and 8 x 8
        // has no resampling to report.
        if (c.written[0] != std::uint32_t(c.width)) {
            EXPECT_NE(r.out.find("its " + std::to_string(c.width) + " x " +
                                 std::to_string(c.height) + " resampled"),
                      std::string::npos)
                << r.out;
        }
    }
}

// A mirrored repeat is baked as GL would sample it: every other copy of the image turned over.
TEST(ModelConvert, BakesMirroredRepeats) {
    fixtures::ScratchDir dir;
    // One row: red, green, blue, white.
    const fixtures::Bytes row = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    const std::string image =
        R"({"uri":"data:image/png;base64,)" + fixtures::base64(fixtures::pngRgb(row, 4, 1)) + "\"}";
    // Mirrored across (33648), clamped up and down (33071); u from 0 to 2.
    const std::string mesh = dir.file(
        "m.gltf", fixtures::text(fixtures::gltfWithDataUris(fixtures::cubeGltf(
                      image, {}, {0.0f, 0.0f, 2.0f, 1.0f}, R"({"wrapS":33648,"wrapT":33071})"))));
    ToolRun r = toolApart({"convert", mesh, (dir.path() / "m.model").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("repeated 2 x 1 mirrored"), std::string::npos) << r.out;
    const testsupport::RgbaImage written = testsupport::readPng(dir.path() / "m.png");
    // u from 0 to 2 takes two copies of 4 texels, 8 across; v stays within 0 to 1, so one row is
    // enough. The sides are asserted before the loop reads texels by position.
    ASSERT_EQ(written.width, 8u);
    ASSERT_EQ(written.height, 1u);
    // The first copy runs 0 to 3, the second back from 3 to 0. A plain repeat would give 0 1 2 3
    // again, and as the four colours differ the loop would see it.
    const int expected[8] = {0, 1, 2, 3, 3, 2, 1, 0}; // texels of `row`
    for (std::uint32_t x = 0; x < 8; ++x)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(written.at(x, 0)[c], row[std::size_t(expected[x] * 3 + c)])
                << "texel " << x << " channel " << c;
}

// Materials that look alike share one cell, and each is named once, whatever number of the
// scene's materials carry its name.
TEST(ModelConvert, NamesEachMaterialOnce) {
    fixtures::ScratchDir dir;
    std::ostringstream obj;
    obj << "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n";
    // Naming paint, lacquer and paint again splits the triangles into three groups. Paint and
    // lacquer have the same Kd, so they form one look: two triangles of paint, one of lacquer.
    // Trim is the second look and has the fourth triangle.
    for (const char* m : {"paint", "lacquer", "paint"})
        obj << "usemtl " << m << "\nf 1 2 3\n";
    obj << "usemtl trim\nf 2 4 3\n";
    writeText(dir.path() / "m.mtl", "newmtl paint\nKd 1 0 0\nnewmtl lacquer\nKd 1 0 0\n"
                                    "newmtl trim\nKd 0 0 1\n");
    writeText(dir.path() / "m.obj", obj.str());
    ToolRun r =
        toolApart({"convert", (dir.path() / "m.obj").string(), (dir.path() / "m.model").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("the looks of 2 materials in one atlas"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the colour #FF0000 of materials 'paint' (2 of 4 triangles), 'lacquer' "
                         "(1 of 4 triangles)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("the colour #0000FF of material 'trim' (1 of 4 triangles)"),
              std::string::npos)
        << r.out;
    std::size_t paint = 0;
    // The quotes are part of what is searched for, and each search starts one past the last hit,
    // so the loop counts the times the report names the material.
    for (std::size_t at = r.out.find("'paint'"); at != std::string::npos;
         at = r.out.find("'paint'", at + 1))
        ++paint;
    EXPECT_EQ(paint, 1u) << r.out;
}

// A file nested deeper than the converter follows is refused in one message before assimp,
// which walks nesting by recursion, reads it; a glTF of nodes 20,000 deep overflowed its stack.
TEST(ModelConvert, RefusesFilesNestedDeeperThanItFollows) {
    fixtures::ScratchDir dir;
    for (const fixtures::DeepFile& file : fixtures::kDeepFiles) {
        SCOPED_TRACE(file.name);
        const fs::path mesh = fixtures::writeDeepFile(dir.path(), file, 20000);
        ToolRun r = toolApart({"convert", mesh.string(), (dir.path() / "deep.model").string()});
        // A stack overflow would end the tool by a signal, so the signal goes into the message;
        // status 1 means it ended by its own refusal.
        EXPECT_EQ(r.status, 1) << "signal " << r.signal << "\n" << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_EQ(r.err.rfind("quillmere-model: cannot import " + mesh.string() + ": its ", 0), 0u)
            << r.err;
        // A node that is its own descendant has no depth to state, so the cycle gets words of its
        // own.
        EXPECT_NE(r.err.find(file.kind == fixtures::Deep::GltfCycle ? "is its own descendant"
                                                                    : " nest more than "),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(dir.path() / "deep.model"));
    }
    // As deep as the converter follows, and one node more.
    const fixtures::DeepFile nodes = fixtures::kDeepFiles[0];
    // The limit is inclusive: 256 passes and 257 is refused. The first entry of kDeepFiles must be
    // the one of nested nodes, as the message expected below speaks of nodes.
    ToolRun r = toolApart({"convert", fixtures::writeDeepFile(dir.path(), nodes, 256).string(),
                           (dir.path() / "deep.model").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    r = toolApart({"convert", fixtures::writeDeepFile(dir.path(), nodes, 257).string(),
                   (dir.path() / "deep.model").string()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("its nodes nest more than 256 deep"), std::string::npos) << r.err;
}

// `validate` says of each damaged file what the module's loader says, in one run over all of
// them.
TEST(ModelCheck, NamesTheCheckThatRefusesEachMalformedFile) {
    fixtures::ScratchDir dir;
    const std::vector<fixtures::DamagedModel>& cases = fixtures::damagedModels();
    std::vector<std::string> args = {"validate"};
    for (size_t i = 0; i < cases.size(); ++i)
        args.push_back(dir.file("bad" + std::to_string(i) + ".model", cases[i].damaged().bytes));
    ToolRun r = tool(args);
    EXPECT_EQ(r.status, 1);
    // One line a file in the order given, the file of cases[i] being args[i + 1]. If a line is
    // missing, getline leaves the string empty and the comparison fails under that case's name;
    // in_avail at the end catches lines too many.
    std::istringstream lines(r.out);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, args[i + 1] + ": refused by " + cases[i].refusal);
    }
    EXPECT_EQ(lines.rdbuf()->in_avail(), 0) << r.out;
}

// `info` lists the header, the table and the block headers as far as the loader read them
// before it refused the file, and then its reason.
TEST(ModelCheck, InfoListsWhatTheLoaderReadBeforeItsRefusal) {
    // `shown` must appear in the output and `hidden` must not: together they mark how far the
    // loader got before it refused.
    struct Case {
        const char* damage; // a case of the table of damaged files
        std::vector<std::string> shown, hidden;
    };
    // The first case stops before the magic is whole, so just the size shows; later ones reach the
    // magic and version, then the table of contents, then the block headers. Totals such as the
    // vertices and the bounding box stay out of the last case, although its texcoord header is
    // listed in full.
    const Case cases[] = {
        {"39 header bytes", {" (39 bytes)\n"}, {"magic:", "blockHeaderSize"}},
        {"magic byte 0",
         {"magic: \"tolvaOpenGLDemoModelZEPHYR01\"\nversion: 0.1\n"},
         {"blockHeaderSize"}},
        {"magic cut short by a NUL", {"magic: \"TolvaOpenGLDemoModel\"\n"}, {"blockHeaderSize"}},
        {"59 bytes: table of contents cut", {"version: 0.1\n"}, {"blockHeaderSize"}},
        {"blockHeaderSize 21",
         {"table of contents: blockHeaderSize 21\n",
          "  element           60  (header past the end of the file)\n",
          "  normal           664  (header past the end of the file)\n"},
         {"GL_FLOAT"}},
        // Every block header in the file is listed, those behind the one that refuses it too.
        {"position header cut by the end",
         {"  element           60  GL_UNSIGNED_SHORT           -         72        144\n"
          "  position         905  (header past the end of the file)\n"
          "  texcoord         484  GL_FLOAT                    2         20        160\n"
          "  normal           664  GL_FLOAT                    3         20        240\n"},
         {"vertices:"}},
        {"texcoord itemCount numVertices + 1",
         {"  texcoord         484  GL_FLOAT                    2         21        160\n"},
         {"vertices:", "triangles:", "bounding box:", "accepts"}},
    };
    fixtures::ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        const auto& table = fixtures::damagedModels();
        auto damaged = std::find_if(table.begin(), table.end(),
                                    [&](const auto& d) { return std::string(d.name) == c.damage; });
        // The damage is looked up by its name, so a case renamed in the shared table stops here
        // instead of being passed over.
        ASSERT_NE(damaged, table.end());
        const std::string path = dir.file("bad.model", damaged->damaged().bytes);
        ToolRun r = tool({"info", path});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out.rfind("file: " + path + " (", 0), 0u) << r.out;
        const std::string verdict = "loader: refuses the file: " + std::string(damaged->refusal);
        // Takes as many characters from the end as the verdict and its line feed have, so the
        // refusal must be the last line printed.
        EXPECT_EQ(r.out.substr(r.out.size() - verdict.size() - 1), verdict + "\n") << r.out;
        for (const std::string& s : c.shown)
            EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
        for (const std::string& s : c.hidden)
            EXPECT_EQ(r.out.find(s), std::string::npos) << s << "\n" << r.out;
    }
}

TEST(ModelCheck, InfoAndValidateReportOnFiles) {
    fixtures::ScratchDir dir;
    fixtures::OwnedModel grid = fixtures::gridModel(20, fmt::kGLUnsignedShort);
    demoModelRec rec = grid.record();
    EncodedModel good = encodeModel(rec);
    std::string goodPath = dir.file("good.model", good.bytes);
    EncodedModel bad = good;
    // One field is overwritten in a copy of the good file: 21 texture coordinates against 20
    // positions. The rest stays as it was, so this mismatch is what gets refused.
    storeU32(bad.bytes, fixtures::field(bad, fmt::Block::Texcoord, fixtures::kItemCount), 21);
    std::string badPath = dir.file("bad.model", bad.bytes);

    ToolRun r = tool({"info", goodPath});
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char* want :
         {"magic: \"TolvaOpenGLDemoModelZEPHYR01\"", "version: 0.1", "blockHeaderSize 20",
          "GL_UNSIGNED_SHORT", "GL_FLOAT", "vertices: 20",
          "bounding box: (0, -2, 0) to (3, 0.75, 4)", "loader: accepts the file"})
        EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;

    r = tool({"info", badPath});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("loader: refuses the file: texcoord item count: texcoord block has "
                         "21 items, position block has 20"),
              std::string::npos)
        << r.out;

    // A file the loader cannot open, in the same words as the tool's.
    EXPECT_EQ(load(dir.path() / "none.model"), nullptr);
    EXPECT_STREQ(mdlLastError(), "open: cannot open: No such file or directory");
    EXPECT_EQ(load(dir.path()), nullptr);
    EXPECT_STREQ(mdlLastError(), "open: not a regular file");
    EXPECT_EQ(mdlLoadModel(nullptr), nullptr);
    EXPECT_STREQ(mdlLastError(), "open: no file was named (the path is NULL)");

    r = tool({"validate", goodPath, goodPath});
    EXPECT_EQ(r.status, 0) << r.out;
    r = tool({"validate", goodPath, badPath, (dir.path() / "none.model").string()});
    EXPECT_NE(r.status, 0);
    // The whole output is compared: one line a file, in the order of the arguments, and the
    // refused file in the middle does not keep the missing one after it from being reported.
    EXPECT_EQ(r.out, goodPath + ": ok (20 vertices, " + std::to_string(rec.numElements / 3) +
                         " triangles)\n" + badPath +
                         ": refused by texcoord item count: texcoord block has 21 items, "
                         "position block has 20\n" +
                         (dir.path() / "none.model").string() +
                         ": refused by open: cannot open: No such file or directory\n");
}

// Files the loader accepts, since it takes counts and types as they stand, but GL cannot draw:
// `validate` and `info` say so and why, and fail.
TEST(ModelCheck, SaysWhenGlCannotDrawWhatLoads) {
    fixtures::ScratchDir dir;
    // `change` is applied to a fresh valid grid of 20 vertices, so the cases do not build on one
    // another.
    struct Case {
        const char* name;
        std::function<void(fixtures::OwnedModel&)> change;
        const char* problem;
    };
    const Case cases[] = {
        {"positions of 0 components", [](fixtures::OwnedModel& m) { m.positionSize = 0; },
         "the positions have no components or more than 4 per vertex"},
        {"positions of 5 components",
         [](fixtures::OwnedModel& m) {
             m.positionSize = 5;
             m.positions.resize(20 * 5 * 4);
         },
         "the positions have no components or more than 4 per vertex"},
        {"texture coordinates of an unknown type",
         [](fixtures::OwnedModel& m) { m.texcoordType = 0x1234; },
         "the texture coordinates are of a component type GL ES 2.0 does not take"},
        // Six bytes that claimed 1,431,655,765 triangles.
        {"2^32 - 1 indices of an unknown type in 6 bytes",
         [](fixtures::OwnedModel& m) {
             m.elementType = 0x1234;
             m.elements.resize(6);
             // The loader takes this count beside six bytes of an unknown type, so the count alone
             // says nothing about how many triangles there are; the type has to be looked at
             // first.
             m.numElements = 0xFFFFFFFF;
         },
         "the indices are of a type GL ES 2.0 does not draw with"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::OwnedModel grid = fixtures::gridModel(20, fmt::kGLUnsignedShort);
        c.change(grid);
        demoModelRec rec = grid.record();
        std::string path = dir.file("undrawable.model", encodeModel(rec).bytes);
        // Asserted first: were the file refused by the loader, the run below would print another
        // message and the case would say nothing about drawing.
        ASSERT_NE(load(path), nullptr) << "the loader accepts it";
        ToolRun r = tool({"validate", path});
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.out.rfind(path + ": loads, but cannot be drawn: " + c.problem, 0), 0u) << r.out;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        r = tool({"info", path});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(
            r.out.find("loader: accepts the file\nGL: cannot draw it: " + std::string(c.problem)),
            std::string::npos)
            << r.out;
    }
}

// A FIFO's open() waits for a writer; `validate` and `info` refuse it without waiting.
TEST(ModelCheck, RefusesFifosWithoutWaiting) {
    fixtures::ScratchDir dir;
    const std::string fifo = (dir.path() / "demon.model").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const char* sub : {"validate", "info"}) {
        ToolRun r = tool({sub, fifo});
        EXPECT_NE(r.status, 0) << sub;
        EXPECT_NE(r.out.find("not a regular file"), std::string::npos) << r.out;
    }
}

TEST(ModelTool, EverySubcommandHasHelp) {
    for (const char* sub : {"info", "validate", "convert", "make-demon"}) {
        ToolRun r = tool({sub, "--help"});
        EXPECT_EQ(r.status, 0) << sub;
        EXPECT_NE(r.out.find("Usage"), std::string::npos) << r.out;
    }
    EXPECT_NE(tool({}).status, 0);
}

// A command line the tool refuses gets exit status 2 and one line on stderr naming the tool,
// as the host does; a mistyped command is answered with the nearest one.
TEST(ModelTool, RefusesBadCommandLinesAsTheHostDoes) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // convrt and valdiate are near misses, make-demo lacks a letter and conv is the start of a
    // command, so each gets a suggestion; frobnicate resembles none, and the commands are listed
    // instead.
    const Case cases[] = {
        {{}, "a command is needed: info, validate, convert, make-demon"},
        {{"convrt", "mesh.obj", "mesh.model"},
         "'convrt' is not a command; did you mean 'convert'?"},
        {{"valdiate", "a.model"}, "'valdiate' is not a command; did you mean 'validate'?"},
        {{"make-demo", "dir"}, "did you mean 'make-demon'?"},
        {{"conv"}, "did you mean 'convert'?"},
        {{"frobnicate"},
         "'frobnicate' is not a command; the commands are info, validate, convert, make-demon"},
        {{"--bogus"}, "unknown option --bogus"},
        {{"info"}, "FILE is required (see quillmere-model info --help)"},
        {{"info", "a.model", "b.model"}, "not expected: b.model"},
        {{"convert", "--scale", "big", "a.obj", "b.model"}, "--scale"},
        {{"convert", "--y-up", "--z-up", "a.obj", "b.model"}, "excludes"},
    };
    for (const Case& c : cases) {
        std::string words;
        for (const std::string& a : c.args)
            words += " " + a;
        SCOPED_TRACE(words);
        ToolRun r = toolApart(c.args);
        // 2 sets a command line that cannot be understood apart from 1, the status of a conversion
        // or check that failed. Nothing goes to standard output, so a script reading it gets no
        // stray text.
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_EQ(r.err.rfind("quillmere-model: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// Help wins over every other argument, names the program as users type it, and fits the
// terminal (80 columns when there is none); --version prints the version.
TEST(ModelTool, HelpFitsAndNamesTheProgramAndVersionPrints) {
    struct Case {
        std::vector<std::string> args;
        const char* usage;
    };
    // --bogus and the surplus file name would be errors with status 2 by themselves; beside --help
    // they must not be.
    const Case cases[] = {
        {{"--help"}, "Usage: quillmere-model [OPTIONS] SUBCOMMAND"},
        {{"convert", "--bogus", "--help"}, "Usage: quillmere-model convert [OPTIONS] INPUT OUTPUT"},
        {{"info", "--help", "a", "b"}, "Usage: quillmere-model info [OPTIONS] FILE"},
    };
    for (const Case& c : cases) {
        ToolRun r = toolApart(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.usage), std::string::npos) << r.out;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);)
            EXPECT_LE(line.size(), 80u) << line;
    }
    // One terminal is narrower than the 80 columns assumed without one, the other wider, so a
    // fixed width of 80 fails both: it is too wide for 60 and falls short of the more than 112
    // wanted at 132.
    for (const unsigned short columns : {std::uint16_t{60}, std::uint16_t{132}}) {
        ToolRun r =
            testsupport::runOnTerminal(QUILLMERE_MODEL_TOOL, {"convert", "--help"}, columns);
        EXPECT_EQ(r.status, 0);
        std::size_t widest = 0;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);)
            widest = std::max(widest, line.size());
        EXPECT_LE(widest, columns) << r.out;
        EXPECT_GT(widest, columns - 20u) << "the lines use the width\n" << r.out;
    }
    // One line that starts with the program's name; the number itself is not fixed here, so it can
    // change.
    ToolRun r = toolApart({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("quillmere-model ", 0), 0u) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
}

TEST(ModelTool, MakeDemonSaysWhatItWrote) {
    fixtures::ScratchDir dir;
    const fs::path out = dir.path() / "made";
    ToolRun r = toolApart({"make-demon", out.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "wrote " + (out / "demon.model").string() + " and " +
                         (out / "demon.png").string() + "\n");
    EXPECT_NE(load(out / "demon.model"), nullptr);
}

// A glTF whose one mesh, a grid of 150 x 150 vertices, is placed by 1000 nodes: a file of less
// than a megabyte that joins into more than a gigabyte of vertices.
[[maybe_unused]] std::string manyInstancesGltf() {
    // A side of 150 gives 22,500 vertices, so the highest index, 22,499, fits the 16-bit component
    // type. The buffer holds 270,000 bytes of positions and 149 x 149 x 6 = 133,206 indices of two
    // bytes, together 536,412 bytes or 715,216 characters in base64.
    constexpr int kSide = 150;
    std::vector<uint8_t> buffer;
    auto put = [&](const void* p, size_t n) {
        auto* b = static_cast<const uint8_t*>(p);
        buffer.insert(buffer.end(), b, b + n);
    };
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const float v[3] = {float(x), float(y), 0};
            put(v, sizeof v);
        }
    // Taken between the two loops: it is the length of the first view and the offset of the
    // second.
    const size_t positionBytes = buffer.size();
    size_t indexCount = 0;
    for (int y = 0; y + 1 < kSide; ++y)
        for (int x = 0; x + 1 < kSide; ++x) {
            const uint16_t a = uint16_t(y * kSide + x), b = uint16_t(a + 1),
                           c = uint16_t(a + kSide + 1), d = uint16_t(a + kSide);
            const uint16_t two[6] = {a, b, c, a, c, d};
            put(two, sizeof two);
            indexCount += 6;
        }
    std::ostringstream s;
    s << R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[)";
    for (int n = 0; n < 1000; ++n)
        s << (n ? "," : "") << n;
    s << R"(]}],"nodes":[)";
    // The nodes differ in their z alone and place the same mesh 0. Joined, they make 1000 x 22,500
    // = 22.5 million vertices, while the file grows by a few dozen characters a node.
    for (int n = 0; n < 1000; ++n)
        s << (n ? "," : "") << R"({"mesh":0,"translation":[0,0,)" << n << "]}";
    s << R"(],"meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],
"accessors":[{"bufferView":0,"componentType":5126,"count":)"
      << kSide * kSide << R"(,"type":"VEC3","min":[0,0,0],"max":[)" << kSide - 1 << "," << kSide - 1
      << R"(,0]},
{"bufferView":1,"componentType":5123,"count":)"
      << indexCount << R"(,"type":"SCALAR"}],
"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":)"
      << positionBytes << R"(},{"buffer":0,"byteOffset":)" << positionBytes << R"(,"byteLength":)"
      << buffer.size() - positionBytes << R"(}],
"buffers":[{"byteLength":)"
      << buffer.size() << R"(,"uri":"data:application/octet-stream;base64,)"
      << fixtures::base64(buffer) << R"("}]})";
    return s.str();
}

// Out of memory, wherever it runs out (the import, joining the meshes), the tool ends with one
// message and leaves no file: no abort.
TEST(ModelTool, OutOfMemoryIsOneMessage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than any limit here";
#else
    fixtures::ScratchDir dir;
    writeText(dir.path() / "grid.obj", gridObj(280, 250));
    writeText(dir.path() / "many.gltf", manyInstancesGltf());
    const std::string out = (dir.path() / "out.model").string();
    struct Case {
        const char* mesh;
        const char* kilobytes;
    };
    // The grid runs out while it is read, the instances while they are joined.
    for (const Case& c : {Case{"grid.obj", "100000"}, Case{"many.gltf", "700000"}}) {
        testsupport::RunOptions options;
        options.mergeErrors = false;
        // sh takes the first word after the script as $0, here the limit in kilobytes, and the
        // rest as "$@", the command itself. exec replaces the shell, so status and signal are the
        // tool's own; && keeps it from running without the limit.
        ToolRun r = testsupport::runProgram("/bin/sh",
                                            {"-c", "ulimit -v $0 && exec \"$@\"", c.kilobytes,
                                             QUILLMERE_MODEL_TOOL, "convert", "--simplify",
                                             (dir.path() / c.mesh).string(), out},
                                            options);
        // Status 1 rather than a signal shows that the failed allocation was caught and reported;
        // an uncaught one would abort the tool.
        EXPECT_EQ(r.status, 1) << c.mesh << ": signal " << r.signal << "\n" << r.err;
        EXPECT_EQ(r.err.rfind("quillmere-model: out of memory", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(out)) << c.mesh;
    }
#endif
}

} // namespace
