// SPDX-License-Identifier: MIT
// A user's own character in place of the module's default one: the files are laid over the
// module's resources through its bundle, under the names the module asks for, so neither the
// module's code nor its resource names change.
#ifndef QUILLMERE_HOST_USER_RESOURCES_H
#define QUILLMERE_HOST_USER_RESOURCES_H

#include "host/HostOptions.h"

#include <memory>
#include <string>
#include <string_view>

class NSBundle;

namespace host {

class UserResources {
public:
    // Lays `options.model` (a model file, or a mesh of another format, converted) and `texture`
    // (a PNG or JPEG image) over the bundle as "demon.model" and "demon.png"; an empty path leaves
    // that default in place. Each file is copied into a folder of the host's own (a mesh is
    // converted into it, with the texture the converter writes for it unless `texture` names
    // one), and the copy, which the module will read, is first read with the module's own loader
    // (found in the loaded module at `modulePath`): so a file the module would refuse is reported
    // here, and a file that changes afterwards changes nothing. Only regular files are taken.
    // Returns null with `error` set on failure.
    static std::unique_ptr<UserResources> layOver(const std::string& modulePath,
                                                  const HostOptions& options,
                                                  const std::string& texture, std::string& error);
    // The texture made for the model file `model` beside it: its name with ".png" for its
    // extension, when that is a regular file; else "" (and for a mesh, whose texture comes from
    // its conversion).
    static std::string textureBeside(const std::string& model);

    // What converting the user's mesh said, in one line; "" when no mesh was converted.
    const std::string& conversion() const { return conversion_; }

    // Takes the files off the bundle and removes the folder that named them.
    ~UserResources();
    UserResources(const UserResources&) = delete;
    UserResources& operator=(const UserResources&) = delete;

    // When `logLine` is the module's word that it could not load one of the user's files, the
    // message naming the user's file; else "".
    std::string loadFailure(std::string_view logLine) const;

private:
    UserResources(NSBundle* bundle, std::string folder, std::string model, std::string texture);
    NSBundle* bundle_;
    std::string folder_;
    std::string model_;
    std::string texture_;
    std::string conversion_;
};

} // namespace host

#endif
