// SPDX-License-Identifier: MIT
#include "tools/quillmere-model/meshNesting.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string_view>
#include <zlib.h>

namespace quillmere::tools {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Problem = std::optional<std::string>;

std::string tooDeep(const std::string& what, int limit) {
    return what + " nest more than " + std::to_string(limit) +
           " deep, deeper than the converter follows (assimp would run out of stack)";
}

// ---- node graphs: the longest chain from a root, without recursion

// `children[n]`: the nodes below node n. A node that is its own descendant is refused too:
// an importer would follow it forever.
Problem graphProblem(const std::vector<std::vector<int>>& children, const std::string& what) {
    const std::size_t n = children.size();
    std::vector<int> depth(n, 0);       // 0: not yet measured
    std::vector<char> onPath(n, false); // on the chain being walked
    for (std::size_t root = 0; root < n; ++root) {
        if (depth[root] != 0) {
            continue;
        }
        // (node, next child to visit)
        std::vector<std::pair<int, std::size_t>> stack = {{int(root), 0}};
        onPath[root] = true;
        while (!stack.empty()) {
            auto& [node, next] = stack.back();
            const auto& below = children[std::size_t(node)];
            if (next < below.size()) {
                const int child = below[next++];
                if (child < 0 || std::size_t(child) >= n) {
                    continue; // a dangling reference: the importer's to refuse
                }
                if (onPath[std::size_t(child)]) {
                    return "its " + what + "s loop: " + what + " " + std::to_string(child) +
                           " is its own descendant";
                }
                if (depth[std::size_t(child)] == 0) {
                    onPath[std::size_t(child)] = true;
                    stack.emplace_back(child, 0);
                }
                continue;
            }
            int deepest = 0;
            for (int child : below) {
                if (child >= 0 && std::size_t(child) < n) {
                    deepest = std::max(deepest, depth[std::size_t(child)]);
                }
            }
            depth[std::size_t(node)] = deepest + 1;
            if (depth[std::size_t(node)] > kMaxNodeDepth) {
                return tooDeep("its " + what + "s", kMaxNodeDepth);
            }
            onPath[std::size_t(node)] = false;
            stack.pop_back();
        }
    }
    return std::nullopt;
}

// Node ids of any kind turned into indices, and the parent-child pairs between them.
class Graph {
public:
    int index(const std::string& id) {
        auto [it, added] = ids_.try_emplace(id, int(children_.size()));
        if (added) {
            children_.emplace_back();
        }
        return it->second;
    }
    void link(const std::string& parent, const std::string& child) {
        const int c = index(child);
        children_[std::size_t(index(parent))].push_back(c);
    }
    Problem problem(const std::string& what) const { return graphProblem(children_, what); }

private:
    std::map<std::string, int> ids_;
    std::vector<std::vector<int>> children_;
};

// ---- JSON, and glTF's nodes in it

// Walks JSON text without recursion, following the brackets and the "children" of the top
// level's "nodes" (an array of node objects in glTF 2, an object of them by id in glTF 1). It
// only measures: text that is not JSON ends the walk, and the importer says what is wrong.
class GltfWalker {
public:
    explicit GltfWalker(std::string_view text) : text_(text) {}

    Problem problem() {
        while (skipSpace()) {
            const char c = text_[at_];
            if (c == '{' || c == '[') {
                if (Problem p = open(c == '{'))
                    return p;
            } else if (c == '}' || c == ']') {
                if (frames_.empty())
                    break;
                frames_.pop_back();
                ++at_;
            } else if (c == ',' || c == ':') {
                if (!frames_.empty())
                    frames_.back().wantsKey = c == ',' && frames_.back().object;
                ++at_;
            } else if (c == '"') {
                const std::string_view s = string();
                if (!frames_.empty() && frames_.back().object && frames_.back().wantsKey)
                    frames_.back().key = s;
                else
                    value(s);
            } else {
                value(scalar());
            }
        }
        return graph_.problem("node");
    }

private:
    struct Frame {
        bool object;
        std::string key;      // the key being read, in an object
        int count = 0;        // the values read, in an array
        bool wantsKey = true; // in an object: a string here is a key
    };

