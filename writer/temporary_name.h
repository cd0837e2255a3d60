// The name of a temporary file written beside an output, shared by the
// POSIX and the Windows writer.
#pragma once

#include <cstddef>
#include <string>

// File systems take names of up to 255 bytes (NTFS: 255 characters). A
// temporary name adds `extra` bytes to the output's name, so for a long name
// it keeps only the first bytes, cut before a character of several bytes
// rather than inside it.
inline std::string nameForTemporary(std::string name, std::size_t extra) {
    constexpr std::size_t kLongestName = 255;
    if (name.size() + extra > kLongestName) {
        std::size_t keep = kLongestName - extra;
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
        name.resize(keep);
    }
    return name;
}
