// SPDX-License-Identifier: MIT
#include "MeshConversion.h"

#include "common/UniqueFd.h"
#include "host/ChildProcess.h"
#include "host/HostPaths.h"
#include "host/Interrupt.h"
#include "tools/quillmere-model/conversionReport.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace host {
namespace fs = std::filesystem;
using quillmere::common::UniqueFd;

namespace {

constexpr const char* kModelTool = "quillmere-model";

std::vector<std::string> toolArguments(const std::string& tool, const MeshConversion& c,
                                       const fs::path& output) {
    std::vector<std::string> args = {tool, "convert", "--fit"};
    if (c.yUp) {
        args.emplace_back("--y-up");
    }
    if (c.zUp) {
        args.emplace_back("--z-up");
    }
    if (!c.withTexture) {
        args.emplace_back("--no-texture");
    }
    // Whatever the mesh's name looks like, it is a file's name.
    args.insert(args.end(), {"--", c.mesh, output.string()});
    return args;
}

// What the tool prints, read as it comes from both its streams until it closes them; lines of
// progress are passed on to our standard error at once. False when a signal stops the run.
bool readTool(int out, int err, const std::string& mesh, std::string& printed, std::string& said) {
    std::array<pollfd, 2> fds{{{out, POLLIN, 0}, {err, POLLIN, 0}}};
    std::size_t passedOn = 0; // of `said`, the lines already looked at
    char buffer[4096];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (waitUntilReady(fds, std::chrono::milliseconds(-1)) == Wait::Interrupted) {
            return false;
        }
        bool read = false;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0 && !(n < 0 && errno == EINTR)) {
                fds[i].fd = -1;
            } else if (n > 0) {
                (i == 0 ? printed : said).append(buffer, static_cast<std::size_t>(n));
            }
            read = true;
        }
        if (!read) {
            break; // the wait failed: the tool finds its output closed, and ends
        }
        for (std::size_t end = said.find('\n', passedOn); end != std::string::npos;
             end = said.find('\n', passedOn)) {
            const std::string_view line(said.data() + passedOn, end - passedOn);
            if (quillmere::tools::isToolProgressLine(line)) {
                std::fprintf(stderr, "quillmere: converting %s: %.*s\n", mesh.c_str(),
                             static_cast<int>(line.size()), line.data());
            }
            passedOn = end + 1;
        }
    }
    return true;
}

} // namespace

ConvertedMesh convertMesh(const MeshConversion& c) {
    ConvertedMesh result;
    const std::string tool = executableFolder() + "/" + kModelTool;
    if (::access(tool.c_str(), X_OK) != 0) {
        result.line = "--model: " + c.mesh + " is not a model file (.model), and " + tool +
                      ", which converts meshes, is missing";
        return result;
    }
    // Named after the mesh, as `quillmere-model convert` users name theirs: what the tool says
    // of it reads as it would for them.
    const fs::path output = c.folder / (fs::path(c.mesh).stem().string() + ".model");
    std::optional<quillmere::common::Pipe> out = quillmere::common::makePipe();
    std::optional<quillmere::common::Pipe> err = quillmere::common::makePipe();
    int error = 0;
    ChildProcess child;
    if (out && err) {
        child =
            ChildProcess::spawn(tool, toolArguments(tool, c, output),
                                {ChildProcess::kNull, out->write.get(), err->write.get()}, error);
    } else {
        error = errno;
    }
    if (!child.running()) {
        result.line = "--model: cannot start " + tool + ": " + std::strerror(error);
        return result;
    }
    out->write.reset();
    err->write.reset();
    std::string printed, said;
    const bool read = readTool(out->read.get(), err->read.get(), c.mesh, printed, said);
    out->read.reset();
    err->read.reset();
    // A signal, while the tool talks or after, stops it.
    const std::optional<int> waited = read ? child.wait() : std::nullopt;
    if (!waited) {
        child.stop();
        result.line = "--model: the conversion of " + c.mesh + " was stopped";
        return result;
    }
    const int status = *waited;
    if (WIFSIGNALED(status)) {
        result.line = "--model: " + std::string(kModelTool) + " ended on signal " +
                      std::to_string(WTERMSIG(status)) + " converting " + c.mesh;
        return result;
    }
    const quillmere::tools::ConvertResult converted =
        quillmere::tools::resultFromToolOutput(WEXITSTATUS(status), printed, said);
    result.line = quillmere::tools::conversionLine(converted, c.mesh, {c.folder.string()});
    if (!converted.ok) {
        // The tool names the mesh in what it says of it, but not in all it says ("out of
        // memory"), and nothing when something ends it without a word.
        const bool named = result.line.find(c.mesh) != std::string::npos;
        result.line = "--model: " + (named ? "" : "converting " + c.mesh + ": ") + result.line;
        return result;
    }
    result.model = output;
    fs::path texture = output;
    texture.replace_extension(".png");
    std::error_code ec;
    if (c.withTexture && fs::is_regular_file(texture, ec)) {
        result.texture = texture;
    }
    return result;
}

} // namespace host
