// SPDX-License-Identifier: MIT
// The host's command line: what to load, where to show it, and what to record.
#ifndef QUILLMERE_HOST_OPTIONS_H
#define QUILLMERE_HOST_OPTIONS_H

#include <cstddef>
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace host {

enum class DisplayMode { Automatic, Window, Headless };

struct HostOptions {
    std::string modulePath; // empty: the module of the host's own build or install
    bool window = false;    // --window as given
    bool headless = false;  // --headless as given
    DisplayMode mode = DisplayMode::Automatic; // what the run uses, decided by checkHostOptions
    int width = 1280;
    int height = 720;
    bool fullscreen = false;
    int frameInterval = 1;
    int frames = 120;
    bool framesGiven = false; // a window runs until it is closed unless --frames is given
    bool realtime = false;
    std::string outDir;
    int every = 1;
    std::optional<int> still; // 1-based frame number
    std::string video;

    // The user's own character, laid over the module's default "demon" resources; empty: the
    // module's own.
    std::string model;   // a model file, or a mesh converted into one, in place of demon.model
    std::string texture; // a PNG or JPEG image, in place of demon.png
    // How the mesh --model names stands, passed on to its conversion (quillmere-model convert's
    // --y-up, --z-up); neither: the converter's own choice.
    bool yUp = false;
    bool zUp = false;

    bool records() const { return !outDir.empty() || !video.empty(); }
};

// Whether `model` (what --model names) is a model file of the module's own, by its ending
// ".model" (in any case), rather than a mesh to convert.
bool isModelFileName(const std::string& model);

// Declares every option on `app`, writing into `options`.
void addHostOptions(CLI::App& app, HostOptions& options);

// Checks what the parser alone cannot (combinations, the window/headless choice). Returns an
// empty string when the options hold together, else one message for the user.
std::string checkHostOptions(HostOptions& options);

// Parses argv. Help (which wins over any other argument) is wrapped to the terminal's width, or
// to 80 columns when stdout is not a terminal. Returns the exit status to leave with when the run
// should not go on (help, version, or bad input, whose message has been printed), or nothing to go
// on.
std::optional<int> parseHostOptions(int argc, const char* const* argv, HostOptions& options);

} // namespace host

#endif
