// The .vox file of one section: a SIZE, an XYZI and an RGBA chunk inside
// the MAIN chunk.
//
// Axes: the section's (x, y, z) is written as (x, sizeY - 1 - y, z). The file
// keeps z up and is read with right-handed axes; turning y round is what
// keeps the model as the bitmap command shows it and not its mirror image.
#include <cstring>
#include <new>

#include "formats.h"

namespace {

// A .vox model holds at most this many cells along each axis.
constexpr std::uint32_t kVoxMostCells = 256;

void putLe32(std::vector<std::uint8_t> &out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void putChunkHeader(std::vector<std::uint8_t> &out, const char id[4], std::uint32_t contentBytes,
                    std::uint32_t childBytes) {
    out.insert(out.end(), id, id + 4);
    putLe32(out, contentBytes);
    putLe32(out, childBytes);
}

int distanceOf(const PaletteEntry &a, const PaletteEntry &b) {
    const int red = a.red - b.red, green = a.green - b.green, blue = a.blue - b.blue;
    return red * red + green * green + blue * blue;
}

}  // namespace

VoxColours voxColours(const Palette &palette, const SectionCells &cells) {
    bool used[256] = {};
    for (std::uint8_t colour : cells.colour) used[colour] = true;

    VoxColours colours{};
    colours.mergedAny = false;
    colours.kept = colours.merged = -1;
    // Index 0 is an empty cell in .vox, so the 256 entries get 255 indices:
    // one entry is left out, the last unused one, and the entries after it
    // keep their numbers while those before it move up by one. When every
    // entry is used, the closest pair is merged (the first pair found of the
    // least distance), and the second of the two is left out.
    int left = -1;
    for (int entry = 255; entry >= 0 && left < 0; --entry)
        if (!used[entry]) left = entry;
    if (left < 0) {
        int best = 1 << 30;
        for (int a = 0; a < 256; ++a)
            for (int b = a + 1; b < 256; ++b) {
                const int distance = distanceOf(palette.entries[a], palette.entries[b]);
                if (distance < best) best = distance, colours.kept = a, colours.merged = b;
            }
        colours.mergedAny = true;
        left = colours.merged;
    }
    for (int entry = 0; entry < 256; ++entry)
        colours.indexOf[entry] = static_cast<std::uint8_t>(entry < left ? entry + 1 : entry);
    colours.indexOf[left] = colours.mergedAny ? colours.indexOf[colours.kept] : 0;
    return colours;
}

bool composeVox(const VoxelDocument *document, std::int32_t section, std::vector<std::uint8_t> *out,
                ExportReport *report) {
    *report = ExportReport{};
    report->section = section;
    try {
        SectionCells cells;
        WalkBudget left;
        if (readSectionCells(document, section, &cells, &left, &report->cells) != 0) {
            report->stop = report->cells.walk == WalkResult::ok ? ExportStop::budget : ExportStop::section;
            return false;
        }
        if (cells.top > kVoxMostCells) {
            report->stop = ExportStop::tooTall;
            report->height = static_cast<long>(cells.top - 1);
            return false;
        }

        const VoxColours colours = voxColours(*document->palette, cells);
        report->coloursMerged = colours.mergedAny;
        report->merged = colours.merged;
        report->kept = colours.kept;
        // An empty axis still gets one cell: a model of no size is not one.
        auto atLeastOne = [](std::uint32_t size) { return size > 0 ? size : 1u; };
        const std::uint32_t sizes[3] = {atLeastOne(cells.sizeX), atLeastOne(cells.sizeY),
                                        atLeastOne(cells.sizeZ > cells.top ? cells.sizeZ : cells.top)};
        const auto count = static_cast<std::uint32_t>(cells.colour.size());
        const std::uint32_t sizeBytes = 12 + 12, cellBytes = 12 + 4 + 4 * count, paletteBytes = 12 + 1024;

        std::vector<std::uint8_t> &file = *out;
        file.clear();
        file.reserve(8 + 12 + sizeBytes + cellBytes + paletteBytes);
        // One byte at a time: GCC 12 at -O3 takes an insert of the four for a
        // write past the reserved room.
        for (char letter : {'V', 'O', 'X', ' '}) file.push_back(static_cast<std::uint8_t>(letter));
        putLe32(file, 150);
        putChunkHeader(file, "MAIN", 0, sizeBytes + cellBytes + paletteBytes);
        putChunkHeader(file, "SIZE", 12, 0);
        for (std::uint32_t size : sizes) putLe32(file, size);
        putChunkHeader(file, "XYZI", 4 + 4 * count, 0);
        putLe32(file, count);
        for (unsigned y = 0; y < cells.sizeY; ++y)
            for (unsigned x = 0; x < cells.sizeX; ++x) {
                const std::uint64_t column = static_cast<std::uint64_t>(y) * cells.sizeX + x;
                for (std::uint32_t r = cells.columnRuns[column]; r < cells.columnRuns[column + 1]; ++r) {
                    const CellRun stretch = cells.runs[r];
                    for (std::uint32_t at = stretch.first; at < cells.runs[r + 1].first; ++at)
                        file.insert(file.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(cells.sizeY - 1 - y),
                                                 static_cast<std::uint8_t>(stretch.z + (at - stretch.first)),
                                                 colours.indexOf[cells.colour[at]]});
                }
            }
        // Colour i of the chunk is index i + 1; the 256th is never used.
        putChunkHeader(file, "RGBA", 1024, 0);
        std::uint8_t rgba[1024] = {};
        for (int entry = 0; entry < 256; ++entry) {
            const int index = colours.indexOf[entry];
            if (index == 0 || (colours.mergedAny && entry == colours.merged)) continue;
            const PaletteEntry &colour = document->palette->entries[entry];
            std::uint8_t *slot = rgba + 4 * (index - 1);
            slot[0] = colour.red;
            slot[1] = colour.green;
            slot[2] = colour.blue;
            slot[3] = 255;
        }
        file.insert(file.end(), rgba, rgba + sizeof rgba);

        return true;
    } catch (const std::bad_alloc &) {
        report->stop = ExportStop::noMemory;
        return false;
    }
}
