// Reading a written glTF binary file back in the tests: the two chunks, a
// small JSON reader, and the accessors' values.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace glbtest {

struct JsonField;

// A value holds lists of values, while Json is not yet complete: a vector of
// an incomplete type is allowed, a std::pair of one is not, so an object's
// fields have a type of their own, and whatever makes or destroys a Json
// (the lookups' static `missing`) comes after that type is complete. GCC's
// library lets the pair pass; clang on the same library does not.
struct Json {
    enum Kind { null, boolean, number, text, array, object } kind = null;
    double value = 0;
    std::string string;
    std::vector<Json> items;
    std::vector<JsonField> fields;

    bool has(const std::string &name) const;
    const Json &operator[](const std::string &name) const;
    const Json &operator[](std::size_t i) const;
    std::size_t size() const { return items.size(); }
    std::uint64_t integer() const { return static_cast<std::uint64_t>(value); }
};

struct JsonField {
    std::string first;
    Json second;
};

inline bool Json::has(const std::string &name) const {
    for (const auto &field : fields)
        if (field.first == name) return true;
    return false;
}

inline const Json &Json::operator[](const std::string &name) const {
    static const Json missing;
    for (const auto &field : fields)
        if (field.first == name) return field.second;
    return missing;
}

inline const Json &Json::operator[](std::size_t i) const {
    static const Json missing;
    return i < items.size() ? items[i] : missing;
}

