// SPDX-License-Identifier: MIT
#include "host/HostSession.h"

#include "host/Failure.h"
#include "host/HostPaths.h"
#include "host/Interrupt.h"
#include "host/Progress.h"
#include "host/Recording.h"
#include "host/Snapshot.h"
#include "host/UserResources.h"
#include "platform/CAEAGLLayer.h"
#include "platform/EAGLContext.h"
#include "platform/NSBundle.h"
#include "platform/NSClass.h"
#include "platform/NSCoder.h"
#include "platform/NSLog.h"
#include "platform/NSRunLoop.h"
#include "platform/UIWindow.h"
#include "shell/EAGLViewAnimation.h"
#include "shell/QuillmereControls.h"
#include "viewer/ViewerControls.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace host {

namespace {

// The host's interface file, "<name>.interface" in its resource folder; its root view is the
// module's EAGLView.
constexpr const char* kInterfaceName = "Quillmere";
constexpr const char* kControllerClass = "Quillmere";

using Clock = std::chrono::steady_clock;

// Whether this system has no OpenGL ES 2.0 at all: asked only once the view has failed, whose
// context has said why in the log already.
bool noOpenGLES2() {
    NSLogSink previous = NSLogSetSink([](std::string_view) {});
    const bool none = !EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
    NSLogSetSink(previous);
    return none;
}

// The view's animation interval, through the animation interface the module's GL view offers.
bool setFrameInterval(UIView* view, NSInteger interval) {
    auto* animation = dynamic_cast<EAGLViewAnimation*>(view);
    if (animation) {
        animation->setAnimationFrameInterval(interval);
    }
    return animation != nullptr;
}

// The module's log while it starts, for the lines that mean the run cannot go on: a user's file
// it could not load (said here naming the user's file, in place of the module's line, which
// names the host's copy), or a drawable it could not make at the run's size. Every other line
// goes where it would have gone.
class StartWatch {
public:
    explicit StartWatch(const UserResources* user) : user_(user) {
        previous_ = NSLogSetSink([this](std::string_view line) { take(line); });
    }
    ~StartWatch() { NSLogSetSink(std::move(previous_)); }
    StartWatch(const StartWatch&) = delete;
    StartWatch& operator=(const StartWatch&) = delete;

    // The first such line's message, or "".
    std::string failure() const {
        std::lock_guard lock(mutex_);
        return failure_;
    }

private:
    void take(std::string_view line) {
        std::string said = user_ ? user_->loadFailure(line) : std::string();
        const bool replaced = !said.empty();
        if (!replaced && line.starts_with("Failed to make complete framebuffer object")) {
            said = "the module could not make its drawable at this size (see the log line "
                   "above); there may not be memory enough for it";
        } else if (!replaced && line.starts_with("Could not read the interface file")) {
            said = "the host's interface file could not be read (see the log line above)";
        }
        if (!said.empty()) {
            std::lock_guard lock(mutex_);
            failure_ = failure_.empty() ? said : failure_;
        }
        if (!replaced) {
            previous_ ? previous_(line) : NSLogWriteDefault(line);
        }
    }

    const UserResources* user_;
    NSLogSink previous_;
    mutable std::mutex mutex_; // lines may come from any thread
    std::string failure_;
};

// The number of the last frame the view's layer presented, 0 before any or without one.
std::uint64_t presentedFrameNumber(UIView* view) {
    const auto* layer = dynamic_cast<const CAEAGLLayer*>(view->layer());
    return layer ? layer->latestFrame().number : 0;
}

// A module that stops presenting would keep a run of a set number of frames waiting for ever;
// ten seconds of display refreshes without a frame (at the frame interval) end it.
class StallWatch {
public:
    StallWatch(int total, int frameInterval) : limit_(total == 0 ? 0 : 600LL * frameInterval) {}
    // A refresh that brought no frame (one between two frames at a frame interval above 1, or
    // a stall). True once there have been too many in a row.
    bool stalled() { return limit_ != 0 && ++refreshes_ > limit_; }
    void presented() { refreshes_ = 0; }
    std::string message() const {
        return "the module presented no frame in " + std::to_string(limit_) + " display refreshes";
    }

private:
    long long limit_;
    long long refreshes_ = 0;
};

// The viewer's controls of an on-screen window: the keys and the pointer turn the scene
// (viewer/ViewerControls.h) and the title tells what it does; S saves the next frame presented
// (read back as --out reads frames) into the folder the host runs in, H shows the keys in the
// title and on the terminal. Each is said in one line through `say`.
class WindowControls {
public:
    WindowControls(UIWindow& window, std::function<void(const std::string&)> say)
        : window_(window), say_(std::move(say)),
          controls_(window, {[this] { askForFrame(); }, [this] { showKeys(); },
                             [this] { window_.setTitle(controls_.title()); }}) {
        window_.setInputHandler([this](const UIEvent& event) { controls_.handle(event); });
    }
    ~WindowControls() { window_.setInputHandler({}); }
    WindowControls(const WindowControls&) = delete;
    WindowControls& operator=(const WindowControls&) = delete;

