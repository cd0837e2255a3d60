// The palette texture: a PNG written by hand. 768 bytes of pixels do not
// need compressing, and stored deflate blocks need no library.
#include <array>

#include "formats.h"

namespace {

std::array<std::uint32_t, 256> crcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

void putBigEndian32(std::vector<std::uint8_t> &out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A chunk: its length, its type, its data, and the CRC of type and data.
void putChunk(std::vector<std::uint8_t> &out, const char type[4], const std::vector<std::uint8_t> &data) {
    putBigEndian32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBigEndian32(out, crc32Of(out.data() + typeAt, 4 + data.size()));
}

}  // namespace

std::uint32_t crc32Of(const std::uint8_t *bytes, std::size_t size, std::uint32_t crc) {
    static const std::array<std::uint32_t, 256> table = crcTable();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::uint32_t adler32Of(const std::uint8_t *bytes, std::size_t size) {
    std::uint32_t a = 1, b = 0;
    for (std::size_t i = 0; i < size; ++i) {
        a = (a + bytes[i]) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

std::vector<std::uint8_t> palettePng(const Palette &palette) {
    // One row: the filter byte 0 (none), then red, green, blue of each entry.
    std::vector<std::uint8_t> row;
    row.push_back(0);
    for (const PaletteEntry &entry : palette.entries) {
        row.push_back(entry.red);
        row.push_back(entry.green);
        row.push_back(entry.blue);
    }

    std::vector<std::uint8_t> header;
    putBigEndian32(header, 256);  // width
    putBigEndian32(header, 1);    // height
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits a sample, RGB, deflate, no filter choice, not interlaced

    // A zlib stream: its two header bytes (deflate, no preset dictionary),
    // one final stored block of the row, and the Adler-32 of the row.
    std::vector<std::uint8_t> stream = {0x78, 0x01, 0x01};
    const auto length = static_cast<std::uint16_t>(row.size());
    stream.insert(stream.end(), {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                                 static_cast<std::uint8_t>(~length), static_cast<std::uint8_t>(~length >> 8)});
    stream.insert(stream.end(), row.begin(), row.end());
    putBigEndian32(stream, adler32Of(row.data(), row.size()));

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", stream);
    putChunk(png, "IEND", {});
    return png;
}
