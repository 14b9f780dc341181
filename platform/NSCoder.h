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

    // Where a window shows the root view it is about to load: its size in points and pixels
    // per point.
    struct RootGeometry {
        CGSize size;
        CGFloat contentsScale = 1;
    };

    // The root view's class name and size: the file's size, or the window's when the view is
    // loaded for one (instantiateInterface with a RootGeometry).
    const std::string& className() const { return className_; }
    CGSize size() const { return size_; }
    // The pixels per point the root view's layer starts with: 1, or the window's.
    CGFloat contentsScale() const { return contentsScale_; }
    // The bundle the file came from (null when decoded from text alone).
    NSBundle* bundle() const { return bundle_; }
    void setBundle(NSBundle* bundle) { bundle_ = bundle; }

    // Creates the root view of the interface file "<nibName>.interface" in `bundle` through the
    // class registry (initWithCoder). A missing or malformed file, an unknown class or one that
    // cannot be created from a file, or a creation that yields nothing: no view and one log
    // line saying which. With a `geometry` the view is made at that size and scale instead of
    // the file's, so that what it makes as it is created (an OpenGL ES drawable, and the frame
    // drawn at creation) already has the size it is shown at.
    static std::unique_ptr<UIView>
    instantiateInterface(const std::string& nibName, NSBundle* bundle,
                         const std::optional<RootGeometry>& geometry = std::nullopt);

private:
    NSCoder() = default;
    std::string className_;
    CGSize size_;
    CGFloat contentsScale_ = 1;
    NSBundle* bundle_ = nullptr;
};

#endif