    // The controller shown, whose scene the controls turn.
    void show(UIViewController* controller) {
        controls_.setScene(dynamic_cast<QuillmereControls*>(controller));
    }
    // Whether the next frame's pixels are wanted.
    bool wantsFrame() const { return frameAsked_; }
    // A frame the window presented: saved when one was asked for and it was read back.
    void presented(const CAEAGLFrame& frame) {
        if (!frameAsked_ || frame.rgbaBottomUp.empty()) {
            return;
        }
        frameAsked_ = false;
        std::string error;
        const std::string name =
            snapshots_.save(frame.rgbaBottomUp.data(), static_cast<std::uint32_t>(frame.width),
                            static_cast<std::uint32_t>(frame.height), error);
        say(name.empty() ? error
                         : "saved " + name + " (" + std::to_string(frame.width) + "x" +
                               std::to_string(frame.height) + ")");
    }

private:
    // Read back from the frame presented next, in this very tick when the key came in its events.
    void askForFrame() {
        frameAsked_ = true;
        window_.setKeepsFrames(true);
    }
    void showKeys() {
        std::string keys = "keys in the window:";
        for (const std::string& line : viewer::keyHelpLines(viewer::Place::Window)) {
            keys += "\n" + line;
        }
        say(keys);
        window_.setTitle("Quillmere · " + viewer::keyHelpTitle(viewer::Place::Window));
    }
    void say(const std::string& line) { say_(line); }

    UIWindow& window_;
    std::function<void(const std::string&)> say_;
    viewer::ViewerControls controls_;
    Snapshots snapshots_{"."};
    bool frameAsked_ = false;
};

struct FrameRun {
    FrameStats stats;
    std::string failure;
    const CAEAGLFrame* lastFrame = nullptr; // the window's, valid while it lives
};

// Where the frames start: the number of the last frame presented before the view was shown,
// and when the layout pass that showed it began (it draws the first frame of the run).
struct FirstFrame {
    std::uint64_t presentedBefore = 0;
    Clock::time_point shownAt;
};

// Drives the animation until `total` frames are presented (0: until the window is closed), the
// user interrupts, or a frame cannot be recorded. Frame 1 is the first the view presents once
// shown: the one its layout pass drew, at the pose of the animation's first frame.
FrameRun runFrames(UIWindow& window, int total, int frameInterval, FirstFrame first,
                   Recording& recording, ProgressLine& progress, WindowControls* controls) {
    NSRunLoop* runLoop = NSRunLoop::currentRunLoop();
    StallWatch stall(total, frameInterval);
    FrameRun run;
    std::uint64_t lastNumber = first.presentedBefore;
    auto frameStart = first.shownAt;
    while (!window.isClosed() && interruption() == 0) {
        const CAEAGLFrame* frame = run.lastFrame = window.latestFrame();
        if (frame && frame->number != lastNumber) {
            stall.presented();
            lastNumber = frame->number;
            // From frame to frame, recording the last one included.
            const auto now = Clock::now();
            run.stats.add(std::chrono::duration<double, std::milli>(now - frameStart).count());
            frameStart = now;
            run.failure =
                recording.record(run.stats.count(),
                                 frame->rgbaBottomUp.empty() ? nullptr : frame->rgbaBottomUp.data(),
                                 frame->width, frame->height);
            if (!run.failure.empty()) {
                break;
            }
            if (controls) {
                controls->presented(*frame);
            }
            progress.update(run.stats.count());
        } else if (stall.stalled()) {
            run.failure = stall.message();
            break;
        }
        if (total != 0 && run.stats.count() >= total) {
            break;
        }
        // Read back only a frame that is written somewhere.
        window.setKeepsFrames(recording.wants(run.stats.count() + 1) ||
                              (controls && controls->wantsFrame()));
        runLoop->runForTicks(1);
    }
    progress.clear();
    return run;
}

// One run, step by step. Each step returns "" or the one message the run fails with; the
// resources the steps make are members, let go of in the reverse order of their making. A
// signal stops the run at its next step, and the run ends as interrupted unless its outputs
// were already complete.
class Session {
public:
    Session(const HostOptions& options, const std::string& modulePath)
        : options_(options), modulePath_(modulePath), recording_(options) {}

