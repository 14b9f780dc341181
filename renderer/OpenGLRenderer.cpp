// SPDX-License-Identifier: MIT
// The scene renderer: a textured character turning above a ground quad that shows its mirror
// image, drawn in two passes (the mirror image into an offscreen texture, then the screen).
//
// All scene state lives at file scope below, one set per process, so at most one renderer exists
// at a time. Every GPU object is built during initialisation; a frame only binds, builds its
// matrices in local arrays, uploads uniforms, clears twice and draws three times.

#include "renderer/OpenGLRenderer.h"

#include "OpenGLRendererDetail.h"
#include "math/matrixUtil.h"
#include "platform/EAGLContext.h"
#include "platform/NSBundle.h"
#include "platform/NSLog.h"

#include <GLES2/gl2ext.h>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

// Each check reports the place it stands at, so a log line tells which step raised the error.
#define LogGLErrors() LogGLErrorsFrom(glGetError, __FILE_NAME__, __LINE__)

namespace {

// Names the binary that holds the renderer, so its resources are found in that binary's bundle.
const char kRendererClassAnchor = 0;

// Vertex attribute slots shared by the vertex array builder, the program builder and the shaders.
enum : GLuint { kPositionSlot = 0, kNormalSlot = 1, kTexcoordSlot = 2 };

// destroyVAO walks this many attribute slots, whatever number the context supports.
constexpr GLuint kVAOAttribSlotsWalked = 16;
// destroyFBO walks the colour attachment points below this count (GL_COLOR_ATTACHMENT0 only).
constexpr GLuint kMaxColorAttachments = 1;

} // namespace

// Scene state. Zero at load; initialisation sets every one of them.
static GLuint m_viewWidth;
static GLuint m_viewHeight;
static GLboolean m_useVBOs;

static GLfloat m_characterAngle;
static demoModelRec* m_characterModel; // owned; null once its data live in buffer objects
static GLuint m_characterVAOName;
static GLuint m_characterNumElements;
static GLenum m_characterElementType;
static GLuint m_characterTexName;
static GLuint m_characterPrgName;
static GLint m_characterMvpUniformIdx;

static demoModelRec* m_quadModel; // owned; null once its data live in buffer objects
static GLuint m_quadNumElements;
static GLenum m_quadElementType;
static GLuint m_reflectVAOName;
static GLuint m_reflectWidth;
static GLuint m_reflectHeight;
static GLuint m_reflectFBOName;
static GLuint m_reflectTexName; // owned by m_reflectFBOName
static GLuint m_reflectPrgName;
static GLint m_reflectModelViewUniformIdx;
static GLint m_reflectProjectionUniformIdx;
static GLint m_reflectNormalMatrixUniformIdx;

// The viewer's controls (the port's own). The turn runs from initialisation on; a frame records
// the pose it drew, which a stopped turn keeps showing.
static bool m_characterTurning;
static GLfloat m_characterAngleDrawn;

// The OES_vertex_array_object entry points. The GLES library does not export them, so they are
// asked of the context's implementation once, at initialisation; all three null means the
// extension or one of its entry points is missing, and then no vertex array is built, destroyed
// or drawn (and a frame draws nothing at all).
static PFNGLGENVERTEXARRAYSOESPROC m_genVertexArraysOES;
static PFNGLBINDVERTEXARRAYOESPROC m_bindVertexArrayOES;
static PFNGLDELETEVERTEXARRAYSOESPROC m_deleteVertexArraysOES;

GLint GetGLTypeSize(GLenum type) {
    switch (type) {
    case GL_BYTE:
    case GL_UNSIGNED_BYTE:
        return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
        return 2;
    case GL_INT:
    case GL_UNSIGNED_INT:
    case GL_FLOAT:
        return 4;
    default:
        return 0;
    }
}

const char* GetGLErrorString(GLenum error) {
    switch (error) {
    case GL_NO_ERROR:
        return "GL_NO_ERROR";
    case GL_INVALID_ENUM:
        return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
        return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
        return "GL_INVALID_OPERATION";
    default:
        return "(ERROR: Unknown Error Enum)";
    }
}

