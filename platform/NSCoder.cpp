// SPDX-License-Identifier: MIT
#include "platform/NSCoder.h"

#include "platform/NSBundle.h"
#include "platform/NSClass.h"
#include "platform/NSLog.h"
#include "platform/UIView.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// Larger than any interface file this format can sensibly hold.
constexpr long kMaxFileSize = 64 * 1024;
constexpr CGFloat kMaxSide = 65536;

// Splits on spaces and tabs; runs of them yield no empty words, which lets decodeInterface read
// w[0][0] unchecked. The results are views into the caller's text and last no longer than it.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> result;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            result.push_back(line.substr(start, i - start));
    }
    return result;
}

// ASCII only, up to 255 characters, with no digit in front: "View2" passes, "2View" does not.
bool isClassName(std::string_view name) {
    if (name.empty() || name.size() > 255)
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9'))
            return false;
    }
    return true;
}

bool parseSide(std::string_view word, CGFloat& side) {
    std::string text(word);
    // Demanding a digit first shuts out what strtod would otherwise take: leading blanks, signs,
    // "inf", "nan". It also refuses ".5", while "0.5" and "1e3" pass.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0]))))
        return false;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // The end check refuses trailing text such as "320pt", and the finite check an overflow such
    // as "1e999". 65536 itself is allowed.
    if (end != text.c_str() + text.size() || !std::isfinite(value) || value < 0 || value > kMaxSide)
        return false;
    side = value;
    return true;
}

// The first line of `text`, without its line break, which `text` then starts after.
std::string_view takeLine(std::string_view& text) {
    // With no line break left, find gives npos, so substr takes the whole rest and `text` becomes
    // empty, which ends decodeInterface's loop. From "a\r\nb" the line is "a" and "b" remains.
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

// The statements an interface file has had so far.
struct Statements {
    bool header = false;
    bool className = false;
    bool size = false;
};

// Reads one statement (its words) into `className` or `size`: "" when it is good where it stands,
// else what is wrong with it.
std::string readStatement(const std::vector<std::string_view>& w, Statements& seen,
                          std::string& className, CGSize& size) {
    // `w` must hold at least one word; decodeInterface skips blank lines before calling. Until the
    // header is seen nothing else is accepted, and a second "interface 1" falls through to the
    // unknown statements.
    if (!seen.header) {
        if (w.size() != 2 || w[0] != "interface" || w[1] != "1")
            return "expected \"interface 1\"";
        seen.header = true;
    } else if (w[0] == "class") {
        if (seen.className)
            return "a second \"class\"";
        if (w.size() != 2 || !isClassName(w[1]))
            return "expected \"class <name>\"";
        className = std::string(w[1]);
        seen.className = true;
    } else if (w[0] == "size") {
        if (seen.size)
            return "a second \"size\"";
        if (w.size() != 3 || !parseSide(w[1], size.width) || !parseSide(w[2], size.height))
            return "expected \"size <width> <height>\" of 0 to 65536 points";
        seen.size = true;
    } else {
        return "unknown statement \"" + std::string(w[0]) + "\"";
    }
    return {};
}

// The text of the interface file at `path`, or nothing (with a log line saying why: "Too many
// open files", say) when it cannot be read or is larger than any interface file.
std::optional<std::string> readInterfaceText(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        NSLog("Could not read the interface file %s: %s", path.c_str(), std::strerror(errno));
        return std::nullopt;
    }
    // One byte more than the limit, so a file of exactly 65536 bytes fits and a larger one shows
    // itself by filling the extra byte, without being read to its end.
    std::string text(static_cast<size_t>(kMaxFileSize) + 1, '\0');
    size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // close may change errno, so the code is saved for the log line.
            const int code = errno;
            ::close(fd);
            NSLog("Could not read the interface file %s: %s", path.c_str(), std::strerror(code));
            return std::nullopt;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    text.resize(got);
    if (text.size() > static_cast<size_t>(kMaxFileSize)) {
        NSLog("Could not load the interface file %s: malformed: larger than %ld bytes",
              path.c_str(), static_cast<long>(kMaxFileSize));
        return std::nullopt;
    }
    return text;
}

} // namespace

std::optional<NSCoder> NSCoder::decodeInterface(std::string_view text, std::string* error) {
    auto fail = [error](int line, const std::string& why) -> std::optional<NSCoder> {
        if (error != nullptr)
            *error = line > 0 ? "line " + std::to_string(line) + ": " + why : why;
        return std::nullopt;
    };
    NSCoder coder;
    Statements seen;
    int lineNumber = 0;
    while (!text.empty()) {
        std::string_view line = takeLine(text);
        ++lineNumber;
        // Tested before comments are skipped, so a NUL is refused there too. Past this point the
        // words can be handed on as C strings without being cut short.
        if (line.find('\0') != std::string_view::npos)
            return fail(lineNumber, "holds a NUL byte");
        std::vector<std::string_view> w = words(line);
        // Leading blanks are gone by now, so an indented "#" also starts a comment; one after a
        // statement does not and counts as extra words.
        if (w.empty() || w[0][0] == '#')
            continue;
        std::string wrong = readStatement(w, seen, coder.className_, coder.size_);
        if (!wrong.empty())
            return fail(lineNumber, wrong);
    }
    if (!seen.header)
        return fail(0, "empty");
    if (!seen.className)
        return fail(0, "no \"class\"");
    if (!seen.size)
        return fail(0, "no \"size\"");
    return coder;
}

std::unique_ptr<UIView>
NSCoder::instantiateInterface(const std::string& nibName, NSBundle* bundle,
                              const std::optional<Presentation>& presentation) {
    if (bundle == nullptr)
        bundle = NSBundle::mainBundle();
    const std::string path =
        bundle != nullptr ? bundle->pathForResource(nibName.c_str(), kInterfaceFileType) : "";
    if (path.empty()) {
        NSLog("Could not load the interface file \"%s.%s\": not found in the bundle at %s",
              nibName.c_str(), kInterfaceFileType,
              bundle != nullptr ? bundle->resourcePath().c_str() : "(none)");
        return nullptr;
    }
    const std::optional<std::string> text = readInterfaceText(path);
    if (!text)
        return nullptr;
    std::string error;
    std::optional<NSCoder> coder = decodeInterface(*text, &error);
    if (!coder) {
        NSLog("Could not load the interface file %s: malformed: %s", path.c_str(), error.c_str());
        return nullptr;
    }
    // The decoder knows just text, so the bundle is filled in here, before initWithCoder sees the
    // coder.
    coder->bundle_ = bundle;
    // The file's own size has been checked by now, so a file without a valid one fails even when a
    // presentation replaces it.
    if (presentation) {
        coder->size_ = presentation->size;
        coder->contentsScale_ = presentation->contentsScale;
        coder->keepsFrames_ = presentation->keepsFrames;
    }
    // The pointer belongs to the class's registration and is used here without the registry's
    // lock, so that registration must outlive this call. A hidden class comes back null and is
    // logged as unknown.
    const NSClass* cls = NSClassFromString(coder->className());
    if (cls == nullptr || !cls->initWithCoder) {
        NSLog("Could not load the interface file %s: %s class %s", path.c_str(),
              cls == nullptr ? "unknown" : "no view can be created from a file of",
              coder->className().c_str());
        return nullptr;
    }
    // The coder is local to this call, so a view must copy what it wants to keep.
    std::unique_ptr<UIView> view = cls->initWithCoder(*coder);
    if (!view)
        NSLog("Could not load the interface file %s: creating its %s yielded no view", path.c_str(),
              coder->className().c_str());
    return view;
}