    bool skipSpace() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_])))
            ++at_;
        return at_ < text_.size();
    }
    std::string_view string() {
        const std::size_t start = ++at_;
        while (at_ < text_.size() && text_[at_] != '"')
            at_ += text_[at_] == '\\' ? 2 : 1;
        const std::string_view s = text_.substr(start, std::min(at_, text_.size()) - start);
        ++at_;
        return s;
    }
    std::string_view scalar() {
        const std::size_t start = at_;
        while (at_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[at_])) &&
               std::string_view(",:]}[{\"").find(text_[at_]) == std::string_view::npos)
            ++at_;
        if (at_ == start)
            ++at_; // a character no JSON has: step over it
        return text_.substr(start, at_ - start);
    }
    bool inNodes() const { return frames_[0].object && frames_[0].key == "nodes"; }
    Problem open(bool object) {
        // The node whose members follow: the element of "nodes" (glTF 2) or its key (glTF 1).
        if (frames_.size() == 2 && inNodes()) {
            node_ = frames_[1].object ? frames_[1].key : std::to_string(frames_[1].count);
            graph_.index(node_);
        }
        value({});
        frames_.push_back({object, {}, 0, true});
        ++at_;
        if (int(frames_.size()) > kMaxSyntaxDepth)
            return tooDeep("its JSON brackets", kMaxSyntaxDepth);
        return std::nullopt;
    }
    // A value, or the start of an array or object; in a node's "children", a child's id.
    void value(std::string_view id) {
        if (frames_.empty())
            return;
        if (frames_.size() == 4 && inNodes() && frames_[2].key == "children" &&
            !frames_[3].object && !id.empty())
            graph_.link(node_, std::string(id));
        if (!frames_.back().object)
            ++frames_.back().count;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::vector<Frame> frames_;
    std::string node_;
    Graph graph_;
};

Problem jsonProblem(const char* text, std::size_t size) {
    return GltfWalker(std::string_view(text, size)).problem();
}

// A binary glTF's JSON chunk.
Problem glbProblem(const Bytes& bytes) {
    if (bytes.size() < 20 || std::memcmp(bytes.data() + 16, "JSON", 4) != 0) {
        return std::nullopt;
    }
    std::uint32_t length = 0;
    std::memcpy(&length, bytes.data() + 12, 4);
    length = std::uint32_t(std::min<std::size_t>(length, bytes.size() - 20));
    return jsonProblem(reinterpret_cast<const char*>(bytes.data() + 20), length);
}

// ---- text: XML elements, braces

std::string asciiOf(const Bytes& bytes) {
    // UTF-16 text, with its byte order mark: its markup is the low (or high) byte of each unit.
    if (bytes.size() >= 2 &&
        ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        std::string out;
        for (std::size_t i = bytes[0] == 0xFF ? 2 : 3; i < bytes.size(); i += 2) {
            out += char(bytes[i]);
        }
        return out;
    }
    return std::string(bytes.begin(), bytes.end());
}

Problem xmlProblem(std::string_view text) {
    int depth = 0;
    auto skipPast = [&](std::size_t from, std::string_view end) {
        const std::size_t at = text.find(end, from);
        return at == std::string_view::npos ? text.size() : at + end.size();
    };
    for (std::size_t i = text.find('<'); i < text.size(); i = text.find('<', i)) {
        if (text.substr(i, 4) == "<!--") {
            i = skipPast(i, "-->");
        } else if (text.substr(i, 9) == "<![CDATA[") {
            i = skipPast(i, "]]>");
        } else if (text.substr(i, 2) == "<?" || text.substr(i, 2) == "<!") {
            i = skipPast(i, ">");
        } else if (text.substr(i, 2) == "</") {
            --depth;
            i = skipPast(i, ">");
        } else {
            // An element's start tag, to its '>' outside quoted attribute values.
            char quote = 0;
            std::size_t j = i + 1;
            for (; j < text.size() && (quote || text[j] != '>'); ++j) {
                if (quote ? text[j] == quote : (text[j] == '"' || text[j] == '\'')) {
                    quote = quote ? 0 : text[j];
                }
            }
            if (j < text.size() && text[j - 1] != '/' && ++depth > kMaxSyntaxDepth) {
                return tooDeep("its XML elements", kMaxSyntaxDepth);
            }
            i = j + 1;
        }
    }
    return std::nullopt;
}

