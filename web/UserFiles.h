// SPDX-License-Identifier: MIT
// The user's own character on the page: files dropped on it are laid over the module's
// resources, under the names the module asks for, as the host's --model and --texture lay
// theirs. Each file is read with the module's own loader first, and laid over only when it loads.
// Meshes of other formats come converted (page.js has the converter turn them into a model and a
// texture first); a texture this browser's WebGL would not take as it is (sides that are not
// powers of two, or larger than its largest texture) goes back to be resized as the converter
// resizes its own.
#ifndef QUILLMERE_WEB_USERFILES_H
#define QUILLMERE_WEB_USERFILES_H

#include "Page.h"

#include <string>

class NSBundle;

class UserFiles {
public:
    // Over the bundle holding the module's resources.
    explicit UserFiles(NSBundle* moduleBundle);

    // Takes what the user dropped, telling the user what came of it in one message: true when
    // something was laid over (the scene is to be shown anew). A file refused leaves what was
    // laid before.
    bool take(const page::DroppedFile& file);

private:
    enum class Taken { Laid, Refused, Resizing };
    // "" when the model at `path` is laid over, else the one message that says why not.
    std::string takeModel(const std::string& path, const std::string& name);
    // The image at `path` as the character's texture; `problem` says why not when refused.
    Taken takeTexture(const std::string& path, const std::string& name, bool resized,
                      std::string& problem);
    std::string layOver(const std::string& path, const char* resource, const std::string& name);

    NSBundle* bundle_;
    bool laid_ = false;
};

#endif