    int run() {
        std::string failure = prepare();
        if (failure.empty() && interruption() == 0) {
            failure = play();
        }
        if (interruption() != 0 && !complete_) {
            return interrupted();
        }
        if (!failure.empty()) {
            recording_.discard();
            return fail(failure);
        }
        return report();
    }

private:
    std::string prepare() {
        for (auto step :
             {&Session::findControllerClass, &Session::layOverUserFiles, &Session::findHostFiles,
              &Session::openWindow, &Session::openOutputs, &Session::showController}) {
            std::string failure = (this->*step)();
            if (!failure.empty() || interruption() != 0) {
                return failure;
            }
        }
        return {};
    }

    std::string findControllerClass() {
        controllerClass_ = NSClassFromString(kControllerClass);
        if (!controllerClass_ || !controllerClass_->initWithNibName) {
            return "module " + modulePath_ + " has no class \"" + kControllerClass + "\"";
        }
        return {};
    }

    // The user's own character goes over the module's before anything reads it. A model
    // without --texture is shown with the texture made beside it, when there is one; a mesh
    // with the texture its conversion made. What the conversion said is said in one line.
    std::string layOverUserFiles() {
        std::string error;
        std::string texture = options_.texture;
        if (texture.empty() && !options_.model.empty()) {
            texture = UserResources::textureBeside(options_.model);
            if (!texture.empty()) {
                std::fprintf(stderr,
                             "quillmere: painting %s with %s, beside it (--texture names "
                             "another image)\n",
                             options_.model.c_str(), texture.c_str());
            }
        }
        if (!options_.model.empty() || !texture.empty()) {
            userResources_ = UserResources::layOver(modulePath_, options_, texture, error);
        }
        if (userResources_ && !userResources_->conversion().empty()) {
            std::fprintf(stderr, "quillmere: %s\n", userResources_->conversion().c_str());
        }
        return error;
    }

    std::string findHostFiles() {
        const std::string resources = hostResourceFolder();
        hostBundle_ = resources.empty() ? nullptr : NSBundle::bundleWithPath(resources);
        if (!hostBundle_ ||
            hostBundle_->pathForResource(kInterfaceName, kInterfaceFileType).empty()) {
            return "the host's interface file " + std::string(kInterfaceName) + "." +
                   kInterfaceFileType + " was not found beside the program (" +
                   (resources.empty() ? executableFolder() + "/../share/quillmere" : resources) +
                   ")";
        }
        return {};
    }

    // Where the view is shown: in a window where one can really be shown, which the platform
    // finds by reaching the display (--window insists on one), else offscreen. Without --window
    // or --headless, going offscreen is said in one line.
    std::string openWindow() {
        const CGSize size{static_cast<CGFloat>(options_.width),
                          static_cast<CGFloat>(options_.height)};
        if (options_.mode != DisplayMode::Headless) {
            const std::string failure = openOnScreen(size);
            if (!failure.empty() && options_.mode == DisplayMode::Window) {
                return "--window: " + failure + "; run with --headless to render offscreen";
            }
            if (!failure.empty()) {
                std::fprintf(stderr, "quillmere: %s: rendering offscreen\n", failure.c_str());
            }
        }
        onScreen_ = static_cast<bool>(window_);
        if (!window_) {
            window_ = UIWindow::initOffscreen(size);
        }
        return {};
    }

    // "" with the window open, else why there is none.
    std::string openOnScreen(CGSize size) {
        const UIWindowDisplay display = UIWindow::onScreenDisplay();
        if (!display.available) {
            return "no display to show a window on (" + display.reason + ")";
        }
        UIWindowOptions windowOptions;
        windowOptions.fullscreen = options_.fullscreen;
        // What the platform logs about a window that did not open goes into the one message.
        std::string said;
        NSLogSink previous = NSLogSetSink([&said](std::string_view line) { said = line; });
        window_ = UIWindow::initOnScreen(viewer::title(""), size, windowOptions);
        NSLogSetSink(previous);
        if (window_) {
            displayName_ = display.name;
            return "";
        }
        return "no window could be opened on the " + display.name +
               (said.empty() ? "" : " (" + said + ")");
    }

    std::string openOutputs() { return recording_.open(); }

    // Loads the view (the module starts: its renderer reads its resources and presents a
    // frame) and shows it, which lays it out and draws the run's first frame.
    std::string showController() {
        StartWatch watch(userResources_.get());
        std::unique_ptr<UIViewController> controller =
            controllerClass_->initWithNibName(kInterfaceName, hostBundle_);
        if (!controller) {
            return "the module's class \"Quillmere\" made no controller";
        }
        // Made as the window shows it, at the run's size from the start; the frame drawn as it
        // is made is not recorded, and is not read back.
        window_->setKeepsFrames(false);
        UIView* view = controller->loadViewIfNeeded(window_->presentation());
        if (!view) {
            if (std::string failure = watch.failure(); !failure.empty()) {
                return failure;
            }
            return noOpenGLES2() ? "no OpenGL ES 2.0 context could be made (see the log line above)"
                                 : "the module could not create its view (see the log above)";
        }
        firstFrame_.presentedBefore = presentedFrameNumber(view);
        firstFrame_.shownAt = Clock::now();
        window_->setKeepsFrames(recording_.wants(1));
        window_->setRootViewController(std::move(controller));
        if (onScreen_) {
            controls_ = std::make_unique<WindowControls>(
                *window_, [this](const std::string& line) { say(line); });
            controls_->show(window_->rootViewController());
        }
        if (std::string failure = watch.failure(); !failure.empty()) {
            return failure;
        }
        if (options_.frameInterval != 1 && !setFrameInterval(view, options_.frameInterval)) {
            return "--frame-interval: the module's view has no animation interval to set";
        }
        return {};
    }