Problem braceProblem(std::string_view text) {
    int depth = 0;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == '\n') {
            quoted = false; // no format here continues a string over lines
        } else if (!quoted && c == '{' && ++depth > kMaxSyntaxDepth) {
            return tooDeep("its braces", kMaxSyntaxDepth);
        } else if (!quoted && c == '}') {
            depth = std::max(0, depth - 1);
        }
    }
    return std::nullopt;
}

// ---- FBX: records nested in records, and the object graph its connections make

// The fields of a connection: "C: "OO",child,parent" (7.x) or "Connect: "OO", "a", "b" (6.x).
void asciiConnections(std::string_view text, Graph& graph) {
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        end = end == std::string_view::npos ? text.size() : end;
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        line.remove_prefix(std::min(line.size(), line.find_first_not_of(" \t")));
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos ||
            (line.substr(0, colon) != "C" && line.substr(0, colon) != "Connect")) {
            continue;
        }
        std::vector<std::string> fields;
        std::string field;
        for (char c : line.substr(colon + 1)) {
            if (c == ',') {
                fields.push_back(field);
                field.clear();
            } else if (c != '"' && c != ' ' && c != '\t' && c != '\r') {
                field += c;
            }
        }
        fields.push_back(field);
        if (fields.size() >= 3 && fields[0] == "OO") {
            graph.link(fields[2], fields[1]);
        }
    }
}

class FbxReader {
public:
    explicit FbxReader(const Bytes& bytes) : b_(bytes) {
        std::uint32_t version = 0;
        std::memcpy(&version, b_.data() + 23, 4);
        wide_ = version >= 7500;
    }

    Problem problem() {
        std::vector<std::uint64_t> ends; // of the records being read, outermost first
        std::size_t at = 27;
        const std::size_t header = wide_ ? 25 : 13;
        while (at + header <= b_.size()) {
            while (!ends.empty() && at >= ends.back()) {
                ends.pop_back(); // a list of nested records that ends without its null record
            }
            const std::uint64_t end = number(at, wide_ ? 8 : 4);
            const std::uint64_t propertyBytes = number(at + (wide_ ? 16 : 8), wide_ ? 8 : 4);
            const std::size_t nameLength = b_[at + header - 1];
            if (end == 0) { // the null record that closes a list of nested records
                if (ends.empty()) {
                    break;
                }
                at = std::size_t(ends.back());
                ends.pop_back();
                continue;
            }
            const std::uint64_t properties = at + header + nameLength;
            const std::uint64_t after = properties + propertyBytes;
            if (end > b_.size() || after > end || end <= at) {
                return std::nullopt; // damaged: assimp's parser refuses it
            }
            if (nameLength == 1 && b_[at + header] == 'C') {
                connection(std::size_t(properties), std::size_t(after));
            }
            if (after < end) {
                ends.push_back(end);
                if (int(ends.size()) > kMaxSyntaxDepth) {
                    return tooDeep("its records", kMaxSyntaxDepth);
                }
            }
            at = std::size_t(after < end ? after : end);
        }
        return graph_.problem("object");
    }

private:
    std::uint64_t number(std::size_t at, int size) const {
        std::uint64_t v = 0;
        std::memcpy(&v, b_.data() + at, std::size_t(size));
        return v;
    }
    // A connection record's properties: 'S' "OO", then 'L' child and 'L' parent.
    void connection(std::size_t at, std::size_t end) {
        if (end - at < 5 + 2 + 18 || b_[at] != 'S' || number(at + 1, 4) != 2 ||
            std::memcmp(b_.data() + at + 5, "OO", 2) != 0 || b_[at + 7] != 'L' ||
            b_[at + 16] != 'L') {
            return;
        }
        graph_.link(std::to_string(number(at + 17, 8)), std::to_string(number(at + 8, 8)));
    }