void LogGLErrorsFrom(GLenum (*readError)(), const char* file, int line) {
    for (GLenum error = readError(); error != GL_NO_ERROR; error = readError()) {
        NSLog("GLError %s set in File:%s Line:%d\n", GetGLErrorString(error), file, line);
    }
}

namespace {

void lookUpVertexArrayEntryPoints() {
    m_genVertexArraysOES = nullptr;
    m_bindVertexArrayOES = nullptr;
    m_deleteVertexArraysOES = nullptr;
    if (!EAGLHasExtension("GL_OES_vertex_array_object")) {
        NSLog("GL_OES_vertex_array_object is not supported: the scene will not be drawn");
        return;
    }
    auto* gen =
        reinterpret_cast<PFNGLGENVERTEXARRAYSOESPROC>(EAGLGetProcAddress("glGenVertexArraysOES"));
    auto* bind =
        reinterpret_cast<PFNGLBINDVERTEXARRAYOESPROC>(EAGLGetProcAddress("glBindVertexArrayOES"));
    auto* del = reinterpret_cast<PFNGLDELETEVERTEXARRAYSOESPROC>(
        EAGLGetProcAddress("glDeleteVertexArraysOES"));
    if (gen == nullptr || bind == nullptr || del == nullptr) {
        NSLog("GL_OES_vertex_array_object entry points not found: the scene will not be drawn");
        return;
    }
    m_genVertexArraysOES = gen;
    m_bindVertexArrayOES = bind;
    m_deleteVertexArraysOES = del;
}

bool haveVertexArrays() {
    return m_bindVertexArrayOES != nullptr;
}

// `degrees` as the same pose within [0, 360): a whole number of degrees stays exact.
GLfloat withinATurn(GLfloat degrees) {
    const GLfloat turned = std::fmod(degrees, 360.0f);
    return turned < 0.0f ? turned + 360.0f : turned + 0.0f; // + 0 makes -0 plain 0
}

// The full path of a resource of the renderer's bundle, or "" (logged) when it has none.
std::string resourcePath(const char* name, const char* type) {
    // Finding the bundle resolves the binary's path on disk; the binary does not move while it
    // is loaded, and the bundle lives for the process, so that is done once.
    static const NSBundle* const bundle = NSBundle::bundleForClass(&kRendererClassAnchor);
    std::string path = bundle != nullptr ? bundle->pathForResource(name, type) : std::string();
    if (path.empty()) {
        NSLog("Cannot load resource %s.%s: not found in the module's resources", name, type);
    }
    return path;
}

// Loads resource `name`.`type` with `load` (a loader taking a path). Null, logged, when the
// bundle has no such file or the loader cannot read it.
template <class Load>
auto loadResource(const char* name, const char* type, Load load) {
    const std::string path = resourcePath(name, type);
    auto* record = path.empty() ? nullptr : load(path.c_str());
    if (record == nullptr && !path.empty()) {
        NSLog("Cannot load resource %s.%s: %s could not be read", name, type, path.c_str());
    }
    return record;
}

demoModelRec* loadModelResource(const char* name, const char* type) {
    return loadResource(name, type, mdlLoadModel);
}

demoImageRec* loadImageResource(const char* name, const char* type) {
    return loadResource(name, type, [](const char* path) { return imgLoadImage(path, 0); });
}

demoSourceRec* loadSourceResource(const char* name, const char* type) {
    return loadResource(name, type, srcLoadSource);
}

// The info log of a shader or program (getiv and getInfoLog of its kind), fetched into a buffer
// of the length GL reports (which counts the terminating NUL); null when the log is empty, as
// it also is when GL reports a length of 1, the NUL alone (Emscripten's GL does for programs).
std::unique_ptr<char[]> infoLog(GLuint object, void (*getiv)(GLuint, GLenum, GLint*),
                                void (*getInfoLog)(GLuint, GLsizei, GLsizei*, GLchar*)) {
    GLint length = 0;
    getiv(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0) {
        return nullptr;
    }
    auto log = std::make_unique<char[]>(static_cast<size_t>(length));
    log[0] = '\0';
    getInfoLog(object, length, nullptr, log.get());
    if (log[0] == '\0') {
        return nullptr;
    }
    return log;
}

std::unique_ptr<char[]> shaderInfoLog(GLuint shader) {
    return infoLog(shader, glGetShaderiv, glGetShaderInfoLog);
}

std::unique_ptr<char[]> programInfoLog(GLuint program) {
    return infoLog(program, glGetProgramiv, glGetProgramInfoLog);
}

// The language of the shader sources: GLSL ES 1.00, which every ES 2.0 and ES 3.x context
// compiles. The directive names it whatever the context reports: an ES 3 context's "3.20" is not
// the sources' language, and "#version 320" is no directive at all without "es".
constexpr int kShaderLanguageVersion = 100;

// Compiles one stage of `source` behind the version line. Returns the shader, or 0 after its
// lines are logged; a failed stage leaves nothing behind (its text buffer and shader are gone).
GLuint compileStage(GLenum stage, const demoSourceRec* source) {
    const bool vertex = stage == GL_VERTEX_SHADER;
    // "#version ", up to four digits and a newline take 14 bytes beside the source and its NUL.
    const size_t bufferSize = static_cast<size_t>(source->byteSize > 0 ? source->byteSize : 1) + 14;
    auto text = std::make_unique<char[]>(bufferSize);
    std::snprintf(text.get(), bufferSize, "#version %d\n%s", kShaderLanguageVersion,
                  source->string != nullptr ? source->string : "");

    const GLuint shader = glCreateShader(stage);
    const GLchar* strings[] = {text.get()};
    glShaderSource(shader, 1, strings, nullptr);
    glCompileShader(shader);

    if (auto log = shaderInfoLog(shader)) {
        if (vertex) {
            NSLog("Vtx Shader compile log:%s\n", log.get());
        } else {
            NSLog("Frag Shader compile log:\n%s\n", log.get());
        }
    }

    GLint compiled = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == 0) {
        if (vertex) {
            NSLog("Failed to compile vtx shader:\n%s\n", text.get());
        } else {
            NSLog("Failed to compile frag shader:\n%s\n", text.get());
        }
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Looks a uniform up in `program`, 0 (no program) included: it then has no location, and GL is
// not asked, since asking about program 0 is itself an error.
GLint uniformLocation(GLuint program, const char* name) {
    return program != 0 ? glGetUniformLocation(program, name) : -1;
}

// Enables attribute `slot` of the bound vertex array and points it at `size` components of
// `type` per vertex, tightly packed: in a new buffer filled with the `byteSize` bytes at `data`
// when `inBuffer` (the buffer is left bound to GL_ARRAY_BUFFER), else at `data` itself.
void setUpAttribute(GLuint slot, const GLvoid* data, GLint byteSize, GLuint size, GLenum type,
                    GLboolean normalized, bool inBuffer) {
    const GLvoid* pointer = data;
    if (inBuffer) {
        GLuint bufferName = 0;
        glGenBuffers(1, &bufferName);
        glBindBuffer(GL_ARRAY_BUFFER, bufferName);
        glBufferData(GL_ARRAY_BUFFER, byteSize, data, GL_STATIC_DRAW);
        pointer = nullptr;
    }
    const auto stride = static_cast<GLsizei>(static_cast<GLint>(size) * GetGLTypeSize(type));
    glEnableVertexAttribArray(slot);
    glVertexAttribPointer(slot, static_cast<GLint>(size), type, normalized, stride, pointer);
}

void drawCharacter(const GLfloat* modelViewProjection, GLenum cullFace) {
    // Draw only what exists: a missing model or a program that did not build draws nothing.
    if (m_characterPrgName == 0 || m_characterVAOName == 0) {
        return;
    }
    glUseProgram(m_characterPrgName);
    glUniformMatrix4fv(m_characterMvpUniformIdx, 1, GL_FALSE, modelViewProjection);
    glBindTexture(GL_TEXTURE_2D, m_characterTexName);
    m_bindVertexArrayOES(m_characterVAOName);
    glCullFace(cullFace);
    const GLvoid* indices = m_useVBOs ? nullptr : m_characterModel->elements;
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(m_characterNumElements),
                   m_characterElementType, indices);
}

} // namespace

