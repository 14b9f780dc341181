// SPDX-License-Identifier: MIT
// Any bytes as a model file: the loader must refuse, saying why, or return a record that can be
// drawn without reading outside its arrays, and a record mdlDrawableProblem passes must be one
// that glVertexAttribPointer and glDrawElements take as it stands.
#include "assets/modelFormat.h"
#include "assets/modelUtil.h"
#include "fuzz/assets/fuzzInput.h"

#include <cstring>

namespace {

namespace fmt = quillmere::modelformat;
using quillmere::fuzz::require;

// Reads the last byte of an array so that ASan checks the array is as long as its size says.
std::uint8_t lastByte(const std::uint8_t* data, std::int32_t size) {
    require(data != nullptr && size >= 0);
    return size > 0 ? data[size - 1] : 0;
}

bool glTakes(std::uint32_t type, std::uint32_t components) {
    return components >= 1 && components <= 4 &&
           (type == fmt::kGLByte || type == fmt::kGLUnsignedByte || type == fmt::kGLShort ||
            type == fmt::kGLUnsignedShort || type == fmt::kGLFixed || type == fmt::kGLFloat);
}

void checkAttribute(const std::uint8_t* data, std::uint32_t type, std::uint32_t components,
                    std::int32_t size, std::uint32_t vertices) {
    volatile std::uint8_t touch = lastByte(data, size);
    (void)touch;
    std::uint64_t need = 0;
    require(!__builtin_mul_overflow(std::uint64_t{vertices} * components,
                                    std::uint64_t{fmt::componentByteSize(type)}, &need) &&
            need <= static_cast<std::uint64_t>(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    demoModelRec* m = mdlLoadModel(quillmere::fuzz::inputPath(data, size));
    // The reason is what quillmere-model prints: "<check>: <reason>".
    const char* reason = mdlLastError();
    require((m == nullptr) == (std::strstr(reason, ": ") != nullptr));
    if (m == nullptr) {
        return 0;
    }
    checkAttribute(m->positions, m->positionType, m->positionSize, m->positionArraySize,
                   m->numVertices);
    checkAttribute(m->texcoords, m->texcoordType, m->texcoordSize, m->texcoordArraySize,
                   m->numVertices);
    checkAttribute(m->normals, m->normalType, m->normalSize, m->normalArraySize, m->numVertices);
    volatile std::uint8_t touch = lastByte(m->elements, m->elementArraySize);
    (void)touch;
    require(m->elementType != fmt::kGLUnsignedInt && m->primType == 0);
    // Only the index types GL draws with are bound to name existing vertices.
    bool drawable =
        m->elementType == fmt::kGLUnsignedByte || m->elementType == fmt::kGLUnsignedShort;
    std::uint32_t indexSize = fmt::componentByteSize(m->elementType);
    if (drawable) {
        require(std::uint64_t{m->numElements} * indexSize <=
                static_cast<std::uint64_t>(m->elementArraySize));
        for (std::uint32_t i = 0; i < m->numElements; ++i) {
            std::uint32_t index = m->elements[i];
            if (indexSize == 2) {
                std::uint16_t v;
                std::memcpy(&v, m->elements + 2 * i, 2);
                index = v;
            }
            require(index < m->numVertices);
        }
    }
    if (mdlDrawableProblem(m) == nullptr) {
        require(drawable && m->numElements <= INT32_MAX);
        require(glTakes(m->positionType, m->positionSize) &&
                glTakes(m->texcoordType, m->texcoordSize) && glTakes(m->normalType, m->normalSize));
    }
    mdlDestroyModel(m);
    return 0;
}