    const Bytes& b_;
    bool wide_ = false;
    Graph graph_;
};

// ---- DirectX: text braces, or the tokens of a binary file

Problem xBinaryProblem(const Bytes& b) {
    const bool doubles = b.size() >= 16 && std::memcmp(b.data() + 12, "0064", 4) == 0;
    auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        std::memcpy(&v, b.data() + at, 4);
        return std::size_t(v);
    };
    int depth = 0;
    for (std::size_t at = 16; at + 2 <= b.size();) {
        const int token = b[at] | b[at + 1] << 8;
        at += 2;
        if (at + 4 > b.size() && token >= 1 && token <= 7) {
            break;
        }
        switch (token) {
        case 1: // name: a count and its bytes
            at += 4 + u32(at);
            break;
        case 2: // string: a count, its bytes and the token that ends it
            at += 4 + u32(at) + 2;
            break;
        case 3: // integer
            at += 4;
            break;
        case 5: // GUID
            at += 16;
            break;
        case 6: // integers: a count and the values
            at += 4 + 4 * u32(at);
            break;
        case 7: // floats
            at += 4 + (doubles ? 8 : 4) * u32(at);
            break;
        case 10: // {
            if (++depth > kMaxSyntaxDepth) {
                return tooDeep("its braces", kMaxSyntaxDepth);
            }
            break;
        case 11: // }
            depth = std::max(0, depth - 1);
            break;
        default: // a keyword or punctuation, the token alone
            break;
        }
    }
    return std::nullopt;
}

// ---- 3DS: the keyframer's nodes, each naming its parent

// The chunks that hold other chunks, as the importer walks them.
bool holdsChunks(int id) {
    return id == 0x4D4D || id == 0xB000 || (id >= 0xB001 && id <= 0xB007);
}

Problem threeDsProblem(const Bytes& b) {
    std::vector<std::vector<int>> children;
    std::vector<int> parents; // by node, in the order the nodes come
    std::vector<std::size_t> ends = {b.size()};
    for (std::size_t at = 0; at + 6 <= ends.back();) {
        const int id = b[at] | b[at + 1] << 8;
        std::uint32_t length = 0;
        std::memcpy(&length, b.data() + at + 2, 4);
        if (length < 6 || length > ends.back() - at) {
            break; // damaged: the importer's to refuse
        }
        if (id == 0xB010) { // node header: name, two flag words, the parent's index
            const auto name = std::find(b.begin() + long(at) + 6, b.begin() + long(at + length), 0);
            const std::size_t p = std::size_t(name - b.begin()) + 5;
            parents.push_back(p + 2 <= at + length ? (b[p] | b[p + 1] << 8) : 0xFFFF);
        }
        if (holdsChunks(id)) {
            ends.push_back(at + length);
            at += 6;
            if (int(ends.size()) > kMaxSyntaxDepth) {
                return tooDeep("its chunks", kMaxSyntaxDepth);
            }
        } else {
            at += length;
        }
        while (ends.size() > 1 && at >= ends.back()) {
            at = ends.back();
            ends.pop_back();
        }
    }
    children.resize(parents.size());
    for (std::size_t n = 0; n < parents.size(); ++n) {
        if (parents[n] != 0xFFFF && std::size_t(parents[n]) < parents.size()) {
            children[std::size_t(parents[n])].push_back(int(n));
        }
    }
    return graphProblem(children, "keyframer node");
}

// ---- Blender: each object names its parent

class BlendReader {
public:
    explicit BlendReader(const Bytes& b) : b_(b), wide_(b[7] == '-'), big_(b[8] == 'V') {}