OpenGLRenderer* OpenGLRenderer::initWithDefaultFBO(GLuint defaultFBOName) {
    // Asked one after the other, renderer first: as arguments of one call they would be asked in
    // whatever order the compiler evaluates arguments (GCC on x86-64: the version first).
    const auto* rendererName = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    NSLog("%s %s", rendererName, version);

    m_defaultFBOName = defaultFBOName;

    m_viewWidth = 100;
    m_viewHeight = 100;
    m_characterAngle = 0;
    m_useVBOs = GL_TRUE;
    m_characterTurning = true;

    lookUpVertexArrayEntryPoints();

    // The character.
    m_characterModel = loadModelResource("demon", "model");
    m_characterVAOName = buildVAO(m_characterModel);
    m_characterNumElements = m_characterModel != nullptr ? m_characterModel->numElements : 0;
    m_characterElementType = m_characterModel != nullptr ? m_characterModel->elementType : 0;
    if (m_useVBOs) {
        mdlDestroyModel(m_characterModel);
        m_characterModel = nullptr;
    }

    demoImageRec* image = loadImageResource("demon", "png");
    m_characterTexName = buildTexture(image);
    imgDestroyImage(image);

    demoSourceRec* vertexSource = loadSourceResource("character", "vsh");
    demoSourceRec* fragmentSource = loadSourceResource("character", "fsh");
    m_characterPrgName =
        buildProgramWithVertexSource(vertexSource, fragmentSource, GL_FALSE, GL_TRUE);
    srcDestroySource(vertexSource);
    srcDestroySource(fragmentSource);

    m_characterMvpUniformIdx = uniformLocation(m_characterPrgName, "modelViewProjectionMatrix");
    if (m_characterMvpUniformIdx < 0) {
        NSLog("No modelViewProjectionMatrix in character shader");
    }

    // The reflection.
    m_reflectWidth = 512;
    m_reflectHeight = 512;

    m_quadModel = mdlLoadQuadModel();
    if (m_quadModel == nullptr) {
        NSLog("Cannot make the ground quad: out of memory");
    }
    m_reflectVAOName = buildVAO(m_quadModel);
    m_quadNumElements = m_quadModel != nullptr ? m_quadModel->numElements : 0;
    m_quadElementType = m_quadModel != nullptr ? m_quadModel->elementType : 0;
    if (m_useVBOs) {
        mdlDestroyModel(m_quadModel);
        m_quadModel = nullptr;
    }

    m_reflectFBOName = buildFBOWithWidth(m_reflectWidth, m_reflectHeight);
    glBindFramebuffer(GL_FRAMEBUFFER, m_reflectFBOName);
    // Stays 0 when the framebuffer could not be built (the query then fails and sets nothing).
    GLint reflectTexName = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &reflectTexName);
    m_reflectTexName = static_cast<GLuint>(reflectTexName);

    vertexSource = loadSourceResource("reflect", "vsh");
    fragmentSource = loadSourceResource("reflect", "fsh");
    m_reflectPrgName =
        buildProgramWithVertexSource(vertexSource, fragmentSource, GL_TRUE, GL_FALSE);
    srcDestroySource(vertexSource);
    srcDestroySource(fragmentSource);

    m_reflectModelViewUniformIdx = uniformLocation(m_reflectPrgName, "modelViewMatrix");
    if (m_reflectModelViewUniformIdx < 0) {
        NSLog("No modelViewMatrix in reflection shader");
    }
    m_reflectProjectionUniformIdx = uniformLocation(m_reflectPrgName, "modelViewProjectionMatrix");
    if (m_reflectProjectionUniformIdx < 0) {
        NSLog("No modelViewProjectionMatrix in reflection shader");
    }
    m_reflectNormalMatrixUniformIdx = uniformLocation(m_reflectPrgName, "normalMatrix");
    if (m_reflectNormalMatrixUniformIdx < 0) {
        NSLog("No normalMatrix in reflection shader");
    }

    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glClearColor(0.5f, 0.4f, 0.5f, 1.0f);

    // Through the object, so that a subclass's override draws (and presents) this frame.
    render();

    // The first frame of the animation shows the pose just drawn.
    m_characterAngle = 0;

    LogGLErrors();

    return this;
}

