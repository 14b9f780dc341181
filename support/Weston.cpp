// SPDX-License-Identifier: MIT
#include "support/Weston.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool connectable(const fs::path& socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    const bool ok =
        fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// Waits a bounded while for `done`; false if it never held.
template <class Predicate>
bool waitFor(Predicate done) {
    for (int i = 0; i < 1000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

} // namespace

bool Weston::start(Kind kind, std::string& skipReason) {
    if (kind == Kind::Desktop && !fs::exists(QUILLMERE_WESTON_TEST_MODULE)) {
        ADD_FAILURE() << "the weston module " << QUILLMERE_WESTON_TEST_MODULE << " is missing";
        return false;
    }
    char folder[] = "/tmp/quillmere-weston-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        ADD_FAILURE() << "cannot make a runtime folder: " << std::strerror(errno);
        return false;
    }
    runtime_ = folder;
    capture_ = runtime_ / "capture";
    input_ = runtime_ / "input";
    const fs::path log = runtime_ / "weston.log";
    std::vector<std::string> args = {"weston",
                                     "--backend=headless-backend.so",
                                     "--use-pixman",
                                     "--no-config",
                                     "--idle-time=0",
                                     "--width=" + std::to_string(kWidth),
                                     "--height=" + std::to_string(kHeight),
                                     "--socket=" + socketName(),
                                     "--log=" + log.string()};
    if (kind == Kind::Desktop)
        args.push_back(std::string("--modules=") + QUILLMERE_WESTON_TEST_MODULE);
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime_.string(),
                                    "QUILLMERE_WESTON_CAPTURE=" + capture_.string(),
                                    "QUILLMERE_WESTON_INPUT=" + input_.string()};
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0 &&
            std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0)
            env.emplace_back(*e);
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ == 0) {
        // Goes with the test program, however that ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (pid_ < 0) {
        ADD_FAILURE() << "cannot start weston: " << std::strerror(errno);
        return false;
    }
    const fs::path socketPath = runtime_ / socketName();
    int status = 0;
    // A desktop takes connections before its module is in: until the module says it is, the
    // signals it answers would end weston.
    const fs::path moduleReady = capture_.string() + ".ready";
    const bool up = waitFor([&] {
        return ::waitpid(pid_, &status, WNOHANG) == pid_
                   ? (pid_ = -1, true)
                   : connectable(socketPath) && (kind != Kind::Desktop || fs::exists(moduleReady));
    });
    if (pid_ < 0 && WIFEXITED(status) && WEXITSTATUS(status) == 127) {
        skipReason = "weston is not installed (bash scripts/setup.sh installs it)";
        return false;
    }
    if (pid_ < 0 || !up) {
        ADD_FAILURE() << "weston did not come up; its log:\n" << slurp(log);
        return false;
    }
    return true;
}

Weston::~Weston() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    if (!runtime_.empty()) {
        std::error_code ignored;
        fs::remove_all(runtime_, ignored);
    }
}

std::string Weston::socketName() const {
    return "wayland-quillmere-test";
}

// Through the module: SIGUSR2 has it write the picture to the capture file.
std::vector<std::uint8_t> Weston::capture(int& width, int& height) {
    width = height = 0;
    std::error_code ignored;
    fs::remove(capture_, ignored);
    ::kill(pid_, SIGUSR2);
    if (!waitFor([&] { return fs::exists(capture_); }))
        return {};
    std::ifstream in(capture_, std::ios::binary);
    in >> width >> height;
    in.get();
    std::vector<std::uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    in.read(reinterpret_cast<char*>(rgba.data()), static_cast<std::streamsize>(rgba.size()));
    if (!in)
        return {};
    for (size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 255; // as shown: the window is opaque
    return rgba;
}

// A window's first frame reaches the compositor's list of windows at its next repaint, and
// while the desktop starts (its shell's helper coming up) the list may go without it a while.
void Weston::waitForAWindow() {
    waitFor([&] {
        int width = 0, height = 0;
        capture(width, height);
        return width > 0;
    });
}

// Through the module: SIGUSR1, once weston shows the window.
void Weston::closeWindows() {
    waitForAWindow();
    ::kill(pid_, SIGUSR1);
}

// Through the module: SIGRTMIN has it do the lines of the input file, which it then removes.
void Weston::act(const std::vector<std::string>& lines, bool inTheWindow) {
    if (inTheWindow)
        waitForAWindow();
    {
        std::ofstream out(input_.string() + ".part");
        for (const std::string& line : lines)
            out << line << "\n";
    }
    fs::rename(input_.string() + ".part", input_);
    ::kill(pid_, SIGRTMIN);
    EXPECT_TRUE(waitFor([&] { return !fs::exists(input_); })) << "weston did not act";
}

void Weston::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}
