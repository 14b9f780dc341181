// SPDX-License-Identifier: MIT
// The process in a browser: the system log is the console, the page's code is one binary whose
// resources are the page's preloaded files, and the main thread, which must not block, gives the
// browser its turn until the next animation frame.
#include "platform/backend/Backend.h"

#include <cstdint>
#include <emscripten.h>

// Where the linker ends the binary's own memory (its data and the stack); the heap lies above.
extern "C" char __heap_base;

namespace quillmere::platform::backend {
namespace {

// The page's one binary, as its code sees it in the page's file system: its bundle is the folder
// /quillmere/ (NSBundle's rule), where the page preloads the module's resources.
constexpr const char* kPageBinary = "/quillmere.wasm";

// clang-format off
EM_JS(void, logToConsole, (const char* text, size_t length), {
    console.log(UTF8ToString(text, length));
});

// Resumes in the browser's next animation frame: what is drawn after it is shown with that
// frame. Asyncify unwinds the caller's stack meanwhile and winds it back, so the run loop above
// reads as the same loop as on any other system.
EM_ASYNC_JS(void, awaitAnimationFrame, (), {
    await new Promise(function(resolve) { requestAnimationFrame(function() { resolve(); }); });
});
// clang-format on

} // namespace

void writeSystemLog(std::string_view message) {
    logToConsole(message.data(), message.size());
}

// Code and static data are all the page's binary's; the heap is nobody's, as on other systems.
std::string binaryPathOf(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    if (at == 0 || at >= reinterpret_cast<std::uintptr_t>(&__heap_base))
        return {};
    return kPageBinary;
}

std::string executablePath() {
    return kPageBinary;
}

// The browser shows a frame only once the page's code returns to it: every refresh waits for
// the next animation frame, whenever it was due (the browser paces them to its display).
void waitForRefresh(std::chrono::steady_clock::time_point) {
    awaitAnimationFrame();
}

} // namespace quillmere::platform::backend
