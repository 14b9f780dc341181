// SPDX-License-Identifier: MIT
#include "textureSearch.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <system_error>

namespace quillmere::tools {
namespace fs = std::filesystem;
namespace {

// How far the search by name walks: folders below the mesh's, below its parent's, and
// directory entries in all.
constexpr int kMeshFolderDepth = 4;
constexpr int kParentFolderDepth = 3;
// One allowance for all the walks of a findTextureFile call, not one for each folder.
constexpr int kMaxEntries = 20000;

// Turns "%20" into a space and leaves a "%" without two hex digits after it as it stands, so
// "100%" is unchanged. It decodes once: "%2520" gives "%20".
std::string percentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit((unsigned char)text[i + 1]) &&
            std::isxdigit((unsigned char)text[i + 2])) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Works byte by byte. The lambda takes an unsigned char because tolower is undefined for negative
// values, which bytes of UTF-8 names can be as plain char.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Links are followed, and a failure to look, such as a folder that may not be entered, counts as
// no rather than throwing.
bool isRegular(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool existsAt(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// Whether `path` lies in `folder` or below it.
bool inside(const fs::path& path, const fs::path& folder) {
    std::error_code ec;
    // Both paths are resolved through links first, so a link in the folder that leads elsewhere
    // counts as outside.
    const fs::path a = fs::weakly_canonical(path, ec);
    const fs::path b = fs::weakly_canonical(folder, ec);
    // From /m/mesh, /m/mesh/tex/a.png gives tex/a.png, which is inside, and /m/other/a.png gives
    // ../other/a.png, which is not.
    const fs::path relative = a.lexically_relative(b);
    return !relative.empty() && *relative.begin() != "..";
}

// Breadth first below `root` (to `depth` folders down, skipping `skip` and links to folders,
// which could lead round in circles): the first regular file named `name` in any letter case.
std::optional<fs::path> findByName(const fs::path& root, const std::string& name, int depth,
                                   const fs::path& skip, int& budget) {
    std::deque<std::pair<fs::path, int>> folders = {{root, 0}};
    while (!folders.empty() && budget > 0) {
        // Copied out, since pop_front destroys the element.
        auto [folder, level] = folders.front();
        folders.pop_front();
        std::vector<fs::directory_entry> entries;
        std::error_code ec;
        // Each entry listed costs one from the budget. When it runs out here, the entries already
        // gathered are still checked for the name before the walk ends.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end && budget > 0;
             it.increment(ec), --budget) {
            entries.push_back(*it);
        }
        // Directory order is the file system's: sorted, the same file wins on every machine.
        std::sort(entries.begin(), entries.end());
        for (const fs::directory_entry& entry : entries) {
            std::error_code e;
            // The name must arrive in lower case, as only the entry's side is lowered here.
            if (entry.is_regular_file(e) && lowered(entry.path().filename().string()) == name) {
                return entry.path();
            }
        }
        for (const fs::directory_entry& entry : entries) {
            std::error_code e;
            // The root is level 0, so a depth of 1 covers the root and its direct subfolders.
            // Links need their own test because is_directory follows them.
            if (level < depth && entry.is_directory(e) && !entry.is_symlink(e) &&
                entry.path() != skip) {
                folders.emplace_back(entry.path(), level + 1);
            }
        }
    }
    return std::nullopt;
}

} // namespace

fs::path folderOf(const fs::path& file) {
    const fs::path folder = file.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// Tries the exact places first, which costs a few lookups, and walks folders only when these fail.
TextureSearch findTextureFile(const std::string& written, const fs::path& meshFolderIn) {
    const fs::path meshFolder = meshFolderIn.empty() ? fs::path(".") : meshFolderIn;
    std::string reference = written;
    // Makes "C:\maps\wood.png" split into folders on every platform, so that filename() gives
    // wood.png and not the whole text.
    std::replace(reference.begin(), reference.end(), '\\', '/');
    if (reference.starts_with("file://")) {
        reference.erase(0, 7);
    }
    TextureSearch found;
    auto take = [&](const fs::path& file) {
        found.file = file;
        found.outsideMeshFolder = !inside(file, meshFolder);
        return found;
    };
    std::vector<fs::path> candidates;
    // The spelling as written goes first, because a file's name may really contain "%20". For
    // "tex/a%20b.png" the candidates are tex/a%20b.png, a%20b.png, tex/a b.png and a b.png, each
    // from the mesh's folder.
    for (const std::string& name : {reference, percentDecoded(reference)}) {
        const fs::path path(name);
        candidates.push_back(path.is_absolute() ? path : meshFolder / path);
        candidates.push_back(meshFolder / path.filename());
    }
    for (const fs::path& candidate : candidates) {
        if (isRegular(candidate)) {
            return take(candidate);
        }
        // Only the first such path is kept, and the search goes on: a regular file found later
        // still wins.
        if (!found.notRegular && existsAt(candidate)) {
            found.notRegular = candidate;
        }
    }
    int budget = kMaxEntries;
    for (const std::string& name : {reference, percentDecoded(reference)}) {
        const std::string wanted = lowered(fs::path(name).filename().string());
        // A reference that ends in a slash has no file name to look for.
        if (wanted.empty()) {
            continue;
        }
        if (auto file = findByName(meshFolder, wanted, kMeshFolderDepth, {}, budget)) {
            return take(*file);
        }
        std::error_code ec;
        // A relative folder such as "." has no parent in its text, so it is made absolute.
        // Normalising can leave a trailing slash, which the next line drops, so that parent_path
        // goes up a real level.
        const fs::path absolute = fs::absolute(meshFolder, ec).lexically_normal();
        const fs::path own = absolute.has_filename() ? absolute : absolute.parent_path();
        // At the root of the file system the parent is the folder itself, and there is nothing
        // further up to walk.
        if (own.has_parent_path() && own.parent_path() != own) {
            if (auto file =
                    findByName(own.parent_path(), wanted, kParentFolderDepth, own, budget)) {
                return take(*file);
            }
        }
    }
    return found;
}

std::optional<std::vector<std::uint8_t>> dataUriBytes(const std::string& reference) {
    if (!reference.starts_with("data:")) {
        return std::nullopt;
    }
    const std::size_t comma = reference.find(',');
    if (comma == std::string::npos) {
        return std::nullopt;
    }
    // The 5 is the length of "data:". In "data:image/png;base64,TQ==" the header is
    // "image/png;base64" and the payload "TQ==".
    const std::string header = reference.substr(5, comma - 5);
    const std::string payload = reference.substr(comma + 1);
    std::vector<std::uint8_t> out;
    if (!header.ends_with(";base64")) {
        const std::string text = percentDecoded(payload);
        return std::vector<std::uint8_t>(text.begin(), text.end());
    }
    static const std::string kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : payload) {
        // Padding and white space carry no bits, so they are passed over wherever they stand;
        // another character outside the alphabet rejects the whole reference.
        if (c == '=' || std::isspace((unsigned char)c)) {
            continue;
        }
        const std::size_t value = kAlphabet.find(c);
        if (value == std::string::npos) {
            return std::nullopt;
        }
        bits = (bits << 6) | std::uint32_t(value);
        count += 6;
        // Each character adds 6 bits and a byte leaves once 8 are waiting. "TQ==" gives 19 and 16,
        // so 12 bits holding 1232; shifted right by 4 that is 77, the letter M, and the 4 bits
        // left over are dropped.
        if (count >= 8) {
            count -= 8;
            out.push_back(std::uint8_t(bits >> count));
        }
    }
    return out;
}

} // namespace quillmere::tools