void OpenGLRenderer::resizeWithWidth(GLuint width, GLuint height) {
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    m_viewWidth = width;
    m_viewHeight = height;
}

void OpenGLRenderer::render() {
    if (!haveVertexArrays()) {
        return;
    }

    GLfloat projection[16];
    GLfloat modelView[16];
    GLfloat modelViewProjection[16];
    GLfloat normalMatrix[9];

    // Mirror pass: the character posed as on screen, farther away and mirrored through the
    // horizontal plane of the eye, into the reflection texture. The mirror reverses the winding.
    glBindFramebuffer(GL_FRAMEBUFFER, m_reflectFBOName);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glViewport(0, 0, static_cast<GLsizei>(m_reflectWidth), static_cast<GLsizei>(m_reflectHeight));

    mtxLoadPerspective(projection, 90,
                       static_cast<GLfloat>(m_reflectWidth) / static_cast<GLfloat>(m_reflectHeight),
                       5.0f, 10000.0f);
    mtxLoadIdentity(modelView);
    mtxScaleApply(modelView, 1, -1, 1);
    mtxTranslateApply(modelView, 0, 300, -800);
    mtxRotateXApply(modelView, -90.0f);
    mtxRotateApply(modelView, m_characterAngle, 0.7f, 0.3f, 1.0f);
    mtxMultiply(modelViewProjection, projection, modelView);
    drawCharacter(modelViewProjection, GL_FRONT);

    // Screen pass.
    glBindFramebuffer(GL_FRAMEBUFFER, m_defaultFBOName);
    glViewport(0, 0, static_cast<GLsizei>(m_viewWidth), static_cast<GLsizei>(m_viewHeight));
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    mtxLoadPerspective(projection, 90,
                       static_cast<GLfloat>(m_viewWidth) / static_cast<GLfloat>(m_viewHeight), 5.0f,
                       10000.0f);
    mtxLoadTranslate(modelView, 0, 150, -450);
    mtxRotateXApply(modelView, -90.0f);
    mtxRotateApply(modelView, m_characterAngle, 0.7f, 0.3f, 1.0f);
    mtxMultiply(modelViewProjection, projection, modelView);
    drawCharacter(modelViewProjection, GL_BACK);

    // The ground quad, showing the reflection texture; it uses the screen pass's projection.
    if (m_reflectPrgName != 0 && m_reflectVAOName != 0) {
        glUseProgram(m_reflectPrgName);
        mtxLoadTranslate(modelView, 0, -50, -250);
        mtxMultiply(modelViewProjection, projection, modelView);
        glUniformMatrix4fv(m_reflectModelViewUniformIdx, 1, GL_FALSE, modelView);
        glUniformMatrix4fv(m_reflectProjectionUniformIdx, 1, GL_FALSE, modelViewProjection);
        mtx3x3FromTopLeftOf4x4(normalMatrix, modelView);
        glUniformMatrix3fv(m_reflectNormalMatrixUniformIdx, 1, GL_FALSE, normalMatrix);
        glBindTexture(GL_TEXTURE_2D, m_reflectTexName);
        m_bindVertexArrayOES(m_reflectVAOName);
        const GLvoid* indices = m_useVBOs ? nullptr : m_quadModel->elements;
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(m_quadNumElements), m_quadElementType,
                       indices);
    }

    // One degree per frame, kept within a turn: a float that only grows stops changing once it
    // reaches 2^24, and the character would freeze. A stopped turn draws the same pose again.
    m_characterAngleDrawn = m_characterAngle;
    if (m_characterTurning) {
        m_characterAngle = withinATurn(m_characterAngle + 1.0f);
    }
}