// A strict enough reader for the JSON the exporter writes; `ok` turns false
// on anything it cannot read.
class JsonReader {
public:
    // Only a reference is kept, so the text must outlive the reader. The position is never
    // rewound, so each reader serves one `read`.
    explicit JsonReader(const std::string &text) : text_(text) {}
    // Succeeds only if one value and the white space around it use up the whole text; on failure
    // the partly built value is still returned.
    Json read(bool *ok) {
        Json value = parseValue();
        skipSpace();
        *ok = ok_ && at_ == text_.size();
        return value;
    }

private:
    void skipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\t' || text_[at_] == '\r'))
            ++at_;
    }
    bool take(char c) {
        skipSpace();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    std::string parseString() {
        std::string out;
        if (!take('"')) {
            ok_ = false;
            return out;
        }
        while (at_ < text_.size() && text_[at_] != '"') {
            char c = text_[at_++];
            if (c == '\\' && at_ < text_.size()) {
                char e = text_[at_++];
                if (e == 'u' && at_ + 4 <= text_.size()) {
                    unsigned code = static_cast<unsigned>(std::strtoul(text_.substr(at_, 4).c_str(), nullptr, 16));
                    at_ += 4;
                    if (code < 0x80) {
                        out += static_cast<char>(code);
                    } else {
                        out += static_cast<char>(0xC0 | code >> 6);
                        out += static_cast<char>(0x80 | (code & 0x3F));
                    }
                } else {
                    out += e;
                }
            } else {
                if (static_cast<unsigned char>(c) < 0x20) ok_ = false;
                out += c;
            }
        }
        if (!take('"')) ok_ = false;
        return out;
    }
    Json parseValue() {
        Json value;
        skipSpace();
        if (at_ >= text_.size()) {
            ok_ = false;
            return value;
        }
        char c = text_[at_];
        if (c == '{') {
            ++at_;
            value.kind = Json::object;
            if (take('}')) return value;
            do {
                skipSpace();
                std::string name = parseString();
                if (!take(':')) ok_ = false;
                value.fields.push_back({name, parseValue()});
            } while (ok_ && take(','));
            if (!take('}')) ok_ = false;
        } else if (c == '[') {
            ++at_;
            value.kind = Json::array;
            if (take(']')) return value;
            do value.items.push_back(parseValue());
            while (ok_ && take(','));
            if (!take(']')) ok_ = false;
        } else if (c == '"') {
            value.kind = Json::text;
            value.string = parseString();
        } else if (text_.compare(at_, 4, "true") == 0 || text_.compare(at_, 5, "false") == 0) {
            value.kind = Json::boolean;
            value.value = c == 't';
            at_ += c == 't' ? 4 : 5;
        } else if (text_.compare(at_, 4, "null") == 0) {
            at_ += 4;
        } else {
            const char *start = text_.c_str() + at_;
            char *end = nullptr;
            value.kind = Json::number;
            value.value = std::strtod(start, &end);
            if (end == start) ok_ = false;
            at_ += static_cast<std::size_t>(end - start);
        }
        return value;
    }
    const std::string &text_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// Needs four readable bytes from `at`; it does not check. Each byte is widened before shifting so
// that a high top byte cannot overflow a signed int. Bytes 02 00 00 00 give 2.
inline std::uint32_t le32(const std::vector<std::uint8_t> &bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// A file split into its chunks. `problem` names the first thing of the
// container that is not as it must be; empty when all is well.
struct Glb {
    std::string problem;
    std::string jsonText;
    Json json;
    std::vector<std::uint8_t> bin;
    bool hasBin = false;
};

// Each check makes the reads after it valid, so their order matters. Callers should look at
// `problem` first: after an early return the later members are still empty.
inline Glb readGlb(const std::vector<std::uint8_t> &file) {
    Glb glb;
    // 20 bytes are the 12-byte file header plus the first chunk's 8-byte header, which covers
    // every fixed offset read below.
    if (file.size() < 20 || std::memcmp(file.data(), "glTF", 4) != 0) return glb.problem = "no glTF header", glb;
    if (le32(file, 4) != 2) return glb.problem = "not version 2", glb;
    if (le32(file, 8) != file.size()) return glb.problem = "the header's length is not the file's", glb;
    const std::uint32_t jsonLength = le32(file, 12);
    if (std::memcmp(file.data() + 16, "JSON", 4) != 0) return glb.problem = "the first chunk is not JSON", glb;
    // The sum is done in 64 bits so that a huge length cannot wrap round and pass.
    if (jsonLength % 4 != 0 || 20 + std::uint64_t{jsonLength} > file.size())
        return glb.problem = "the JSON chunk's length", glb;
    glb.jsonText.assign(file.begin() + 20, file.begin() + 20 + jsonLength);
    std::size_t at = 20 + jsonLength;
    // The binary chunk is optional; `hasBin` tells an absent chunk from an empty one.
    if (at < file.size()) {
        if (at + 8 > file.size() || std::memcmp(file.data() + at + 4, "BIN\0", 4) != 0)
            return glb.problem = "the second chunk is not BIN", glb;
        const std::uint32_t binLength = le32(file, at);
        // The chunk must end exactly at the end of the file, so nothing may follow it.
        if (binLength % 4 != 0 || at + 8 + std::uint64_t{binLength} != file.size())
            return glb.problem = "the BIN chunk's length", glb;
        glb.bin.assign(file.begin() + static_cast<std::ptrdiff_t>(at + 8), file.end());
        glb.hasBin = true;
    }
    // The JSON's padding is spaces, and the text before them is one value.
    bool ok = false;
    JsonReader reader(glb.jsonText);
    glb.json = reader.read(&ok);
    if (!ok) return glb.problem = "the JSON does not read", glb;
    // The reader also accepts tabs and newlines after the value, so the padding is checked
    // separately: the last character that is not a space must close the top-level object.
    std::size_t end = glb.jsonText.find_last_not_of(' ');
    if (end == std::string::npos || glb.jsonText[end] != '}') return glb.problem = "the JSON padding is not spaces", glb;
    return glb;
}

// An accessor's values as numbers, component by component.
inline std::vector<double> accessorValues(const Glb &glb, std::uint64_t accessor) {
    const Json &a = glb.json["accessors"][accessor];
    const Json &view = glb.json["bufferViews"][a["bufferView"].integer()];
    const std::string type = a["type"].string;
    const std::size_t components = type == "VEC3" ? 3 : type == "VEC2" ? 2 : 1;
    const std::uint64_t componentType = a["componentType"].integer();
    const std::size_t width = componentType == 5123 ? 2 : 4;
    std::vector<double> values;
    // Both offsets may be left out of the JSON; the missing node then counts as 0.
    std::size_t at = view["byteOffset"].integer() + a["byteOffset"].integer();
    for (std::uint64_t i = 0; i < a["count"].integer() * components; ++i, at += width) {
        // Running past the binary chunk discards what was read, so the caller gets no partial
        // list.
        if (at + width > glb.bin.size()) return {};
        if (componentType == 5126) {
            // Assembling the bits first makes the result independent of the host's byte order, and
            // memcpy reinterprets them without breaking aliasing rules: 00 00 80 3F becomes 1.0.
            std::uint32_t bits = le32(glb.bin, at);
            float f;
            std::memcpy(&f, &bits, 4);
            values.push_back(f);
        } else if (componentType == 5123) {
            // Low byte first: 34 12 gives 0x1234, which is 4660.
            values.push_back(glb.bin[at] | glb.bin[at + 1] << 8);
        } else {
            values.push_back(le32(glb.bin, at));
        }
    }
    return values;
}

}  // namespace glbtest
