// UTF-16 names to UTF-8 bytes and back. The bytes are worked out by hand
// from each character's number.
#include <gtest/gtest.h>

#include <string>

#include "utf16_text.h"

namespace {

// A row is read in both directions, so its units and bytes must each convert exactly into the
// other; a lossy pair belongs in kMalformed.
struct BothWays {
    const char *name;
    std::u16string units;
    // Built from a literal up to its first zero, as units is, so a row with U+0000 inside would be
    // cut short there.
    std::string bytes;
};

const BothWays kBothWays[] = {
    {"nothing", u"", ""},
    {"ASCII with a space", u"a b.vxl", "a b.vxl"},
    {"two bytes: e acute U+00E9", u"\u00E9.vxl", "\xC3\xA9.vxl"},
    {"three bytes: U+65E5 U+672C", u"\u65E5\u672C.vxl", "\xE6\x97\xA5\xE6\x9C\xAC.vxl"},
    {"three bytes: U+30A2 U+30CB U+30E1", u"\u30A2\u30CB\u30E1.hva", "\xE3\x82\xA2\xE3\x83\x8B\xE3\x83\xA1.hva"},
    {"the last of each length", u"\u007F\u07FF\uFFFF", "\x7F\xDF\xBF\xEF\xBF\xBF"},
    // U+0800 = 0000 1000 0000 0000: 1110 0000, 10 100000, 10 000000.
    {"the first of three bytes, U+0800", u"\u0800", "\xE0\xA0\x80"},
    // U+10000 is the pair D800 DC00; 0 0001 0000 0000 0000 0000 is
    // 11110 000, 10 010000, 10 000000, 10 000000.
    {"the first of four bytes, U+10000", u"\xD800\xDC00", "\xF0\x90\x80\x80"},
    {"the first of two bytes, U+0080", u"\u0080", "\xC2\x80"},
    {"a surrogate pair is one character of four bytes: U+1F600", u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
    {"the last character, U+10FFFF", u"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF"},
    {"a lone high surrogate", u"a\xD83D.vxl", "a\xED\xA0\xBD.vxl"},
    {"a lone low surrogate", u"\xDE00", "\xED\xB8\x80"},
    {"low before high are two lone ones", u"\xDE00\xD83D", "\xED\xB8\x80\xED\xA0\xBD"},
    {"a high surrogate at the end", u"x\xDBFF", "x\xED\xAF\xBF"},
};

TEST(Utf16Text, ConvertsBothWaysAndBack) {
    for (const BothWays &c : kBothWays) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8FromUtf16(c.units), c.bytes);
        EXPECT_EQ(utf16FromUtf8(c.bytes), c.units);
        // Lone surrogates count as well-formed here, though standard UTF-8 excludes them.
        EXPECT_TRUE(isUtf8(c.bytes));
    }
}

// Bytes no UTF-16 text gives: each byte that does not start a character
// becomes U+FFFD, and the bytes after it are read afresh.
struct Malformed {
    const char *name;
    std::string bytes;
    std::u16string units;
};

// E0 must be followed by at least A0, so E0 9F BF fails at E0, and 9F and BF then fail singly:
// three replacements. Literals are split before "a" and "b", hex digits that would otherwise
// extend the escape.
const Malformed kMalformed[] = {
    {"a lead byte alone", "-\xC3", u"-\uFFFD"},
    {"a continuation byte alone", "\x80" "a", u"\uFFFDa"},
    {"a character cut short", "\xE6\x97", u"\uFFFD\uFFFD"},
    {"a lead byte before ASCII", "\xE6" "a", u"\uFFFDa"},
    {"two bytes for ASCII", "\xC0\x80", u"\uFFFD\uFFFD"},
    {"three bytes for two", "\xE0\x9F\xBF", u"\uFFFD\uFFFD\uFFFD"},
    {"four bytes for three", "\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
    {"a byte that never appears", "\xFF" "b", u"\uFFFDb"},
};

TEST(Utf16Text, MalformedBytesBecomeReplacementCharacters) {
    for (const Malformed &c : kMalformed) {
        SCOPED_TRACE(c.name);
        // There is no way back to check: U+FFFD no longer tells which byte it replaced.
        EXPECT_EQ(utf16FromUtf8(c.bytes), c.units);
        EXPECT_FALSE(isUtf8(c.bytes));
    }
}

// Text that arrives in pieces, as a console's text does: how much of it can
// be converted now, leaving out only a character still to be finished.
struct Whole {
    const char *name;
    std::string bytes;
    std::size_t whole;
};

const Whole kWhole[] = {
    {"nothing", "", 0},
    {"ASCII", "ab", 2},
    {"a whole character of each length", "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", 10},
    {"a lead of two bytes alone", "a\xC3", 1},
    {"a lead of three bytes alone", "a\xE6", 1},
    {"a lead of three bytes and one more", "a\xE6\x97", 1},
    {"a lead of four bytes and two more", "a\xF0\x9F\x98", 1},
    {"only the lead of four bytes and two more", "\xF0\x9F\x98", 0},
    {"continuation bytes without a lead are no use later", "a\x80\x80\x80", 4},
    {"a byte that begins nothing", "a\xFF", 2},
    {"a lead three bytes back of four, finished", "\xF0\x9F\x98\x80", 4},
    {"a lead before ASCII is over", "\xE6" "a", 2},
    {"a character for ASCII in two bytes is never finished", "a\xC0", 2},
};

TEST(Utf16Text, TextInPiecesIsConvertedUpToItsLastWholeCharacter) {
    for (const Whole &c : kWhole) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8WholeLength(c.bytes), c.whole);
    }
}

// Cut anywhere, and each piece converted up to its whole characters with
// the rest carried into the next, text comes out as if converted at once.
TEST(Utf16Text, TextCutAnywhereComesOutAsAWhole) {
    const std::string texts[] = {
        "\xC3\xA9t\xC3\xA9.vxl \xE6\x97\xA5\xF0\x9F\x98\x80!",
        "\xE6\x97" "a\xF0\x9F\x98\xC3\x80\x80\xFF\xED\xA0\xBD\xF4\x90\x80\x80",
    };
    for (const std::string &text : texts) {
        for (std::size_t first = 0; first <= text.size(); ++first) {
            for (std::size_t second = first; second <= text.size(); ++second) {
                SCOPED_TRACE(testing::Message() << "cut at " << first << " and " << second);
                std::u16string out;
                std::string pending;
                for (std::string_view piece : {std::string_view(text).substr(0, first),
                                               std::string_view(text).substr(first, second - first),
                                               std::string_view(text).substr(second)}) {
                    pending += piece;
                    std::size_t whole = utf8WholeLength(pending);
                    out += utf16FromUtf8(std::string_view(pending).substr(0, whole));
                    pending.erase(0, whole);
                }
                out += utf16FromUtf8(pending);
                EXPECT_EQ(out, utf16FromUtf8(text));
            }
        }
    }
}

}  // namespace
