// The .vox file of one section: a SIZE, an XYZI and an RGBA chunk inside
// the MAIN chunk; or of the whole model, as one scene: a SIZE and an XYZI
// chunk for each section with cells, the scene's nodes (a transform at the
// root, a group below it, and for each model a transform naming and placing
// it above a shape holding it), and the RGBA chunk.
//
// Axes: the section's (x, y, z) is written as (x, sizeY - 1 - y, z). The file
// keeps z up and is read with right-handed axes; turning y round is what
// keeps the model as the bitmap command shows it and not its mirror image.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <new>

#include "export_messages.h"
#include "formats.h"
#include "model_mesh.h"
#include "output.h"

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

void putString(std::vector<std::uint8_t> &out, const std::string &text) {
    putLe32(out, static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// A dictionary of at most one key and value; none when the key is null.
void putDict(std::vector<std::uint8_t> &out, const char *key, const std::string &value) {
    putLe32(out, key ? 1 : 0);
    if (!key) return;
    putString(out, key);
    putString(out, value);
}

// A chunk with no children, its content composed by `put`.
template <typename Put>
void putChunk(std::vector<std::uint8_t> &out, const char id[4], Put put) {
    std::vector<std::uint8_t> content;
    put(content);
    putChunkHeader(out, id, static_cast<std::uint32_t>(content.size()), 0);
    out.insert(out.end(), content.begin(), content.end());
}

void putInt32(std::vector<std::uint8_t> &out, std::int32_t value) { putLe32(out, static_cast<std::uint32_t>(value)); }

// An empty axis still gets one cell: a model of no size is not one.
void modelSizes(const SectionCells &cells, std::uint32_t sizes[3]) {
    auto atLeastOne = [](std::uint32_t size) { return size > 0 ? size : 1u; };
    sizes[0] = atLeastOne(cells.sizeX);
    sizes[1] = atLeastOne(cells.sizeY);
    sizes[2] = atLeastOne(cells.sizeZ > cells.top ? cells.sizeZ : cells.top);
}

// The SIZE and XYZI chunks of one section's cells.
void putModel(std::vector<std::uint8_t> &file, const SectionCells &cells, const VoxColours &colours) {
    std::uint32_t sizes[3];
    modelSizes(cells, sizes);
    const auto count = static_cast<std::uint32_t>(cells.colour.size());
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
}

// The RGBA chunk. Colour i of the chunk is index i + 1; the 256th is never used.
void putPalette(std::vector<std::uint8_t> &file, const Palette &palette, const VoxColours &colours) {
    putChunkHeader(file, "RGBA", 1024, 0);
    std::uint8_t rgba[1024] = {};
    for (int entry = 0; entry < 256; ++entry) {
        const int index = colours.indexOf[entry];
        if (index == 0 || (colours.mergedAny && entry == colours.merged)) continue;
        const PaletteEntry &colour = palette.entries[entry];
        std::uint8_t *slot = rgba + 4 * (index - 1);
        slot[0] = colour.red;
        slot[1] = colour.green;
        slot[2] = colour.blue;
        slot[3] = 255;
    }
    file.insert(file.end(), rgba, rgba + sizeof rgba);
}

// The file: its header and the MAIN chunk around `children`.
std::vector<std::uint8_t> voxFile(const std::vector<std::uint8_t> &children) {
    std::vector<std::uint8_t> file;
    file.reserve(20 + children.size());
    file.insert(file.end(), {'V', 'O', 'X', ' '});
    putLe32(file, 150);
    putChunkHeader(file, "MAIN", 0, static_cast<std::uint32_t>(children.size()));
    file.insert(file.end(), children.begin(), children.end());
    return file;
}

int writeVox(const std::vector<std::uint8_t> &file, const char *outputPath, const FileIdentity &input) {
    const OutputBlock block{file.data(), file.size()};
    const OutputOptions options{input};
    const int written = writeOutputFile(outputPath, &block, 1, &options);
    if (written == kOutputIsNotOver) return fail(kOutputIsInput, outputPath);
    if (written != 0) return fail(kOutputWriteError, outputPath);
    return 0;
}

// A name that the scene's text can hold: printable ASCII.
std::string sceneName(const SectionHeader *header, std::int32_t number) {
    std::string name;
    if (header)
        for (std::size_t i = 0; i < sizeof header->name && header->name[i] != 0; ++i) {
            const std::uint8_t c = header->name[i];
            name += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '_';
        }
    return name.empty() ? "section " + std::to_string(number) : name;
}

// Where a section's cell (0, 0, 0) lies in whole cells: its bounds' corner
// and its offset, divided by its cells' size along each axis and rounded.
// Yields false where that is beyond any scene.
bool cornerInCells(const SectionFooter &footer, const SectionCells &cells, std::int64_t corner[3], bool *boundsUsable,
                   bool *offsetUsable) {
    const SectionPlacement place = placeSection(footer, cells);
    int usedWhole = 0;
    const SectionTransform transform = usableTransform(footer, 1, 0, &usedWhole);
    *boundsUsable = place.usable;
    *offsetUsable = usedWhole > 0;
    bool fits = true;
    for (int axis = 0; axis < 3; ++axis) {
        const double at = std::nearbyint((place.origin[axis] + transform.offset[axis]) / place.step[axis]);
        fits = fits && std::fabs(at) <= 0x1p24;
        corner[axis] = fits ? static_cast<std::int64_t>(at) : 0;
    }
    return fits;
}

int distanceOf(const PaletteEntry &a, const PaletteEntry &b) {
    const int red = a.red - b.red, green = a.green - b.green, blue = a.blue - b.blue;
    return red * red + green * green + blue * blue;
}

}  // namespace

VoxColours voxColours(const Palette &palette, const SectionCells &cells) {
    bool used[256] = {};
    for (std::uint8_t colour : cells.colour) used[colour] = true;
    return voxColoursOfUse(palette, used);
}

VoxColours voxColoursOfUse(const Palette &palette, const bool used[256]) {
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

int exportVox(const VoxelDocument *document, std::int32_t section, const char *outputPath,
              const FileIdentity &input) {
    if (section == kWholeModel) return exportVoxScene(document, outputPath, input);
    try {
        SectionCells cells;
        WalkBudget left;
        if (readSectionCells(document, section, &cells, &left) != 0) return 1;
        if (cells.top > kVoxMostCells)
            return fail(kVoxTooTall, static_cast<long>(section), static_cast<long>(cells.top - 1));

        const VoxColours colours = voxColours(*document->palette, cells);
        if (colours.mergedAny) fail(kVoxColoursMerged, static_cast<long>(section), colours.merged, colours.kept);
        std::vector<std::uint8_t> children;
        children.reserve(24 + 16 + 4 * cells.colour.size() + 12 + 1024);
        putModel(children, cells, colours);
        putPalette(children, *document->palette, colours);
        return writeVox(voxFile(children), outputPath, input);
    } catch (const std::bad_alloc &) {
        return fail(kExportNoMemory);
    }
}

int exportVoxScene(const VoxelDocument *document, const char *outputPath, const FileIdentity &input) {
    const std::int32_t sectionCount = document->header->sectionCount.get();
    if (sectionCount < 1) return fail(kExportNoSections);
    try {
        std::vector<SectionCells> all(static_cast<std::size_t>(sectionCount));
        std::vector<std::int32_t> models;  // the sections with cells
        std::vector<SectionWarning> warnings;
        WalkBudget left;
        bool used[256] = {};
        for (std::int32_t number = 1; number <= sectionCount; ++number) {
            SectionCells &cells = all[static_cast<std::size_t>(number - 1)];
            if (readSectionCells(document, number, &cells, &left) != 0) return 1;
            if (cells.top > kVoxMostCells)
                return fail(kVoxTooTall, static_cast<long>(number), static_cast<long>(cells.top - 1));
            if (cells.colour.empty()) {
                warnings.push_back({ExportWarning::noCells, number});
                continue;
            }
            models.push_back(number);
            for (std::uint8_t colour : cells.colour) used[colour] = true;
        }
        // A scene of no model is no scene: a model without cells has the
        // first section's sizes, as a section's own file would.
        if (models.empty()) models.push_back(1);
        ModelMesh forWarnings;
        std::vector<std::uint8_t> children, nodes;
        // The scene's root and group: node 0 holds node 1, which holds each
        // model's transform, 2 + 2k, above its shape, 3 + 2k.
        const auto modelCount = static_cast<std::int32_t>(models.size());
        putChunk(nodes, "nTRN", [&](std::vector<std::uint8_t> &c) {
            putInt32(c, 0);
            putDict(c, nullptr, "");
            putInt32(c, 1);
            putInt32(c, -1);
            putInt32(c, -1);
            putInt32(c, 1);
            putDict(c, nullptr, "");
        });
        putChunk(nodes, "nGRP", [&](std::vector<std::uint8_t> &c) {
            putInt32(c, 1);
            putDict(c, nullptr, "");
            putInt32(c, modelCount);
            for (std::int32_t k = 0; k < modelCount; ++k) putInt32(c, 2 + 2 * k);
        });
        const VoxColours colours = voxColoursOfUse(*document->palette, used);
        for (std::int32_t k = 0; k < modelCount; ++k) {
            const std::int32_t number = models[static_cast<std::size_t>(k)];
            const SectionCells &cells = all[static_cast<std::size_t>(number - 1)];
            putModel(children, cells, colours);
            std::int64_t corner[3];
            bool boundsUsable, offsetUsable;
            const bool fits = cornerInCells(*sectionFooterAt(document, number - 1), cells, corner, &boundsUsable,
                                            &offsetUsable);
            if (!boundsUsable) warnings.push_back({ExportWarning::boundsUnusable, number});
            if (!offsetUsable || !fits) warnings.push_back({ExportWarning::offsetUnusable, number});
            // The scene turns y round as each model does: the model's cells
            // from y' = 0 lie from -(corner + size) on. A model's
            // translation is where its centre cell lies: its lowest corner
            // plus half its size, rounded down.
            std::uint32_t sizes[3];
            modelSizes(cells, sizes);
            const std::int64_t low[3] = {corner[0], -corner[1] - static_cast<std::int64_t>(cells.sizeY), corner[2]};
            std::string translation;
            for (int axis = 0; axis < 3; ++axis)
                translation += (axis ? " " : "") + std::to_string(low[axis] + sizes[axis] / 2);
            putChunk(nodes, "nTRN", [&](std::vector<std::uint8_t> &c) {
                putInt32(c, 2 + 2 * k);
                putDict(c, "_name", sceneName(sectionHeaderAt(document, number - 1), number));
                putInt32(c, 3 + 2 * k);
                putInt32(c, -1);
                putInt32(c, 0);
                putInt32(c, 1);
                putDict(c, "_t", translation);
            });
            putChunk(nodes, "nSHP", [&](std::vector<std::uint8_t> &c) {
                putInt32(c, 3 + 2 * k);
                putDict(c, nullptr, "");
                putInt32(c, 1);
                putInt32(c, k);
                putDict(c, nullptr, "");
            });
        }
        forWarnings.warnings = warnings;
        std::stable_sort(forWarnings.warnings.begin(), forWarnings.warnings.end(),
                         [](const SectionWarning &a, const SectionWarning &b) { return a.section < b.section; });
        printWarnings(forWarnings);
        if (colours.mergedAny) fail(kVoxSceneColoursMerged, colours.merged, colours.kept);
        children.insert(children.end(), nodes.begin(), nodes.end());
        putPalette(children, *document->palette, colours);
        return writeVox(voxFile(children), outputPath, input);
    } catch (const std::bad_alloc &) {
        return fail(kExportNoMemory);
    }
}
