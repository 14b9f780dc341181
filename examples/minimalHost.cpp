// SPDX-License-Identifier: MIT
// A minimal host: loads the module, shows its view controller offscreen for half a second of
// frames and saves the last one as a PNG. The platform layer (libquillmere-platform.so) stands
// in for the system: its class registry hands out the module's controller, an offscreen window
// shows it, and the run loop drives its animation.
//   minimal-host MODULE INTERFACE_FOLDER OUT.png
// INTERFACE_FOLDER holds Quillmere.interface, the interface file naming the module's view.
#include "platform/CAEAGLLayer.h"
#include "platform/NSBundle.h"
#include "platform/NSClass.h"
#include "platform/NSRunLoop.h"
#include "platform/UIViewController.h"
#include "platform/UIWindow.h"

#include <cstdio>
#include <dlfcn.h>
#include <memory>
#include <spng.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s MODULE INTERFACE_FOLDER OUT.png\n", argv[0]);
        return 2;
    }
    // The module registers its classes with the platform when it is loaded; it stays loaded.
    if (::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL) == nullptr) {
        std::fprintf(stderr, "minimal-host: %s\n", ::dlerror());
        return 1;
    }
    const NSClass* quillmere = NSClassFromString("Quillmere");
    std::unique_ptr<UIWindow> window = UIWindow::initOffscreen({320, 240});
    std::unique_ptr<UIViewController> controller =
        quillmere && window
            ? quillmere->initWithNibName("Quillmere", NSBundle::bundleWithPath(argv[2]))
            : nullptr;
    // Loaded as the window will show it, so its drawable is made at the window's size.
    if (!controller || !controller->loadViewIfNeeded(window->presentation())) {
        std::fprintf(stderr, "minimal-host: the module made no view (see the log above)\n");
        return 1;
    }
    window->setRootViewController(std::move(controller));
    NSRunLoop::currentRunLoop()->runForTicks(30);

    const CAEAGLFrame* frame = window->latestFrame();
    if (frame == nullptr || frame->rgbaBottomUp.empty()) {
        std::fprintf(stderr, "minimal-host: no frame was presented\n");
        return 1;
    }
    std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> png(spng_ctx_new(SPNG_CTX_ENCODER),
                                                            &spng_ctx_free);
    std::unique_ptr<std::FILE, decltype(&std::fclose)> out(std::fopen(argv[3], "wb"), &std::fclose);
    spng_ihdr ihdr{};
    ihdr.width = static_cast<std::uint32_t>(frame->width);
    ihdr.height = static_cast<std::uint32_t>(frame->height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    // A frame keeps its rows as GL reads them, the bottom row first: row(y) counts from the top.
    bool written = png && out && spng_set_png_file(png.get(), out.get()) == 0 &&
                   spng_set_ihdr(png.get(), &ihdr) == 0 &&
                   spng_encode_image(png.get(), nullptr, 0, SPNG_FMT_PNG,
                                     SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE) == 0;
    for (int y = 0; written && y < frame->height; ++y) {
        const int status = spng_encode_row(png.get(), frame->row(y), frame->rowBytes());
        written = status == 0 || (status == SPNG_EOI && y == frame->height - 1);
    }
    if (!written) {
        std::fprintf(stderr, "minimal-host: cannot write %s\n", argv[3]);
        return 1;
    }
    std::printf("wrote %s: frame %llu, %d x %d\n", argv[3],
                static_cast<unsigned long long>(frame->number), frame->width, frame->height);
    return 0;
}
