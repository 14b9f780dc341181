// Runs a command-line program as a user would and keeps what it prints.
#ifndef QUILLMERE_TESTS_TOOLS_PROGRAM_RUN_H
#define QUILLMERE_TESTS_TOOLS_PROGRAM_RUN_H

#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace quillmere::testing {

struct ProgramRun {
    int status;         // exit status, -1 when the program did not exit normally
    std::string output; // stdout and stderr together
};

// The shell words that start `program`, quoted. A cross build's programs cannot be started by
// the machine's kernel: they run under the emulator that ctest runs the tests under
// (QUILLMERE_TEST_EMULATOR, empty in a native build).
inline std::string programCommand(const std::string& program) {
    const std::string emulator = QUILLMERE_TEST_EMULATOR;
    return (emulator.empty() ? "" : emulator + " ") + "'" + program + "'";
}

// `environment` is put before the program as shell assignments ("TMPDIR='/x'"), or empty.
inline ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                             const std::string& environment = "") {
    std::string cmd = environment + (environment.empty() ? "" : " ") + programCommand(program);
    for (const std::string& a : args)
        cmd += " '" + a + "'";
    cmd += " 2>&1";
    ProgramRun r{-1, {}};
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr)
        return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.output.append(buf, n);
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

} // namespace quillmere::testing

#endif
