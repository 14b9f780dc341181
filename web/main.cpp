// SPDX-License-Identifier: MIT
// The page's program: the web counterpart of the host program. The module is linked into the
// page rather than loaded, and registers its classes as it starts; the program finds the class
// `Quillmere` by name, shows it on the page's canvas with an interface file of its own, and runs
// the run loop, whose refreshes are the browser's animation frames. Before each refresh it takes
// the files the user dropped on the page and shows the scene anew with those the module loads.
#include "Page.h"
#include "UserFiles.h"
#include "assets/modelUtil.h"
#include "platform/EAGLContext.h"
#include "platform/NSBundle.h"
#include "platform/NSClass.h"
#include "platform/NSLog.h"
#include "platform/NSRunLoop.h"
#include "platform/UIWindow.h"
#include "viewer/ViewerControls.h"

#include <memory>
#include <string>

namespace {

constexpr const char* kInterfaceName = "Quillmere";
constexpr const char* kControllerClass = "Quillmere";

// The scene as it runs: the class that makes its controller, the window it shows in, and the
// frames shown since it was last shown (a file the user drops shows it anew).
class Session {
public:
    Session(const NSClass& controllerClass, NSBundle& bundle, std::unique_ptr<UIWindow> window,
            int frameLimit)
        : controllerClass_(controllerClass), bundle_(bundle), window_(std::move(window)),
          userFiles_(NSBundle::bundleForClass(reinterpret_cast<const void*>(&mdlLoadModel))),
          frameLimit_(frameLimit),
          controls_(*window_, {[this] { askForFrame(); }, [] { page::toggleKeys(); },
                               [this] { page::sceneState(controls_.state()); }}) {
        window_->setKeepsFrames(frameLimit_ > 0);
        window_->setInputHandler([this](const UIEvent& event) { controls_.handle(event); });
        std::string keys;
        for (const viewer::KeyHelp& key : viewer::keyHelp(viewer::Place::Page)) {
            keys += key.keys + "\t" + key.what + "\n";
        }
        page::setKeys(keys);
    }

    // Shows a new controller of the module (the user's files, when laid over, are read now).
    // False, with the page told why, when the module makes no view.
    bool show() {
        std::unique_ptr<UIViewController> controller =
            controllerClass_.initWithNibName(kInterfaceName, &bundle_);
        if (!controller) {
            page::fail("The module's class \"Quillmere\" made no controller.");
            return false;
        }
        // One scene at a time (the module's renderer is one per process): the one shown before
        // goes first.
        controls_.setScene(nullptr);
        window_->removeRootViewController().reset();
        // Loaded first (the module starts and presents its first frame), then shown: showing
        // lays the view out, which draws the run's frame 1, at the animation's first pose, as
        // the host counts frames.
        UIView* view = controller->loadViewIfNeeded(window_->presentation());
        if (!view) {
            page::fail("The module could not create its view (the console tells why).");
            return false;
        }
        auto* layer = dynamic_cast<CAEAGLLayer*>(view->layer());
        lastNumber_ = layer != nullptr ? layer->latestFrame().number : 0;
        window_->setRootViewController(std::move(controller));
        controls_.setScene(dynamic_cast<QuillmereControls*>(window_->rootViewController()));
        shown_ = 0;
        return true;
    }

    // Before each refresh: counts the frames presented since the view was shown (as the host
    // counts them: frame 1 is the one its layout pass drew), hands a frame the user saves to the
    // page, and ends the run at the limit.
    void tick() {
        takeDroppedFiles();
        const CAEAGLFrame* frame = window_->latestFrame();
        if (frame == nullptr || frame->number == lastNumber_) {
            return;
        }
        shown_ += frame->number - lastNumber_;
        lastNumber_ = frame->number;
        page::framesShown(shown_, frame->width, frame->height);
        if (frameAsked_ && !frame->rgbaBottomUp.empty()) {
            frameAsked_ = false;
            window_->setKeepsFrames(frameLimit_ > 0);
            page::downloadFrame(frame->width, frame->height, frame->rgbaBottomUp.data());
        }
        if (frameLimit_ > 0 && shown_ >= static_cast<std::uint64_t>(frameLimit_)) {
            page::lastFrame(frame->width, frame->height, shown_, frame->rgbaBottomUp.data());
            NSRunLoop::currentRunLoop()->stop();
        }
    }

    void end() {
        controls_.setScene(nullptr);
        window_->setInputHandler({});
        window_.reset();
    }

private:
    // The frame presented next is read back (in this very refresh, the key having come with the
    // window's events) and handed to the page at the next tick.
    void askForFrame() {
        frameAsked_ = true;
        window_->setKeepsFrames(true);
    }

    void takeDroppedFiles() {
        bool laid = false;
        while (std::optional<page::DroppedFile> file = page::takeDroppedFile()) {
            laid = userFiles_.take(*file) || laid;
        }
        if (laid) {
            show();
        }
    }

    const NSClass& controllerClass_;
    NSBundle& bundle_;
    std::unique_ptr<UIWindow> window_;
    UserFiles userFiles_;
    std::uint64_t lastNumber_ = 0;
    std::uint64_t shown_ = 0;
    int frameLimit_;
    bool frameAsked_ = false;
    viewer::ViewerControls controls_;
};

} // namespace

int main() {
    // The module's log goes to the console as it would by default, and its problems onto the page.
    NSLogSetSink([](std::string_view line) { page::log(std::string(line)); });

    const NSClass* controllerClass = NSClassFromString(kControllerClass);
    if (controllerClass == nullptr || !controllerClass->initWithNibName) {
        page::fail("The module has no class \"Quillmere\".");
        return 1;
    }
    NSBundle* bundle = NSBundle::mainBundle();
    if (bundle == nullptr || bundle->pathForResource(kInterfaceName, "interface").empty()) {
        page::fail("The page's interface file Quillmere.interface is missing from its files.");
        return 1;
    }
    // The canvas's own size wins over the one asked for here: the page lays it out.
    std::unique_ptr<UIWindow> window = UIWindow::initOnScreen("Quillmere", CGSize{1280, 720});
    if (!window) {
        page::fail(
            "This browser gives the page no WebGL, which the scene needs (WebGL 1, the web's "
            "OpenGL ES 2.0).");
        return 1;
    }
    Session session(*controllerClass, *bundle, std::move(window), page::frameLimit());
    if (!session.show()) {
        return 1;
    }
    // The view's context is current once it has drawn its first frame.
    if (!EAGLHasExtension("GL_OES_vertex_array_object")) {
        page::fail("This browser's WebGL lacks vertex array objects (OES_vertex_array_object), "
                   "which the scene needs.");
        return 1;
    }
    page::started();

    NSRunLoop* runLoop = NSRunLoop::currentRunLoop();
    const std::uint64_t observer = runLoop->addTickObserver([&session] { session.tick(); });
    runLoop->run();
    runLoop->removeTickObserver(observer);
    // Disappearance, then the controller, its view, the renderer and the context, in order.
    session.end();
    page::finished();
    return 0;
}
