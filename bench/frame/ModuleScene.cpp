// SPDX-License-Identifier: MIT
#include "ModuleScene.h"

#include "platform/EAGLContext.h"
#include "platform/NSBundle.h"
#include "platform/NSClass.h"
#include "platform/NSRunLoop.h"

#include <GLES2/gl2.h>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>

namespace bench {
namespace fs = std::filesystem;

// Hosts the module offscreen for the benchmarks, one run-loop tick per frame. The scene's
// temporary folder holds a generated interface file and, when a model is given, a link that
// overrides the module's own model. Both must exist before the controller is made from that
// folder. The controller then goes to the offscreen window, which owns it until the destructor
// drops it, with the module's context made current first.
std::unique_ptr<ModuleScene> ModuleScene::show(const std::string& modulePath, int width, int height,
                                               std::string& error, const std::string& modelFile) {
    // The module stays loaded for the process, as in a host.
    void* module = ::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    const NSClass* controllerClass = NSClassFromString("Quillmere");
    if (module == nullptr || controllerClass == nullptr || !controllerClass->initWithNibName) {
        error = "cannot load the module " + modulePath;
        return nullptr;
    }
    // From here an early return runs the destructor, which undoes whatever was set up so far.
    std::unique_ptr<ModuleScene> scene(new ModuleScene());
    scene->folder_ = (fs::temp_directory_path() / "quillmere-bench-XXXXXX").string();
    if (::mkdtemp(scene->folder_.data()) == nullptr) {
        error = "cannot make a temporary folder";
        return nullptr;
    }
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // controller is made.
    std::ofstream(scene->folder_ + "/Bench.interface")
        << "interface 1\nclass EAGLView\nsize " << width << " " << height << "\n";
    if (!modelFile.empty()) {
        // The target is made absolute because a relative link would resolve against the temporary
        // folder.
        fs::create_symlink(fs::absolute(modelFile), scene->folder_ + "/demon.model");
        scene->moduleBundle_ = NSBundle::bundleForClass(::dlsym(module, "mdlLoadModel"));
        scene->moduleBundle_->addOverridePath(scene->folder_);
    }

    NSRunLoop::currentRunLoop()->setPacing(NSRunLoop::Pacing::AsFastAsPossible);
    scene->window_ =
        UIWindow::initOffscreen(CGSize{static_cast<CGFloat>(width), static_cast<CGFloat>(height)});
    std::unique_ptr<UIViewController> controller =
        controllerClass->initWithNibName("Bench", NSBundle::bundleWithPath(scene->folder_));
    // Kept because the move below empties `controller`.
    UIViewController* shown = controller.get();
    scene->window_->setRootViewController(std::move(controller));
    if (shown->view() == nullptr) {
        error = "the module made no view";
        return nullptr;
    }
    return scene;
}

ModuleScene::~ModuleScene() {
    // The view deletes its GL objects in the context that is current: make it the module's
    // again, whatever other contexts of the process were made current meanwhile.
    EAGLContext::setCurrentContext(EAGLContext::currentContext());
    window_.reset();
    if (moduleBundle_ != nullptr) {
        moduleBundle_->removeOverridePaths();
    }
    // Removes the link but not the model it points to; the error code keeps a failed removal from
    // throwing.
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

void ModuleScene::frame() {
    NSRunLoop::currentRunLoop()->runForTicks(1);
}

void ModuleScene::finish() {
    EAGLContext::setCurrentContext(EAGLContext::currentContext());
    glFinish();
}

} // namespace bench