void OpenGLRenderer::setCharacterTurning(bool turning) {
    if (turning == m_characterTurning) {
        return;
    }
    m_characterTurning = turning;
    if (!turning) {
        m_characterAngle = m_characterAngleDrawn;
    } else if (m_characterAngle == m_characterAngleDrawn) {
        m_characterAngle = withinATurn(m_characterAngle + 1.0f);
    }
}

bool OpenGLRenderer::isCharacterTurning() const {
    return m_characterTurning;
}

GLfloat OpenGLRenderer::characterAngle() const {
    return m_characterTurning ? m_characterAngleDrawn : m_characterAngle;
}

void OpenGLRenderer::setCharacterAngle(GLfloat degrees) {
    if (std::isfinite(degrees)) {
        m_characterAngle = withinATurn(degrees);
    }
}

GLuint OpenGLRenderer::buildVAO(const demoModelRec* model) {
    if (model == nullptr || !haveVertexArrays()) {
        return 0;
    }

    GLuint vaoName = 0;
    m_genVertexArraysOES(1, &vaoName);
    m_bindVertexArrayOES(vaoName);

    // With buffer objects, buffer names are kept only in the vertex array's own state, and
    // destroyVAO reads them back; without them, the vertex array points at the record's own
    // memory, which must outlive it.
    const bool inBuffers = m_useVBOs != GL_FALSE;
    setUpAttribute(kPositionSlot, model->positions, model->positionArraySize, model->positionSize,
                   model->positionType, GL_FALSE, inBuffers);
    if (model->normals != nullptr) {
        setUpAttribute(kNormalSlot, model->normals, model->normalArraySize, model->normalSize,
                       model->normalType, GL_FALSE, inBuffers);
    }
    if (model->texcoords != nullptr) {
        // Texture coordinates in buffers are read normalised (integer ones map onto 0..1); those
        // read in place are taken as they are.
        setUpAttribute(kTexcoordSlot, model->texcoords, model->texcoordArraySize,
                       model->texcoordSize, model->texcoordType, inBuffers ? GL_TRUE : GL_FALSE,
                       inBuffers);
    }
    if (inBuffers) {
        GLuint bufferName = 0;
        glGenBuffers(1, &bufferName);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, bufferName);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, model->elementArraySize, model->elements,
                     GL_STATIC_DRAW);
    }

    LogGLErrors();
    return vaoName;
}

