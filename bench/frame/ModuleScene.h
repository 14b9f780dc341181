// SPDX-License-Identifier: MIT
// The module's headless path as a host drives it, in this process: the module loaded with
// dlopen, its controller shown in an offscreen window through an interface file whose root view
// is the module's EAGLView, one run-loop tick a frame.
#ifndef QUILLMERE_BENCH_MODULE_SCENE_H
#define QUILLMERE_BENCH_MODULE_SCENE_H

#include "platform/CAEAGLLayer.h"
#include "platform/UIWindow.h"

#include <memory>
#include <string>

class NSBundle;

namespace bench {

class ModuleScene {
public:
    // Loads the module (once per process) and shows its controller at `width` x `height`, its
    // character model taken from `modelFile` when one is given. Null, with `error` set, when
    // the module, its class or its view cannot be had.
    static std::unique_ptr<ModuleScene> show(const std::string& modulePath, int width, int height,
                                             std::string& error, const std::string& modelFile = {});
    ModuleScene(const ModuleScene&) = delete;
    ModuleScene& operator=(const ModuleScene&) = delete;
    ~ModuleScene();

    // One display refresh: the module draws and presents one frame.
    void frame();
    // Waits until the module's context has finished every command given so far.
    void finish();
    const CAEAGLFrame& latestFrame() const { return *window_->latestFrame(); }
    UIWindow& window() { return *window_; }

private:
    ModuleScene() = default;

    std::string folder_; // the interface file, and the model laid over the module's own
    NSBundle* moduleBundle_ = nullptr;
    std::unique_ptr<UIWindow> window_;
};

} // namespace bench

#endif
