// UTF-8 and UTF-16, for a system whose names are UTF-16 and a program that
// carries them as UTF-8 bytes.
#pragma once

#include <string>
#include <string_view>

// A name may hold a surrogate without its partner, and must still reach the
// same file: such a unit becomes the three bytes its number would take,
// which read back as that unit alone. Every UTF-16 text thus comes back
// unchanged from utf16FromUtf8(utf8FromUtf16(text)).
std::string utf8FromUtf16(std::u16string_view text);

// Each byte that does not begin a well-formed character (or such a lone
// surrogate) becomes U+FFFD.
std::u16string utf16FromUtf8(std::string_view text);

// Well-formed UTF-8, lone surrogates included: the bytes utf8FromUtf16 gives.
bool isUtf8(std::string_view text);

// How much of `text` ends on a whole character: all of it, unless its last
// bytes begin a character that bytes still to come may finish. Text that
// arrives in pieces, converted up to there each time with the rest kept for
// the next piece, comes out as utf16FromUtf8 of the whole.
std::size_t utf8WholeLength(std::string_view text);
