// SPDX-License-Identifier: MIT
#include "support/ProgramRun.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <pty.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Runs programs as child processes and gathers their output, exit status and signal.
// RunningProgram sends the output to temporary files, which wait() reads once the child has ended;
// runOnTerminal gives the child a pseudo-terminal and reads from it as it runs. Both get their
// command line from commandFor, which may put an emulator in front. A pid_ above 0 stands for a
// child not yet reaped, and wait() resets it so that no later signal goes to a number the system
// has given to another process.
extern char** environ;

namespace testsupport {
namespace {

// The test's environment with the run's changes made to it.
std::vector<std::string> environmentFor(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        env.emplace_back(*entry);
    }
    for (const std::string& change : changes) {
        const std::string name = change.substr(0, change.find('='));
        // Comparing with the "=" included keeps a change to PATH from removing PATHS. A change
        // without "=" stops at this step and so unsets the variable.
        std::erase_if(env, [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
        if (change.find('=') != std::string::npos) {
            env.push_back(change);
        }
    }
    return env;
}

// The pointers lead into `strings`, which must outlive the list and stay unchanged. The null at
// the end is how exec finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> list;
    for (std::string& s : strings) {
        list.push_back(s.data());
    }
    list.push_back(nullptr);
    return list;
}

std::string contents(std::FILE* file) {
    std::string text;
    // The child wrote through a copy of this descriptor, which shares its file position, so
    // reading has to go back to the start.
    std::rewind(file);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        text.append(buffer, n);
    }
    return text;
}

// Starts the program with stdin /dev/null and its output into the two descriptors. Returns
// the errno value of a failure, else 0 with `pid` set.
int spawn(const std::string& program, std::vector<std::string> argv, std::vector<std::string> env,
          const RunOptions& options, int out, int err, pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    // The actions run in the order they are added, so these closes must follow the redirections to
    // have an effect on 0, 1 or 2.
    for (const int stream : options.closedStreams) {
        posix_spawn_file_actions_addclose(&actions, stream);
    }
    const std::filesystem::path& workDir = options.workDir;
    // The change of folder happens before the program is started, so a relative program path is
    // looked up from workDir.
    if (!workDir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    }
    std::vector<char*> argvPointers = pointers(argv), envPointers = pointers(env);
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argvPointers.data(),
                               envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

// The machine an ELF file is built for (its e_machine), or 0 for any other file.
unsigned elfMachine(const std::string& file) {
    unsigned char header[20] = {};
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), std::fclose);
    // Twenty bytes reach just past e_machine, at offsets 18 and 19. A shorter file counts as not
    // ELF.
    if (!in || std::fread(header, 1, sizeof header, in.get()) != sizeof header ||
        std::memcmp(header, "\177ELF", 4) != 0) {
        return 0;
    }
    // e_machine, in the file's byte order (EI_DATA: 1 little-endian, 2 big-endian).
    return header[5] == 2 ? header[18] * 256u + header[19] : header[19] * 256u + header[18];
}

} // namespace

std::vector<std::string> commandFor(const std::string& program) {
    std::vector<std::string> words;
    std::istringstream emulator(QUILLMERE_TEST_EMULATOR);
    for (std::string word; emulator >> word;) {
        words.push_back(word);
    }
    // The machine's own programs (a shell, env, ffprobe) and scripts start as they are.
    if (!words.empty() && elfMachine(program) != elfMachine("/proc/self/exe")) {
        // The emulator stays just for programs built for the same machine as this test program. A
        // script has no ELF header, gives 0 and so runs directly.
        words.clear();
    }
    words.push_back(program);
    return words;
}

RunningProgram::RunningProgram(const std::string& program, const std::vector<std::string>& args,
                               const RunOptions& options)
    // Files rather than pipes: nothing to drain while the program runs.
    : out_(std::tmpfile(), std::fclose), err_(std::tmpfile(), std::fclose) {
    if (!out_ || !err_) {
        failure_ = "no temporary file for the program's output";
        return;
    }
    std::vector<std::string> argv = commandFor(program);
    // Copied because argv is moved away in the call below.
    const std::string executable = argv.front();
    argv.insert(argv.end(), args.begin(), args.end());
    const int rc =
        spawn(executable, std::move(argv), environmentFor(options.environment), options,
              ::fileno(out_.get()), ::fileno(options.mergeErrors ? out_.get() : err_.get()), pid_);
    if (rc != 0) {
        // Marks that there is no child: signal() and the destructor then do nothing, and wait()
        // returns failure_ as the error text.
        pid_ = -1;
        failure_ = program + ": " + std::strerror(rc);
    }
}

RunningProgram::~RunningProgram() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        // Reaps the killed child, which would otherwise remain as a zombie.
        wait();
    }
}

bool RunningProgram::alive() const {
    // WNOWAIT leaves the exit status for wait() to collect. With WNOHANG a running child leaves
    // si_pid at 0.
    siginfo_t info{};
    return pid_ > 0 &&
           ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

void RunningProgram::signal(int signal) const {
    if (pid_ > 0) {
        ::kill(pid_, signal);
    }
}

ProgramRun RunningProgram::wait(std::chrono::milliseconds limit) {
    ProgramRun run;
    if (pid_ <= 0) {
        run.err = failure_;
        return run;
    }
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + limit;
    pid_t done = 0;
    // waitpid returns 0 while the child runs, so it is polled every 5 ms until it ends or the
    // limit passes.
    while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (done == 0) {
        run.timedOut = true;
        ::kill(pid_, SIGKILL);
        // After SIGKILL the end is certain, so this blocks, starting over if a signal handler
        // interrupts it.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
    // A child ended by a signal has status -1 and the signal's number; one that exited has its
    // code and signal 0.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.out = contents(out_.get());
    run.err = contents(err_.get());
    return run;
}

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
    return RunningProgram(program, args, options).wait();
}

ProgramRun runOnTerminal(const std::string& program, const std::vector<std::string>& args,
                         unsigned short columns) {
    ProgramRun run;
    int master = -1, slave = -1;
    winsize size{};
    size.ws_row = 40;
    size.ws_col = columns;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        run.err = std::string("openpty: ") + std::strerror(errno);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, slave, 1);
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
    // The child must not hold the master side, which belongs to the reader.
    posix_spawn_file_actions_addclose(&actions, master);
    std::vector<std::string> words = commandFor(program);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv = pointers(words);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawn(&pid, words.front().c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(slave);
    if (spawned != 0) {
        ::close(master);
        run.err = "cannot start " + program + ": " + std::strerror(spawned);
        return run;
    }
    // Reading ends when the last holder of the slave side closes it, which is why this process
    // closed its own copy first. There is no time limit here.
    char buffer[4096];
    // The terminal ends its lines with "\r\n"; the carriage returns are dropped.
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) {
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\r') {
                run.out += buffer[i];
            }
        }
    }
    ::close(master);
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid) {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return run;
}

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(prefix)) {
            lines.push_back(line);
        }
    }
    return lines;
}

} // namespace testsupport
