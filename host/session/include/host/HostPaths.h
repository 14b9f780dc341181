// SPDX-License-Identifier: MIT
// Where the host finds what it ships with: the module and the host's own interface file, looked
// up relative to the running executable, so a build tree and an installed tree both work
// wherever they are.
#ifndef QUILLMERE_HOST_PATHS_H
#define QUILLMERE_HOST_PATHS_H

#include <string>
#include <vector>

namespace host {

// The folder of the running executable (from /proc/self/exe).
std::string executableFolder();

// Candidates for the default module, most likely first: the installed layout's library folder,
// then the build tree's.
std::vector<std::string> defaultModuleCandidates();

// The folder holding the host's own files (its interface file), or "" when none is found.
std::string hostResourceFolder();

} // namespace host

#endif
