// Runs a program as a user would, without a shell, and keeps what it prints.
#ifndef QUILLMERE_TESTS_SUPPORT_PROGRAM_RUN_H
#define QUILLMERE_TESTS_SUPPORT_PROGRAM_RUN_H

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct RunOptions {
    std::filesystem::path workDir; // empty: the test's own
    // "NAME=value" sets NAME for the program; "NAME" alone takes it away.
    std::vector<std::string> environment;
    // Both streams into ProgramRun::out, as the program interleaved them; else err apart.
    bool mergeErrors = true;
};

struct ProgramRun {
    int status = -1; // the exit status; -1 when the program could not start or did not exit
    std::string out;
    std::string err;
};

// Runs `program` (a path) with `args`, its stdin /dev/null, and waits for it to end.
ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                      const RunOptions& options = {});

} // namespace testsupport

#endif
