/*
 * Keeps running frame timings and reports them two ways: a counter redrawn in place on one
 * terminal line, and a summary text for the end of the run. The frame loop gives FrameStats the
 * milliseconds of a frame and ProgressLine the count so far, then clears the line so that later
 * output starts at the left edge.
 */
#include "host/Progress.h"

#include <algorithm>
#include <unistd.h>

namespace host {

void FrameStats::add(double milliseconds) {
    ++m_count;
    m_totalMs += milliseconds;
    m_worstMs = std::max(m_worstMs, milliseconds);
}

ProgressLine::ProgressLine(std::FILE* stream, int total)
    : m_stream(stream), m_total(total), m_terminal(::isatty(::fileno(stream)) == 1) {}

void ProgressLine::update(int done) {
    if (!m_terminal) {
        return;
    }
    const auto now = Clock::now();
    const bool last = m_total > 0 && done >= m_total;
    // The last frame of a set total skips the 100 ms limit, so a run of 300 ends on 300/300.
    if (!last && m_shown && now - m_lastDrawn < std::chrono::milliseconds(100)) {
        return;
    }
    m_lastDrawn = now;
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    const double fps = seconds > 0 ? done / seconds : 0.0;
    if (m_total > 0) {
        std::fprintf(m_stream, "\r\033[Kframe %d/%d, %.0f fps", done, m_total, fps);
    } else {
        std::fprintf(m_stream, "\r\033[Kframe %d, %.0f fps", done, fps);
    }
    std::fflush(m_stream);
    m_shown = true;
}

void ProgressLine::clear() {
    if (m_shown) {
        std::fprintf(m_stream, "\r\033[K");
        std::fflush(m_stream);
        m_shown = false;
    }
}

std::string summaryLine(const FrameStats& stats, int width, int height, const char* where,
                        const std::string& written) {
    char line[256];
    // Text past 255 characters is cut here, so the part holding user paths is appended outside the
    // buffer.
    std::snprintf(line, sizeof line,
                  "quillmere: %d frame%s at %dx%d %s, frame time mean %.2f ms, worst %.2f ms; ",
                  stats.count(), stats.count() == 1 ? "" : "s", width, height, where,
                  stats.meanMs(), stats.worstMs());
    return line + (written.empty() ? std::string("nothing written") : "wrote " + written);
}

} // namespace host
