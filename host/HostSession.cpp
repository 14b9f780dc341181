#include "host/HostSession.h"

#include "host/FrameFiles.h"
#include "host/HostPaths.h"
#include "host/Progress.h"
#include "host/UserResources.h"
#include "platform/EAGLContext.h"
#include "platform/NSBundle.h"
#include "platform/NSClass.h"
#include "platform/NSCoder.h"
#include "platform/NSLog.h"
#include "platform/NSRunLoop.h"
#include "platform/UIWindow.h"
#include "shell/EAGLViewAnimation.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <unistd.h>

namespace host {
namespace fs = std::filesystem;

namespace {

// The host's interface file, "<name>.interface" in its resource folder; its root view is the
// module's EAGLView.
constexpr const char* kInterfaceName = "Quillmere";
constexpr const char* kControllerClass = "Quillmere";

volatile std::sig_atomic_t g_interrupted = 0;

void onInterrupt(int) {
    g_interrupted = 1;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "quillmere: %s\n", message.c_str());
    return 1;
}

bool displayNamed() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            return true;
        }
    }
    return false;
}

// Makes `dir` (and its parents) and proves a file can be created in it. Remembers whether it
// made the folder, so a run that fails before writing anything leaves no trace.
struct OutputFolder {
    fs::path path;
    bool created = false;

    std::string prepare(const std::string& dir) {
        path = dir;
        std::error_code ec;
        if (!fs::exists(path, ec)) {
            created = fs::create_directories(path, ec);
            if (ec) {
                return "cannot create output folder " + dir + ": " + ec.message();
            }
        } else if (!fs::is_directory(path, ec)) {
            return "cannot write frames into " + dir + ": it is not a folder";
        }
        const fs::path probe = path / ".quillmere-write-test";
        int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            const std::string why = std::strerror(errno);
            discardIfUnused();
            return "cannot write frames into " + dir + ": " + why;
        }
        ::close(fd);
        ::unlink(probe.c_str());
        return {};
    }
    void discardIfUnused() {
        std::error_code ec;
        if (created && fs::is_empty(path, ec)) {
            fs::remove(path, ec);
        }
        created = false;
    }
};

// The view's animation interval, through the animation interface the module's GL view offers.
bool setFrameInterval(UIView* view, NSInteger interval) {
    auto* animation = dynamic_cast<EAGLViewAnimation*>(view);
    if (animation) {
        animation->setAnimationFrameInterval(interval);
    }
    return animation != nullptr;
}

} // namespace

