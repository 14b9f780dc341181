// SPDX-License-Identifier: MIT
// What the page's program tells the page's script (page.js) and asks of it: the page is the
// program's terminal, where the native host has its command line and standard error.
#ifndef QUILLMERE_WEB_PAGE_H
#define QUILLMERE_WEB_PAGE_H

#include <cstdint>
#include <optional>
#include <string>

namespace page {

// Frames to show before the program ends, from the page's address (?frames=N); 0 for no end.
int frameLimit();

// One line of the module's log: to the console, and onto the page when it reports a problem.
void log(const std::string& line);
// A message for the page's user, shown over the scene.
void tell(const std::string& message);
// The program could not show the scene at all (no WebGL, no class): one line in place of it.
void fail(const std::string& message);

// The scene is shown; `count` frames have been shown since then (since it was last shown anew),
// the latest `width` x `height` pixels when the window keeps its frames (else 0 x 0).
void started();
void framesShown(std::uint64_t count, int width, int height);
// The last frame of a run with a frame limit, RGBA rows as a frame keeps them (the bottom row
// first; the page gets them top row first), before the program ends.
void lastFrame(int width, int height, std::uint64_t number, const std::uint8_t* rgbaBottomUp);
void finished();

// The viewer's controls on the page: the keys its help lists (lines "keys<TAB>what they do"), a
// frame the user saves, downloaded as a PNG picture (rows as a frame keeps them), the help shown
// or hidden, and what the scene is doing ("" while it turns, else "paused at 42°").
void setKeys(const std::string& lines);
void downloadFrame(int width, int height, const std::uint8_t* rgbaBottomUp);
void toggleKeys();
void sceneState(const std::string& state);

// A file the user dropped on the page, written into the page's file system at `path`, and the
// name the user knew it by.
struct DroppedFile {
    enum class Kind { Model, Texture } kind;
    std::string path;
    std::string name;
};
// The next file dropped since the last call, if any.
std::optional<DroppedFile> takeDroppedFile();

} // namespace page

#endif
