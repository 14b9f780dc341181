// The layer OpenGL ES draws into: its drawable properties choose the colour storage that
// EAGLContext::renderbufferStorage gives a renderbuffer, at the layer's backing size.
//
// A layer shown in an on-screen window presents to that window; any other layer presents
// offscreen, into its latest frame, which the host reads to write images or video.
#ifndef QUILLMERE_PLATFORM_CAEAGLLAYER_H
#define QUILLMERE_PLATFORM_CAEAGLLAYER_H

#include "platform/CALayer.h"

#include <GLES2/gl2.h>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

class EAGLContext;
namespace quillmere::platform {
class LayerPresenter;
}

// Keys and values of the drawable properties.
inline constexpr const char* kEAGLDrawablePropertyRetainedBacking =
    "kEAGLDrawablePropertyRetainedBacking";
inline constexpr const char* kEAGLDrawablePropertyColorFormat = "kEAGLDrawablePropertyColorFormat";
inline constexpr const char* kEAGLColorFormatRGBA8 = "EAGLColorFormatRGBA8";
inline constexpr const char* kEAGLColorFormatRGB565 = "EAGLColorFormatRGB565";

// A property value is a boolean (retained backing) or a string (colour format):
// layer->setDrawableProperties({{kEAGLDrawablePropertyRetainedBacking, false},
//                               {kEAGLDrawablePropertyColorFormat, kEAGLColorFormatRGBA8}});
using EAGLDrawablePropertyValue = std::variant<bool, std::string>;
using EAGLDrawableProperties = std::map<std::string, EAGLDrawablePropertyValue, std::less<>>;

// One presented frame: tightly packed 8-bit RGBA rows, the top row first.
struct CAEAGLFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    // 1 for the first frame presented on the layer, then one more per frame; 0 before any.
    std::uint64_t number = 0;
};

class CAEAGLLayer : public CALayer {
public:
    CAEAGLLayer();
    ~CAEAGLLayer() override;

    const EAGLDrawableProperties& drawableProperties() const { return drawableProperties_; }
    void setDrawableProperties(EAGLDrawableProperties properties);
    // The properties as they apply: false and kEAGLColorFormatRGBA8 unless set otherwise
    // (an unknown colour format counts as RGBA8).
    bool retainedBacking() const;
    std::string colorFormat() const;

    // Bounds times contentsScale, rounded to whole pixels; 0 for an empty, negative or
    // non-finite side.
    GLsizei backingWidth() const;
    GLsizei backingHeight() const;

    // The frame presented last. Offscreen it always has the pixels; in a window only when the
    // window keeps frames (UIWindow::setKeepsFrames), else its number counts on with no pixels
    // (width and height 0).
    const CAEAGLFrame& latestFrame() const { return latestFrame_; }
    std::uint64_t presentedFrameCount() const { return presentedFrames_; }

private:
    friend class EAGLContext;
    friend class UIWindow;

    EAGLDrawableProperties drawableProperties_;
    CAEAGLFrame latestFrame_;
    std::uint64_t presentedFrames_ = 0;
    // Where presents go while the layer is shown in an on-screen window; null offscreen.
    quillmere::platform::LayerPresenter* presenter_ = nullptr;
    // The context and renderbuffer that were last given this layer's storage.
    std::weak_ptr<EAGLContext> storageContext_;
    GLuint storageRenderbuffer_ = 0;
};

#endif
