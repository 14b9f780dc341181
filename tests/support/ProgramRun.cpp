#include "tests/support/ProgramRun.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {
namespace {

using File = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

// The test's environment with the run's changes made to it.
std::vector<std::string> environmentFor(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        env.emplace_back(*entry);
    }
    for (const std::string& change : changes) {
        const std::string name = change.substr(0, change.find('='));
        std::erase_if(env, [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
        if (change.find('=') != std::string::npos) {
            env.push_back(change);
        }
    }
    return env;
}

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
          const std::filesystem::path& workDir, int out, int err, pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    if (!workDir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    }
    std::vector<char*> argvPointers = pointers(argv), envPointers = pointers(env);
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argvPointers.data(),
                               envPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

// The words that start a program of the build: a cross build's programs cannot be started by the
// machine's kernel, so they run under the emulator that ctest runs the tests under
// (QUILLMERE_TEST_EMULATOR, empty in a native build).
std::vector<std::string> starting(const std::string& program) {
    std::vector<std::string> words;
    std::istringstream emulator(QUILLMERE_TEST_EMULATOR);
    for (std::string word; emulator >> word;) {
        words.push_back(word);
    }
    words.push_back(program);
    return words;
}

} // namespace

ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options) {
    ProgramRun run;
    // Files rather than pipes: nothing to drain while the program runs.
    File out(std::tmpfile(), std::fclose), err(std::tmpfile(), std::fclose);
    if (!out || !err) {
        return run;
    }
    std::vector<std::string> argv = starting(program);
    const std::string executable = argv.front();
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = -1;
    const int rc =
        spawn(executable, std::move(argv), environmentFor(options.environment), options.workDir,
              ::fileno(out.get()), ::fileno(options.mergeErrors ? out.get() : err.get()), pid);
    if (rc != 0) {
        run.err = program + ": " + std::strerror(rc);
        return run;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = contents(out.get());
    run.err = contents(err.get());
    return run;
}

} // namespace testsupport