    // Runs the frames, takes the window down and finishes the recording.
    std::string play() {
        if (!onScreen_) {
            NSRunLoop::currentRunLoop()->setPacing(options_.realtime
                                                       ? NSRunLoop::Pacing::RealTime
                                                       : NSRunLoop::Pacing::AsFastAsPossible);
        }
        // A window runs until it is closed unless a number of frames was asked for.
        const int total = onScreen_ && !options_.framesGiven ? 0 : options_.frames;
        progress_.emplace(stderr, total);
        FrameRun run = runFrames(*window_, total, options_.frameInterval, firstFrame_, recording_,
                                 *progress_, controls_.get());
        progress_.reset();
        stats_ = run.stats;
        if (run.failure.empty() && window_->isDisplayLost()) {
            run.failure = "the " + displayName_ + " has gone (its server ended) after " +
                          std::to_string(stats_.count()) + " frame" +
                          (stats_.count() == 1 ? "" : "s");
        }
        tearDown(run.lastFrame);
        if (!run.failure.empty() || interruption() != 0) {
            return run.failure;
        }
        std::string failure = recording_.finish();
        complete_ = failure.empty();
        return failure;
    }

    void tearDown(const CAEAGLFrame* lastFrame) {
        // A window's frames are not read back unless recorded: its size is the window's own.
        const bool read = lastFrame && lastFrame->width > 0;
        width_ = read ? lastFrame->width : options_.width;
        height_ = read ? lastFrame->height : options_.height;
        if (onScreen_) {
            width_ = static_cast<int>(std::lround(window_->bounds().size.width * window_->scale()));
            height_ =
                static_cast<int>(std::lround(window_->bounds().size.height * window_->scale()));
        }
        // Disappearance, then the controller, its view, the renderer and the context, in order.
        controls_.reset();
        window_.reset();
    }

    // What the user is told of a run a signal stopped, once its unfinished outputs are gone.
    int interrupted() {
        const int signal = interruption();
        const std::string removed = recording_.discard();
        const std::string kept = recording_.framesWritten();
        std::string message = "interrupted by " + signalName(signal) + " after " +
                              std::to_string(stats_.count()) + " frame" +
                              (stats_.count() == 1 ? "" : "s");
        if (!removed.empty()) {
            message += "; removed " + removed;
        }
        if (!kept.empty()) {
            message += "; kept the " + kept;
        }
        if (removed.empty() && kept.empty()) {
            message += "; nothing was written";
        }
        fail(message);
        return interruptedStatus(signal);
    }

    // One line for the user while the run goes on, over the progress line where that is shown.
    void say(const std::string& line) {
        if (progress_) {
            progress_->clear();
        }
        std::fprintf(stderr, "quillmere: %s\n", line.c_str());
    }

    // The summary, on stdout. One that cannot be written (a full disk under `>file`) fails the
    // run, though what it recorded is in place.
    int report() const {
        const std::string line =
            summaryLine(stats_, width_, height_, onScreen_ ? "in a window" : "offscreen",
                        recording_.written(), recording_.writingTime());
        if (std::printf("%s\n", line.c_str()) < 0 || std::fflush(stdout) != 0) {
            return fail(std::string("cannot write the summary to the standard output: ") +
                        std::strerror(errno));
        }
        return 0;
    }

    const HostOptions& options_;
    const std::string& modulePath_;
    const NSClass* controllerClass_ = nullptr;
    std::unique_ptr<UserResources> userResources_;
    NSBundle* hostBundle_ = nullptr; // the platform's, kept for the life of the process
    std::unique_ptr<UIWindow> window_;
    std::unique_ptr<WindowControls> controls_; // on screen, once the controller is shown
    std::optional<ProgressLine> progress_;     // while the frames run
    bool onScreen_ = false;
    std::string displayName_; // the display the window is on: "X11 display :0"
    Recording recording_;
    FirstFrame firstFrame_;
    FrameStats stats_;
    bool complete_ = false; // every output is in place
    int width_ = 0;
    int height_ = 0;
};

} // namespace

int runSession(const HostOptions& options, const std::string& modulePath) {
    return Session(options, modulePath).run();
}

} // namespace host
