// SPDX-License-Identifier: MIT
// The shared library, opened as a host opens it, exports every math function under its plain
// C name and nothing of the module's private helpers.
#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

// Loads the shared library at run time and looks its functions up by name. The two name tables
// drive the lookups: names in the first must resolve and names in the second must not. One
// resolved pointer is then called, so the test also covers a working call.
const char* const kExported[] = {
    "vec4Add",
    "vec4Subtract",
    "vec4Multiply",
    "vec4Divide",
    "vec3Add",
    "vec3Subtract",
    "vec3Multiply",
    "vec3Divide",
    "vec3DotProduct",
    "vec4DotProduct",
    "vec3CrossProduct",
    "vec3Length",
    "vec3Distance",
    "vec3Normalize",
    "mtxLoadIdentity",
    "mtxLoadTranslate",
    "mtxLoadScale",
    "mtxLoadRotateX",
    "mtxLoadRotateY",
    "mtxLoadRotateZ",
    "mtxLoadRotate",
    "mtxLoadPerspective",
    "mtxLoadOrthographic",
    "mtxModifyObliqueProjection",
    "mtxMultiply",
    "mtxTranspose",
    "mtxInvert",
    "mtxTranslateApply",
    "mtxScaleApply",
    "mtxRotateXApply",
    "mtxRotateYApply",
    "mtxRotateZApply",
    "mtxRotateApply",
    "mtxTranslateMatrix",
    "mtxScaleMatrix",
    "mtxRotateXMatrix",
    "mtxRotateYMatrix",
    "mtxRotateZMatrix",
    "mtxRotateMatrix",
    "mtx3x3LoadIdentity",
    "mtx3x3FromTopLeftOf4x4",
    "mtx3x3Transpose",
    "mtx3x3Invert",
    "mtx3x3Multiply",
};

// dlsym matches the exact string, so sgn is tried both as a plain C name and as the mangled name
// of a file-local function taking a float.
const char* const kPrivate[] = {"sgn", "_ZL3sgnf", "loadIdentity", "multiply4"};

TEST(MathExports, SharedLibraryExportsCNamesOnly) {
    // RTLD_NOW binds undefined functions here, so an unresolved one fails the load instead of a
    // later call.
    void* lib = dlopen(QUILLMERE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name : kExported) {
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    }
    for (const char* name : kPrivate) {
        EXPECT_EQ(dlsym(lib, name), nullptr) << name;
    }
    using Cross = void (*)(float*, const float*, const float*);
    // dlsym returns an untyped pointer, so Cross must match the function's real signature.
    auto cross = reinterpret_cast<Cross>(dlsym(lib, "vec3CrossProduct"));
    ASSERT_NE(cross, nullptr);
    const float a[3] = {1, 2, 3}, b[3] = {5, 7, 11};
    float r[3];
    cross(r, a, b);
    EXPECT_EQ(r[0], 1.0f);
    EXPECT_EQ(r[1], 4.0f);
    EXPECT_EQ(r[2], -3.0f);
    dlclose(lib);
}

} // namespace
