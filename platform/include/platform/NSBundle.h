// SPDX-License-Identifier: MIT
// Bundles: the resource folder of a binary, found from the binary's own location.
//
// The rule: a binary (shared object or executable) at <dir>/<file> has its resources in the
// folder <dir>/<name>/, where <name> is <file> without a leading "lib" and without everything
// from its first "." on. The module libquillmere.so (and libquillmere.so.0, ...) in build/lib/
// therefore reads build/lib/quillmere/; installed in <libdir>, it reads <libdir>/quillmere/.
// Where that folder would be the binary itself (an executable without an extension), it is
// <dir>/<file>.resources/: build/bin/platform_tests has build/bin/platform_tests.resources/.
// Where that folder does not exist, a binary installed in the library folder reads the folder of
// that name in the data folder beside it, when that exists: <prefix>/lib/libquillmere.so reads
// <prefix>/share/quillmere/ (the two folders as GNUInstallDirs names them).
//
// Paths are bytes as the file system has them: no encoding is assumed or converted, so folders
// whose names are not ASCII work.
#ifndef QUILLMERE_PLATFORM_NSBUNDLE_H
#define QUILLMERE_PLATFORM_NSBUNDLE_H

#include <string>
#include <vector>

class NSBundle {
public:
    // The bundle of the binary that holds the class; the class is named by the address of any
    // object defined in that binary, e.g. a static variable of the class's source file:
    // NSBundle::bundleForClass(&kRendererClassAnchor). One bundle per binary, alive for the
    // process; nullptr only when the address lies in no loaded binary.
    static NSBundle* bundleForClass(const void* classAnchor);
    // The bundle of the program's executable.
    static NSBundle* mainBundle();
    // A bundle whose resource folder is `resourcePath`, alive for the process (one per path).
    static NSBundle* bundleWithPath(const std::string& resourcePath);

    // Full path of the readable regular file "<name>.<type>" (just "<name>" when type is null or
    // empty) in the bundle, or "" when there is none. Folders laid over the bundle are searched
    // first, the last laid first. A name or type that is empty, "." or "..", or holds a "/",
    // names no file of the bundle and gives "".
    std::string pathForResource(const char* name, const char* type) const;

    // The binary the bundle belongs to ("" for bundleWithPath) and its resource folder.
    const std::string& executablePath() const { return executablePath_; }
    std::string resourcePath() const;

    // Host API, to be used before anything reads from the bundle (the module reads during its
    // view's creation). A relative folder is taken from the working directory now. Points the
    // bundle at another resource folder.
    void setResourcePath(std::string path);
    // Lays a folder over the bundle: its files take the place of the defaults of the same name;
    // other names still come from the resource folder.
    void addOverridePath(std::string path);
    void removeOverridePaths();

    explicit NSBundle(std::string executablePath, std::string resourcePath);
    NSBundle(const NSBundle&) = delete;
    NSBundle& operator=(const NSBundle&) = delete;

private:
    std::string executablePath_;
    std::string resourcePath_;
    std::vector<std::string> overridePaths_;
};

#endif
