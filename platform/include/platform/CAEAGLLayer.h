// SPDX-License-Identifier: MIT
// The layer OpenGL ES draws into: its drawable properties choose the colour storage that
// EAGLContext::renderbufferStorage gives a renderbuffer, at the layer's backing size.
//
// A layer shown in an on-screen window presents to that window; any other layer presents
// offscreen, into its latest frame, which the host reads to write images or video.
#ifndef QUILLMERE_PLATFORM_CAEAGLLAYER_H
#define QUILLMERE_PLATFORM_CAEAGLLAYER_H

#include "platform/CALayer.h"

#include <GLES2/gl2.h>
#include <cstddef>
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

// One presented frame: tightly packed 8-bit RGBA rows in the order GL reads them back, the
// bottom row first, so that no present turns a frame over. Take rows through row(), counted from
// the top, to write them top row first.
struct CAEAGLFrame {
    int width = 0;
    int height = 0;
    // width x height x 4 bytes, the bottom row first; empty in a frame counted without pixels.
    std::vector<std::uint8_t> rgbaBottomUp;
    // 1 for the first frame presented on the layer, then one more per frame; 0 before any.
    std::uint64_t number = 0;

    std::size_t rowBytes() const { return static_cast<std::size_t>(width) * 4; }
    // Row `y` of the frame counted from the top, 0 <= y < height: rowBytes() bytes.
    const std::uint8_t* row(int y) const {
        return rgbaBottomUp.data() + static_cast<std::size_t>(height - 1 - y) * rowBytes();
    }
    // The four bytes (R, G, B, A) of column `x` in row `y` from the top.
    const std::uint8_t* pixel(int x, int y) const {
        return row(y) + static_cast<std::size_t>(x) * 4;
    }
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

    // The frame presented last. It has the pixels while the layer keeps frames, else its number
    // counts on with no pixels (width and height 0).
    const CAEAGLFrame& latestFrame() const { return latestFrame_; }
    std::uint64_t presentedFrameCount() const { return presentedFrames_; }
    // Whether each present reads the frame back into latestFrame(): on unless turned off. Off,
    // an offscreen present reads nothing back (it only sends the frame's commands on), which is
    // what a host that records nothing wants. A window sets this for the layer it shows
    // (UIWindow::setKeepsFrames).
    void setKeepsFrames(bool keeps) { keepsFrames_ = keeps; }
    bool keepsFrames() const { return keepsFrames_; }

private:
    friend class EAGLContext;
    friend class UIWindow;

    EAGLDrawableProperties drawableProperties_;
    CAEAGLFrame latestFrame_;
    std::uint64_t presentedFrames_ = 0;
    bool keepsFrames_ = true;
    // Where presents go while the layer is shown in an on-screen window; null offscreen.
    quillmere::platform::LayerPresenter* presenter_ = nullptr;
    // The context and renderbuffer that were last given this layer's storage.
    std::weak_ptr<EAGLContext> storageContext_;
    GLuint storageRenderbuffer_ = 0;
    // That storage as GL holds it (0 x 0 when it has none) and its format, which presents take
    // from here: asking GL again waits, in a browser, for every command before the question.
    GLint storageWidth_ = 0;
    GLint storageHeight_ = 0;
    GLenum storageFormat_ = 0;
};

#endif