    Problem problem() {
        std::vector<std::pair<std::size_t, std::size_t>> objects; // data offset, old address
        std::optional<std::size_t> dna;
        const std::size_t header = wide_ ? 24 : 20;
        for (std::size_t at = 12; at + header <= b_.size();) {
            const std::size_t size = number(at + 4, 4);
            if (size > b_.size() - at - header) {
                break;
            }
            if (std::memcmp(b_.data() + at, "OB\0\0", 4) == 0) {
                objects.emplace_back(at + header, number(at + 8, wide_ ? 8 : 4));
            } else if (std::memcmp(b_.data() + at, "DNA1", 4) == 0) {
                dna = at + header;
            } else if (std::memcmp(b_.data() + at, "ENDB", 4) == 0) {
                break;
            }
            at += header + size;
        }
        // A chain of parents is no longer than the objects there are.
        if (int(objects.size()) <= kMaxNodeDepth || !dna) {
            return std::nullopt;
        }
        const std::optional<std::size_t> offset = parentOffset(*dna);
        if (!offset) {
            return std::nullopt;
        }
        Graph graph;
        for (auto [data, address] : objects) {
            const std::size_t parent = number(data + *offset, wide_ ? 8 : 4);
            graph.index(std::to_string(address));
            if (parent != 0) {
                graph.link(std::to_string(parent), std::to_string(address));
            }
        }
        return graph.problem("object");
    }

private:
    std::size_t number(std::size_t at, int size) const {
        if (at + std::size_t(size) > b_.size()) {
            return 0;
        }
        std::uint64_t v = 0;
        for (int i = 0; i < size; ++i) {
            const int k = big_ ? i : size - 1 - i;
            v = v << 8 | b_[at + std::size_t(k)];
        }
        return std::size_t(v);
    }
    // Where Object's "*parent" lies in an object, from the file's own description of its
    // structures: names, types, their lengths, and each structure's fields.
    std::optional<std::size_t> parentOffset(std::size_t at) const {
        auto align = [](std::size_t v) { return (v + 3) & ~std::size_t(3); };
        auto strings = [&](std::size_t& p, std::size_t count) {
            std::vector<std::string> out;
            for (std::size_t i = 0; i < count && p < b_.size(); ++i) {
                const char* s = reinterpret_cast<const char*>(b_.data() + p);
                const std::size_t n = strnlen(s, b_.size() - p);
                out.emplace_back(s, n);
                p += n + 1;
            }
            return out;
        };
        // "SDNA", then "NAME" and its count and names, "TYPE" and its count and names.
        std::size_t p = at + 8;
        const std::size_t nameCount = number(p, 4);
        p += 4;
        const std::vector<std::string> names = strings(p, nameCount);
        p = align(p) + 4;
        const std::size_t typeCount = number(p, 4);
        p += 4;
        const std::vector<std::string> types = strings(p, typeCount);
        p = align(p) + 4; // "TLEN"
        std::vector<std::size_t> lengths;
        for (std::size_t i = 0; i < types.size(); ++i, p += 2) {
            lengths.push_back(number(p, 2));
        }
        p = align(p) + 4; // "STRC"
        const std::size_t structures = number(p, 4);
        p += 4;
        for (std::size_t s = 0; s < structures && p + 4 <= b_.size(); ++s) {
            const std::size_t type = number(p, 2), fields = number(p + 2, 2);
            p += 4;
            std::size_t offset = 0;
            for (std::size_t f = 0; f < fields; ++f, p += 4) {
                const std::size_t fieldType = number(p, 2), name = number(p + 2, 2);
                if (fieldType >= lengths.size() || name >= names.size()) {
                    return std::nullopt;
                }
                if (type < types.size() && types[type] == "Object" && names[name] == "*parent") {
                    return offset;
                }
                offset += fieldSize(names[name], lengths[fieldType]);
            }
        }
        return std::nullopt;
    }
    std::size_t fieldSize(const std::string& name, std::size_t length) const {
        std::size_t size = name[0] == '*' || name[0] == '(' ? (wide_ ? 8 : 4) : length;
        for (std::size_t i = name.find('['); i != std::string::npos; i = name.find('[', i + 1)) {
            size *= std::size_t(std::max(1L, std::atol(name.c_str() + i + 1)));
        }
        return size;
    }

