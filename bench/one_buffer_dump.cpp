// The floor for hvadump: the same report text, composed in one buffer and
// written with one call, with none of hvadump's checks. What hvadump costs
// beyond this is the price of its checks and of its output blocks.
//
//   one_buffer_dump FILE.hva
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "element_format.h"

namespace {

std::uint32_t readUint32(const std::uint8_t *at) {
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    std::FILE *file = std::fopen(argv[1], "rb");
    if (!file) return 1;
    std::vector<std::uint8_t> image(std::size_t{1} << 20);
    std::size_t size = std::fread(image.data(), 1, image.size(), file);
    if (size < 24) return 1;
    std::uint32_t frames = readUint32(&image[16]), sections = readUint32(&image[20]);
    if (24 + std::uint64_t{sections} * (16 + 48 * std::uint64_t{frames}) != size) return 1;

    // A name line is at most 52 bytes and a row 1 + 4 * 48 + 1. Left
    // uninitialised, so only the pages the text reaches are ever touched.
    std::unique_ptr<char[]> text(new char[256 + std::size_t{frames} * sections * (64 + 3 * 194)]);
    char *out = text.get();
    out += std::sprintf(out, "HVA filepath = \"%.16s\"\nHVA frames   = %lu\nHVA sections = %lu\n",
                        reinterpret_cast<const char *>(image.data()), static_cast<unsigned long>(frames),
                        static_cast<unsigned long>(sections));
    const std::uint8_t *matrix = &image[24 + 16 * std::size_t{sections}];
    for (std::uint32_t f = 0; f < frames; ++f)
        for (std::uint32_t s = 0; s < sections; ++s) {
            out += std::sprintf(out, "\tFrame %i of section %i: \"%.16s\"\n", static_cast<int>(f),
                                static_cast<int>(s), reinterpret_cast<const char *>(&image[24 + 16 * s]));
            for (int row = 0; row < 3; ++row) {
                *out++ = '\t';
                for (int column = 0; column < 4; ++column, matrix += 4) {
                    std::uint32_t bits = readUint32(matrix);
                    float value;
                    std::memcpy(&value, &bits, sizeof value);
                    out = hvadump::formatElement(out, value);
                }
                *out++ = '\n';
            }
        }
    std::size_t length = static_cast<std::size_t>(out - text.get());
    return std::fwrite(text.get(), 1, length, stdout) == length ? 0 : 1;
}