void OpenGLRenderer::destroyVAO(GLuint vaoName) {
    // Name 0 is the default vertex array, which nothing of ours built or owns.
    if (vaoName == 0 || !haveVertexArrays()) {
        return;
    }
    m_bindVertexArrayOES(vaoName);

    for (GLuint slot = 0; slot < kVAOAttribSlotsWalked; ++slot) {
        GLint bufferName = 0;
        glGetVertexAttribiv(slot, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &bufferName);
        if (bufferName != 0) {
            const auto name = static_cast<GLuint>(bufferName);
            glDeleteBuffers(1, &name);
        }
    }

    GLint elementBufferName = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &elementBufferName);
    if (elementBufferName != 0) {
        const auto name = static_cast<GLuint>(elementBufferName);
        glDeleteBuffers(1, &name);
    }

    m_deleteVertexArraysOES(1, &vaoName);

    LogGLErrors();
}

GLuint OpenGLRenderer::buildTexture(const demoImageRec* image) {
    if (image == nullptr) {
        return 0;
    }

    GLuint texName = 0;
    glGenTextures(1, &texName);
    glBindTexture(GL_TEXTURE_2D, texName);

    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);

    // Rows are tightly packed, whatever their length.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(image->format),
                 static_cast<GLsizei>(image->width), static_cast<GLsizei>(image->height), 0,
                 image->format, image->type, image->data);
    glGenerateMipmap(GL_TEXTURE_2D);

    LogGLErrors();
    return texName;
}

void OpenGLRenderer::deleteFBOAttachment(GLenum attachment) {
    GLint objectType = GL_NONE;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &objectType);
    if (objectType != GL_RENDERBUFFER && objectType != GL_TEXTURE) {
        return; // nothing attached (GL_NONE): there is no name to ask for
    }
    GLint objectName = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &objectName);
    const auto name = static_cast<GLuint>(objectName);
    if (objectType == GL_RENDERBUFFER) {
        glDeleteRenderbuffers(1, &name);
    } else {
        glDeleteTextures(1, &name);
    }
}

void OpenGLRenderer::destroyFBO(GLuint fboName) {
    if (fboName == 0) {
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fboName);

    for (GLuint colorAttachment = 0; colorAttachment < kMaxColorAttachments; ++colorAttachment) {
        deleteFBOAttachment(GL_COLOR_ATTACHMENT0 + colorAttachment);
    }
    deleteFBOAttachment(GL_DEPTH_ATTACHMENT);
    deleteFBOAttachment(GL_STENCIL_ATTACHMENT);

    glDeleteFramebuffers(1, &fboName);
}

