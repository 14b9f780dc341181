// SPDX-License-Identifier: MIT
// The viewer's keys and what they do, as the window's and the page's help tell them and the
// host's --help lists them: one list for all; and the window's title (all inline, for programs
// that show no window).
#ifndef QUILLMERE_VIEWER_KEY_HELP_H
#define QUILLMERE_VIEWER_KEY_HELP_H

#include <cstdio>
#include <string>
#include <vector>

namespace viewer {

// Where the keys are used: the host's window, or the page in a browser (which keeps Escape and
// F11 for itself and has a full-screen button, and downloads a saved frame).
enum class Place { Window, Page };

struct KeyHelp {
    std::string keys;
    std::string what;
};

// The keys and what they do, in the order they are told.
inline std::vector<KeyHelp> keyHelp(Place place) {
    const bool page = place == Place::Page;
    std::vector<KeyHelp> keys = {
        {"Space", "pause, or go on turning"},
        {"Left, Right", "while paused: one degree back, on"},
        {page ? "drag (a finger too)" : "drag", "turn the character by hand"},
        {"S", page ? "download the frame as a PNG picture"
                   : "save the frame as quillmere-NNNN.png here"},
        {page ? "F, the button" : "F, F11", "full screen, and back"},
        {"Esc", page ? "leave full screen" : "leave full screen; quit"},
        {"H, ?", "show these keys"},
    };
    return keys;
}

// The keys as lines ("  Space    pause, or go on turning"), for a terminal.
inline std::vector<std::string> keyHelpLines(Place place) {
    std::vector<std::string> lines;
    for (const KeyHelp& key : keyHelp(place)) {
        char line[128];
        std::snprintf(line, sizeof line, "  %-20s %s", key.keys.c_str(), key.what.c_str());
        lines.emplace_back(line);
    }
    return lines;
}

// The keys in one line, for a title: "Space pause · ←/→ step · drag turn · ...".
inline std::string keyHelpTitle(Place place) {
    return place == Place::Page
               ? "Space pause · ←/→ step · drag turn · S download · F full screen · H keys"
               : "Space pause · ←/→ step · drag turn · S save · F full screen · Esc quit";
}

// A window's title that tells what the scene is doing (`state`, "" while it turns: then the
// hint): "Quillmere · paused at 42° · H: keys".
inline std::string title(const std::string& state) {
    return "Quillmere · " + (state.empty() ? "drag to turn, Space pauses" : state) + " · H: keys";
}

} // namespace viewer

#endif
