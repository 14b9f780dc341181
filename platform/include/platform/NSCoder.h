// SPDX-License-Identifier: MIT
// Interface files and their decoder.
//
// An interface file "<nibName>.interface" in a bundle names the class of a controller's root
// view and the view's size in points. It is text, one statement per line; blank lines and lines
// starting with "#" are ignored:
//
//     interface 1
//     class EAGLView
//     size 320 480
//
// The first statement is "interface 1"; "class" (a registered view class) and "size" (two
// non-negative numbers of points, at most 65536 each) follow, once each, in any order. Anything
// else makes the file malformed.
#ifndef QUILLMERE_PLATFORM_NSCODER_H
#define QUILLMERE_PLATFORM_NSCODER_H

#include "platform/CGGeometry.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class NSBundle;
class UIView;

inline constexpr const char* kInterfaceFileType = "interface";

class NSCoder {
public:
    // What an interface file says, read from its text. On failure, nothing, and `error` (when
    // given) says what is wrong.
    static std::optional<NSCoder> decodeInterface(std::string_view text, std::string* error);

    // How a window presents the root view it is about to load: its size in points, pixels per
    // point, and whether the frames its OpenGL ES layer presents are read back
    // (CAEAGLLayer::setKeepsFrames).
    struct Presentation {
        CGSize size;
        CGFloat contentsScale = 1;
        bool keepsFrames = true;
    };

    // The root view's class name and size: the file's size, or the window's when the view is
    // loaded for one (instantiateInterface with a Presentation).
    const std::string& className() const { return className_; }
    CGSize size() const { return size_; }
    // What the root view's layer starts with: 1 pixel per point and frames kept, or the
    // window's settings.
    CGFloat contentsScale() const { return contentsScale_; }
    bool keepsFrames() const { return keepsFrames_; }
    // The bundle the file came from (null when decoded from text alone).
    NSBundle* bundle() const { return bundle_; }
    void setBundle(NSBundle* bundle) { bundle_ = bundle; }

    // Creates the root view of the interface file "<nibName>.interface" in `bundle` through the
    // class registry (initWithCoder). A missing or malformed file, an unknown class or one that
    // cannot be created from a file, or a creation that yields nothing: no view and one log
    // line saying which. With a `presentation` the view is made as the window shows it, at its
    // size and scale instead of the file's, so that what it makes and draws as it is created
    // (an OpenGL ES drawable, and the frame drawn at creation) already has the size it is shown
    // at and is read back only if the window's frames are.
    static std::unique_ptr<UIView>
    instantiateInterface(const std::string& nibName, NSBundle* bundle,
                         const std::optional<Presentation>& presentation = std::nullopt);

private:
    NSCoder() = default;
    std::string className_;
    CGSize size_;
    CGFloat contentsScale_ = 1;
    bool keepsFrames_ = true;
    NSBundle* bundle_ = nullptr;
};

#endif