GLuint OpenGLRenderer::buildFBOWithWidth(GLuint width, GLuint height) {
    const auto glWidth = static_cast<GLsizei>(width);
    const auto glHeight = static_cast<GLsizei>(height);

    GLuint colorTexture = 0;
    glGenTextures(1, &colorTexture);
    glBindTexture(GL_TEXTURE_2D, colorTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, glWidth, glHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);

    GLuint depthRenderbuffer = 0;
    glGenRenderbuffers(1, &depthRenderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, depthRenderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, glWidth, glHeight);

    GLuint fboName = 0;
    glGenFramebuffers(1, &fboName);
    glBindFramebuffer(GL_FRAMEBUFFER, fboName);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTexture, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                              depthRenderbuffer);

    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        NSLog("failed to make complete framebuffer object %x",
              glCheckFramebufferStatus(GL_FRAMEBUFFER));
        destroyFBO(fboName);
        return 0;
    }

    LogGLErrors();
    return fboName;
}

GLuint OpenGLRenderer::buildProgramWithVertexSource(const demoSourceRec* vertexSource,
                                                    const demoSourceRec* fragmentSource,
                                                    GLboolean withNormal, GLboolean withTexcoord) {
    // A program needs both its sources; a missing one (already logged) builds nothing.
    if (vertexSource == nullptr || fragmentSource == nullptr) {
        return 0;
    }

    // Every build starts by reading the context's shading-language version (the call-order trace
    // sees it); the directive is the sources' own language all the same (kShaderLanguageVersion).
    glGetString(GL_SHADING_LANGUAGE_VERSION);

    const GLuint prgName = glCreateProgram();

    glBindAttribLocation(prgName, kPositionSlot, "inPosition");
    if (withNormal) {
        glBindAttribLocation(prgName, kNormalSlot, "inNormal");
    }
    if (withTexcoord) {
        glBindAttribLocation(prgName, kTexcoordSlot, "inTexcoord");
    }

    // Each stage's shader is deleted once attached: the program keeps it alive, and it goes with
    // the program. Every failure deletes the program too, since the caller only sees 0.
    const GLuint vertexShader = compileStage(GL_VERTEX_SHADER, vertexSource);
    if (vertexShader == 0) {
        glDeleteProgram(prgName);
        return 0;
    }
    glAttachShader(prgName, vertexShader);
    glDeleteShader(vertexShader);

    const GLuint fragmentShader = compileStage(GL_FRAGMENT_SHADER, fragmentSource);
    if (fragmentShader == 0) {
        glDeleteProgram(prgName);
        return 0;
    }
    glAttachShader(prgName, fragmentShader);
    glDeleteShader(fragmentShader);

    glLinkProgram(prgName);
    if (auto log = programInfoLog(prgName)) {
        NSLog("Program link log:\n%s\n", log.get());
    }
    GLint status = 0;
    glGetProgramiv(prgName, GL_LINK_STATUS, &status);
    if (status == 0) {
        NSLog("Failed to link program");
        glDeleteProgram(prgName);
        return 0;
    }

    glValidateProgram(prgName);
    if (auto log = programInfoLog(prgName)) {
        NSLog("Program validate log:\n%s\n", log.get());
    }
    glGetProgramiv(prgName, GL_VALIDATE_STATUS, &status);
    if (status == 0) {
        NSLog("Failed to validate program");
        glDeleteProgram(prgName);
        return 0;
    }

    glUseProgram(prgName);
    // Every texture the renderer binds is on unit 0, the only one it uses.
    glUniform1i(glGetUniformLocation(prgName, "diffuseTexture"), 0);

    LogGLErrors();
    return prgName;
}

OpenGLRenderer::~OpenGLRenderer() {
    // The character.
    glDeleteTextures(1, &m_characterTexName);
    destroyVAO(m_characterVAOName);
    glDeleteProgram(m_characterPrgName);
    mdlDestroyModel(m_characterModel);

    // The reflection; its texture goes with its framebuffer.
    destroyFBO(m_reflectFBOName);
    destroyVAO(m_reflectVAOName);
    glDeleteProgram(m_reflectPrgName);
    mdlDestroyModel(m_quadModel);
}
