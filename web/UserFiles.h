// SPDX-License-Identifier: MIT
// The user's own character on the page: files dropped on it are laid over the module's
// resources, under the names the module asks for, as the host's --model and --texture lay
// theirs. Each file is read with the module's own loader first, and laid over only when it loads.
#ifndef QUILLMERE_WEB_USERFILES_H
#define QUILLMERE_WEB_USERFILES_H

#include <string>

class NSBundle;

class UserFiles {
public:
    // Over the bundle holding the module's resources.
    explicit UserFiles(NSBundle* moduleBundle);

    // Takes the model file at `path` (the user knows it as `name`) as the character's mesh:
    // "" when it is laid over, else the one message that says why not. A file refused leaves
    // what was laid before.
    std::string takeModel(const std::string& path, const std::string& name);
    // Takes the PNG or JPEG image at `path` as the character's texture, likewise.
    std::string takeTexture(const std::string& path, const std::string& name);

private:
    std::string layOver(const std::string& path, const char* resource, const std::string& name);

    NSBundle* bundle_;
    bool laid_ = false;
};

#endif
