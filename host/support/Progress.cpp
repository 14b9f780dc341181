// SPDX-License-Identifier: MIT
#include "host/Progress.h"

#include <algorithm>
#include <unistd.h>

namespace host {

// Gathers frame times and reports them, as a line redrawn in place during a run and as a closing
// summary. The live line is drawn only on a terminal, so redirected output gets no control codes.
void FrameStats::add(double milliseconds) {
    ++count_;
    totalMs_ += milliseconds;
    worstMs_ = std::max(worstMs_, milliseconds);
}

ProgressLine::ProgressLine(std::FILE* stream, int total)
    : stream_(stream), total_(total), terminal_(::isatty(::fileno(stream)) == 1) {}

void ProgressLine::update(int done) {
    if (!terminal_) {
        return;
    }
    const auto now = Clock::now();
    const bool last = total_ > 0 && done >= total_;
    // At most about ten redraws a second, but the first and the last frame are drawn regardless,
    // so the line ends on the full count.
    if (!last && shown_ && now - lastDrawn_ < std::chrono::milliseconds(100)) {
        return;
    }
    lastDrawn_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // The mean rate since start_, not the current one.
    const double fps = seconds > 0 ? done / seconds : 0.0;
    if (total_ > 0) {
        std::fprintf(stream_, "\r\033[Kframe %d/%d, %.0f fps", done, total_, fps);
    } else {
        std::fprintf(stream_, "\r\033[Kframe %d, %.0f fps", done, fps);
    }
    std::fflush(stream_);
    shown_ = true;
}

void ProgressLine::clear() {
    if (shown_) {
        std::fprintf(stream_, "\r\033[K");
        std::fflush(stream_);
        shown_ = false;
    }
}

std::string summaryLine(const FrameStats& stats, int width, int height, const char* where,
                        const std::string& written, const std::string& writing) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "quillmere: %d frame%s at %dx%d %s, frame time mean %.2f ms, worst %.2f ms",
                  stats.count(), stats.count() == 1 ? "" : "s", width, height, where,
                  stats.meanMs(), stats.worstMs());
    // Joined outside the fixed buffer, so a long output path is not cut short.
    return line + writing + "; " +
           (written.empty() ? std::string("nothing written") : "wrote " + written);
}

} // namespace host