int runSession(const HostOptions& options, const std::string& modulePath) {
    const NSClass* controllerClass = NSClassFromString(kControllerClass);
    if (!controllerClass || !controllerClass->initWithNibName) {
        return fail("module " + modulePath + " has no class \"" + kControllerClass + "\"");
    }
    // The user's own character goes over the module's before anything reads it.
    std::unique_ptr<UserResources> userResources;
    if (!options.model.empty() || !options.texture.empty()) {
        std::string error;
        userResources = UserResources::layOver(modulePath, options.model, options.texture, error);
        if (!userResources) {
            return fail(error);
        }
    }
    const std::string resources = hostResourceFolder();
    NSBundle* hostBundle = resources.empty() ? nullptr : NSBundle::bundleWithPath(resources);
    if (!hostBundle || hostBundle->pathForResource(kInterfaceName, kInterfaceFileType).empty()) {
        return fail("the host's interface file " + std::string(kInterfaceName) + "." +
                    kInterfaceFileType + " was not found beside the program (" +
                    (resources.empty() ? executableFolder() + "/../share/quillmere" : resources) +
                    ")");
    }

    // An offscreen context made first, so that no OpenGL ES 2.0 is told as such rather than as
    // a view that failed. It is kept for the run: it holds the system's GL driver loaded while a
    // window's own driver stack comes and goes.
    const std::shared_ptr<EAGLContext> probe = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
    if (!probe) {
        return fail("no OpenGL ES 2.0 context could be made (see the log line above)");
    }

    // Where the view is shown. Without --window or --headless, a window is tried where a
    // display is named, and the run goes offscreen quietly when none opens.
    const CGSize size{static_cast<CGFloat>(options.width), static_cast<CGFloat>(options.height)};
    std::unique_ptr<UIWindow> window;
    if (options.mode == DisplayMode::Window) {
        UIWindowOptions windowOptions;
        windowOptions.fullscreen = options.fullscreen;
        window = UIWindow::initOnScreen("Quillmere", size, windowOptions);
        if (!window) {
            return fail("--window: no window could be opened (no display, or no OpenGL ES 2.0 "
                        "for it); run with --headless to render offscreen");
        }
    } else if (options.mode == DisplayMode::Automatic && displayNamed()) {
        NSLogSink previous = NSLogSetSink([](std::string_view) {});
        UIWindowOptions windowOptions;
        windowOptions.fullscreen = options.fullscreen;
        window = UIWindow::initOnScreen("Quillmere", size, windowOptions);
        NSLogSetSink(previous);
    }
    const bool onScreen = static_cast<bool>(window);
    if (!window) {
        window = UIWindow::initOffscreen(size);
    }

    std::unique_ptr<VideoEncoder> video;
    if (!options.video.empty()) {
        std::string error;
        video = VideoEncoder::open(options.video, static_cast<std::uint32_t>(options.width),
                                   static_cast<std::uint32_t>(options.height),
                                   60.0 / options.frameInterval, error);
        if (!video) {
            return fail(error);
        }
    }
    OutputFolder out;
    if (!options.outDir.empty()) {
        std::string error = out.prepare(options.outDir);
        if (!error.empty()) {
            return fail(error);
        }
    }

    std::unique_ptr<UIViewController> controller =
        controllerClass->initWithNibName(kInterfaceName, hostBundle);
    if (!controller) {
        out.discardIfUnused();
        return fail("the module's class \"Quillmere\" made no controller");
    }
    UIViewController* shown = controller.get();
    window->setRootViewController(std::move(controller));
    if (!shown->view()) {
        out.discardIfUnused();
        return fail("the module could not create its view (see the log above)");
    }
    if (options.frameInterval != 1 && !setFrameInterval(shown->view(), options.frameInterval)) {
        out.discardIfUnused();
        return fail("--frame-interval: the module's view has no animation interval to set");
    }

    NSRunLoop* runLoop = NSRunLoop::currentRunLoop();
    if (!onScreen) {
        runLoop->setPacing(options.realtime ? NSRunLoop::Pacing::RealTime
                                            : NSRunLoop::Pacing::AsFastAsPossible);
    }
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);

    // A window runs until it is closed unless a number of frames was asked for.
    const int total = onScreen && !options.framesGiven ? 0 : options.frames;
    ProgressLine progress(stderr, total);
    FrameStats stats;
    int written = 0;
    std::string failure;
    const CAEAGLFrame* frame = window->latestFrame();
    std::uint64_t lastNumber = frame ? frame->number : 0;
    using Clock = std::chrono::steady_clock;
    auto frameStart = Clock::now();

    // A module that stops presenting would keep a run of a set number of frames waiting for
    // ever; ten seconds of display refreshes without a frame (at the frame interval) ends it.
    const long long stallLimit = 600LL * options.frameInterval;
    long long refreshesWithoutFrame = 0;
    while ((total == 0 || stats.count() < total) && !window->isClosed() && !g_interrupted) {
        runLoop->runForTicks(1);
        frame = window->latestFrame();
        if (!frame || frame->number == lastNumber) {
            // a refresh between two frames at a frame interval above 1
            if (total != 0 && ++refreshesWithoutFrame > stallLimit) {
                failure = "the module presented no frame in " + std::to_string(stallLimit) +
                          " display refreshes";
                break;
            }
            continue;
        }
        refreshesWithoutFrame = 0;
        lastNumber = frame->number;
        const auto now = Clock::now();
        stats.add(std::chrono::duration<double, std::milli>(now - frameStart).count());
        const int number = stats.count();
        if (!options.outDir.empty() &&
            (options.still ? number == *options.still : (number - 1) % options.every == 0)) {
            failure = writePng(out.path / frameFileName(number, options.frames),
                               frame->rgbaBottomUp.data(), static_cast<std::uint32_t>(frame->width),
                               static_cast<std::uint32_t>(frame->height));
            if (!failure.empty()) {
                break;
            }
            ++written;
        }
        if (video) {
            failure = video->writeFrame(frame->rgbaBottomUp.data());
            if (!failure.empty()) {
                break;
            }
        }
        progress.update(number);
        frameStart = Clock::now();
    }
    progress.clear();

    // A window's frames are not read back unless recorded: its size is the window's own.
    int width = frame ? frame->width : options.width;
    int height = frame ? frame->height : options.height;
    if (onScreen) {
        width = static_cast<int>(std::lround(window->bounds().size.width * window->scale()));
        height = static_cast<int>(std::lround(window->bounds().size.height * window->scale()));
    }
    // Disappearance, then the controller, its view, the renderer and the context, in order.
    window.reset();

    if (g_interrupted) {
        video.reset(); // an unfinished video is removed
        out.discardIfUnused();
        return fail("interrupted after " + std::to_string(stats.count()) + " frames");
    }
    if (failure.empty() && video) {
        failure = video->finish();
    }
    if (!failure.empty()) {
        video.reset();
        out.discardIfUnused();
        return fail(failure);
    }

    std::string what;
    if (!options.outDir.empty()) {
        what = std::to_string(written) + " PNG frame" + (written == 1 ? "" : "s") + " in " +
               options.outDir;
    }
    if (video) {
        what += (what.empty() ? "" : " and ") + std::string("the video ") + options.video;
    }
    std::printf(
        "%s\n",
        summaryLine(stats, width, height, onScreen ? "in a window" : "offscreen", what).c_str());
    return 0;
}

} // namespace host
