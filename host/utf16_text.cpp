#include "utf16_text.h"

namespace {

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void appendUtf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// How many bytes a character that begins with `lead` takes, or 1 for a byte
// that begins none.
std::size_t utf8Length(unsigned lead) {
    return lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 1;
}

// The character at `at` and its length in bytes, or length 0 where the bytes
// there are not one: a stray continuation byte, a missing one, a longer form
// than needed, or a number past U+10FFFF.
struct Decoded {
    char32_t c;
    std::size_t length;
};

Decoded decodeAt(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned lead = byte(at);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = utf8Length(lead);
    if (length == 1 || text.size() - at < length) return {0, 0};
    char32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {0, 0};
        c = c << 6 | (byte(at + i) & 0x3F);
    }
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[length] || c > 0x10FFFF) return {0, 0};
    return {c, length};
}

}  // namespace

std::string utf8FromUtf16(std::u16string_view text) {
    std::string out;
    // Enough for the worst case: a lone unit takes at most three bytes, a pair four.
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        appendUtf8(out, unit);
    }
    return out;
}

std::u16string utf16FromUtf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        Decoded d = decodeAt(text, at);
        if (d.length == 0) {
            out += u'\uFFFD';
            // Skips one byte only, so a good character after a broken one is kept: E2 82 41
            // becomes two U+FFFD, then A.
            ++at;
            continue;
        }
        if (d.c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((d.c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((d.c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(d.c);
        }
        at += d.length;
    }
    return out;
}

// Empty text passes.
bool isUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        Decoded d = decodeAt(text, at);
        if (d.length == 0) return false;
        at += d.length;
    }
    return true;
}

// A whole character's bytes after its first are all continuation bytes, so
// no character read from the whole text can span the first byte that is
// not one; the cut there leaves the reading of both sides as it was.
std::size_t utf8WholeLength(std::string_view text) {
    std::size_t size = text.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        unsigned byte = static_cast<unsigned char>(text[size - back]);
        if ((byte & 0xC0) == 0x80) continue;
        return utf8Length(byte) > back ? size - back : size;
    }
    return size;
}