    const Bytes& b_;
    bool wide_, big_;
};

// A gzip stream inflated, up to a bound: Blender's compressed files.
std::optional<Bytes> inflated(const Bytes& bytes, std::size_t limit) {
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
        return std::nullopt;
    }
    Bytes out;
    z.next_in = const_cast<Bytes::value_type*>(bytes.data());
    z.avail_in = uInt(bytes.size());
    int status = Z_OK;
    while (status == Z_OK && out.size() < limit) {
        out.resize(out.size() + (1u << 20));
        z.next_out = out.data() + out.size() - (1u << 20);
        z.avail_out = 1u << 20;
        status = inflate(&z, Z_NO_FLUSH);
        out.resize(out.size() - z.avail_out);
    }
    inflateEnd(&z);
    return status == Z_STREAM_END ? std::optional<Bytes>(std::move(out)) : std::nullopt;
}

bool startsWith(const Bytes& b, std::string_view prefix) {
    return b.size() >= prefix.size() && std::memcmp(b.data(), prefix.data(), prefix.size()) == 0;
}

bool endsWithCaseless(const std::string& name, std::string_view suffix) {
    return name.size() >= suffix.size() &&
           std::equal(suffix.begin(), suffix.end(), name.end() - long(suffix.size()),
                      [](char a, char b) { return a == std::tolower((unsigned char)b); });
}

bool isText(const Bytes& b) {
    return std::find(b.begin(), b.begin() + long(std::min<std::size_t>(b.size(), 4096)), 0) ==
           b.begin() + long(std::min<std::size_t>(b.size(), 4096));
}

Problem textProblem(const Bytes& bytes, const std::string& name) {
    const std::string text = asciiOf(bytes);
    const std::size_t first = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    if (first == std::string::npos) {
        return std::nullopt;
    }
    if (text[first] == '{') {
        return jsonProblem(text.data(), text.size());
    }
    if (text[first] == '<') {
        return xmlProblem(text);
    }
    if (Problem p = braceProblem(text)) {
        return p;
    }
    if (endsWithCaseless(name, ".fbx")) {
        Graph graph;
        asciiConnections(text, graph);
        return graph.problem("object");
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> nestingProblem(const Bytes& bytes, const std::string& name) {
    constexpr std::size_t kMaxInflated = std::size_t(1) << 30;
    if (startsWith(bytes, "glTF")) {
        return glbProblem(bytes);
    }
    if (startsWith(bytes, "Kaydara FBX Binary") && bytes.size() >= 27) {
        return FbxReader(bytes).problem();
    }
    if (startsWith(bytes, "BLENDER") && bytes.size() >= 12) {
        return BlendReader(bytes).problem();
    }
    if (startsWith(bytes, "\x1F\x8B") && endsWithCaseless(name, ".blend")) {
        std::optional<Bytes> blend = inflated(bytes, kMaxInflated);
        return blend && startsWith(*blend, "BLENDER") && blend->size() >= 12
                   ? BlendReader(*blend).problem()
                   : std::nullopt;
    }
    if (startsWith(bytes, "xof ") && bytes.size() >= 16) {
        if (std::memcmp(bytes.data() + 8, "bin ", 4) == 0) {
            return xBinaryProblem(bytes);
        }
        return std::memcmp(bytes.data() + 8, "txt ", 4) == 0 ? textProblem(bytes, name)
                                                             : std::nullopt;
    }
    if (endsWithCaseless(name, ".3ds") && startsWith(bytes, "\x4D\x4D")) {
        return threeDsProblem(bytes);
    }
    if (isText(bytes) || startsWith(bytes, "\xFF\xFE") || startsWith(bytes, "\xFE\xFF")) {
        return textProblem(bytes, name);
    }
    return std::nullopt;
}

} // namespace quillmere::tools
