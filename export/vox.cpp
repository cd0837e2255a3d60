// The .vox file of one section: a SIZE, an XYZI and an RGBA chunk inside
// the MAIN chunk; or of the whole model, as one scene: a SIZE and an XYZI
// chunk for each section with cells, the scene's nodes (a transform at the
// root, a group below it, and for each model a transform naming and placing
// it above a shape holding it), and the RGBA chunk.
//
// Axes: the section's (x, y, z) is written as (x, sizeY - 1 - y, z). The file
// keeps z up and is read with right-handed axes; turning y round is what
// keeps the model as the bitmap command shows it and not its mirror image.
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "formats.h"
#include "model_mesh.h"

namespace {

// A .vox model holds at most this many cells along each axis.
constexpr std::uint32_t kVoxMostCells = 256;

// Where the file's bytes go. The file is composed twice: once with no room,
// to count its bytes, and once into a vector sized to them, so that the
// bytes are copied to where they belong and nothing grows on the way.
struct Cursor {
    std::uint8_t *room;  // null while counting
    std::size_t at;

    void put(const void *bytes, std::size_t size) {
        if (room) std::memcpy(room + at, bytes, size);
        at += size;
    }
    void le32(std::uint32_t value) {
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                       static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
        put(bytes, 4);
    }
    void int32(std::int32_t value) { le32(static_cast<std::uint32_t>(value)); }
};

void putChunkHeader(Cursor &out, const char id[4], std::uint32_t contentBytes, std::uint32_t childBytes) {
    out.put(id, 4);
    out.le32(contentBytes);
    out.le32(childBytes);
}

// A chunk with no children, its content put by `put`: counted first, since
// the header gives its size.
template <typename Put>
void putChunk(Cursor &out, const char id[4], Put put) {
    Cursor counting{nullptr, 0};
    put(counting);
    putChunkHeader(out, id, static_cast<std::uint32_t>(counting.at), 0);
    put(out);
}

void putString(Cursor &out, const std::string &text) {
    out.le32(static_cast<std::uint32_t>(text.size()));
    out.put(text.data(), text.size());
}

// A dictionary of at most one key and value; none when the key is null.
void putDict(Cursor &out, const char *key, const std::string &value) {
    out.le32(key ? 1 : 0);
    if (!key) return;
    putString(out, key);
    putString(out, value);
}

// An empty axis still gets one cell: a model of no size is not one.
void modelSizes(const SectionCells &cells, std::uint32_t sizes[3]) {
    auto atLeastOne = [](std::uint32_t size) { return size > 0 ? size : 1u; };
    sizes[0] = atLeastOne(cells.sizeX);
    sizes[1] = atLeastOne(cells.sizeY);
    sizes[2] = atLeastOne(cells.sizeZ > cells.top ? cells.sizeZ : cells.top);
}

// The SIZE and XYZI chunks of one section's cells.
void putModel(Cursor &out, const SectionCells &cells, const VoxColours &colours) {
    std::uint32_t sizes[3];
    modelSizes(cells, sizes);
    const auto count = static_cast<std::uint32_t>(cells.colour.size());
    putChunkHeader(out, "SIZE", 12, 0);
    for (std::uint32_t size : sizes) out.le32(size);
    putChunkHeader(out, "XYZI", 4 + 4 * count, 0);
    out.le32(count);
    if (!out.room) {
        out.at += 4 * static_cast<std::size_t>(count);
        return;
    }
    for (unsigned y = 0; y < cells.sizeY; ++y)
        for (unsigned x = 0; x < cells.sizeX; ++x) {
            const std::uint64_t column = static_cast<std::uint64_t>(y) * cells.sizeX + x;
            for (std::uint32_t r = cells.columnRuns[column]; r < cells.columnRuns[column + 1]; ++r) {
                const CellRun stretch = cells.runs[r];
                for (std::uint32_t at = stretch.first; at < cells.runs[r + 1].first; ++at) {
                    const std::uint8_t cell[4] = {static_cast<std::uint8_t>(x),
                                                  static_cast<std::uint8_t>(cells.sizeY - 1 - y),
                                                  static_cast<std::uint8_t>(stretch.z + (at - stretch.first)),
                                                  colours.indexOf[cells.colour[at]]};
                    out.put(cell, 4);
                }
            }
        }
}

// The RGBA chunk. Colour i of the chunk is index i + 1; the 256th is never used.
void putPalette(Cursor &out, const Palette &palette, const VoxColours &colours) {
    putChunkHeader(out, "RGBA", 1024, 0);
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
    out.put(rgba, sizeof rgba);
}

// One model of a file: its cells and, in a scene, its name and where its
// transform node places it.
struct VoxModel {
    const SectionCells *cells;
    std::string name, translation;
};

// The scene's root and group: node 0 holds node 1, which holds each model's
// transform, 2 + 2k, above its shape, 3 + 2k.
void putScene(Cursor &out, const std::vector<VoxModel> &models) {
    const auto modelCount = static_cast<std::int32_t>(models.size());
    putChunk(out, "nTRN", [&](Cursor &c) {
        c.int32(0);
        putDict(c, nullptr, "");
        c.int32(1);   // the child
        c.int32(-1);  // reserved
        c.int32(-1);  // no layer
        c.int32(1);   // one frame, of no attributes
        putDict(c, nullptr, "");
    });
    putChunk(out, "nGRP", [&](Cursor &c) {
        c.int32(1);
        putDict(c, nullptr, "");
        c.int32(modelCount);
        for (std::int32_t k = 0; k < modelCount; ++k) c.int32(2 + 2 * k);
    });
    for (std::int32_t k = 0; k < modelCount; ++k) {
        const VoxModel &model = models[static_cast<std::size_t>(k)];
        putChunk(out, "nTRN", [&](Cursor &c) {
            c.int32(2 + 2 * k);
            putDict(c, "_name", model.name);
            c.int32(3 + 2 * k);
            c.int32(-1);
            c.int32(0);  // the first layer
            c.int32(1);
            putDict(c, "_t", model.translation);
        });
        putChunk(out, "nSHP", [&](Cursor &c) {
            c.int32(3 + 2 * k);
            putDict(c, nullptr, "");
            c.int32(1);  // one model, of no attributes
            c.int32(k);
            putDict(c, nullptr, "");
        });
    }
}

// The whole file: its header, and the MAIN chunk around the models, the
// scene when `scene` and the palette.
void putFile(Cursor &out, std::uint32_t childBytes, const std::vector<VoxModel> &models, bool scene,
             const Palette &palette, const VoxColours &colours) {
    out.put("VOX ", 4);
    out.le32(150);
    putChunkHeader(out, "MAIN", 0, childBytes);
    for (const VoxModel &model : models) putModel(out, *model.cells, colours);
    if (scene) putScene(out, models);
    putPalette(out, palette, colours);
}

void composeFile(const std::vector<VoxModel> &models, bool scene, const Palette &palette, const VoxColours &colours,
                 std::vector<std::uint8_t> *file) {
    Cursor counting{nullptr, 0};
    putFile(counting, 0, models, scene, palette, colours);
    file->resize(counting.at);
    Cursor writing{file->data(), 0};
    putFile(writing, static_cast<std::uint32_t>(counting.at - 20), models, scene, palette, colours);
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

// Where a model's transform node places it, in whole cells: its section's
// cell (0, 0, 0) lies at its bounds' corner plus its offset (unless
// `byOffset` is false), divided by its cells' size along each axis and
// rounded. The scene turns y round as each model does, so the model's cells
// from y' = 0 lie from -(corner + sizeY) on; the node gives where its centre
// cell lies: that lowest corner plus half its size, rounded down. Notes a
// warning where the bounds or the offset cannot place it.
std::string sceneTranslation(const SectionFooter &footer, const SectionCells &cells, bool byOffset,
                             std::int32_t number, std::vector<SectionWarning> *warnings) {
    const SectionPlacement place = placeSection(footer, cells);
    int usedWhole = 0;
    SectionTransform transform{};
    if (byOffset) transform = usableTransform(footer, 1, 0, &usedWhole);
    std::int64_t corner[3];
    bool fits = true;
    for (int axis = 0; axis < 3; ++axis) {
        const double at = std::nearbyint((place.origin[axis] + transform.offset[axis]) / place.step[axis]);
        fits = fits && std::fabs(at) <= 0x1p24;
        corner[axis] = static_cast<std::int64_t>(fits ? at : 0);
    }
    if (!fits) {
        // Beyond any scene: placed by the bounds alone, or at the origin.
        for (int axis = 0; axis < 3; ++axis) {
            const double at = std::nearbyint(place.origin[axis] / place.step[axis]);
            corner[axis] = std::fabs(at) <= 0x1p24 ? static_cast<std::int64_t>(at) : 0;
        }
    }
    if (!place.usable) warnings->push_back({ExportWarning::boundsUnusable, number});
    if (byOffset && (usedWhole == 0 || !fits)) warnings->push_back({ExportWarning::offsetUnusable, number});

    std::uint32_t sizes[3];
    modelSizes(cells, sizes);
    const std::int64_t low[3] = {corner[0], -corner[1] - static_cast<std::int64_t>(cells.sizeY), corner[2]};
    std::string translation;
    for (int axis = 0; axis < 3; ++axis) {
        if (axis > 0) translation.push_back(' ');
        translation.append(std::to_string(low[axis] + sizes[axis] / 2));
    }
    return translation;
}

// Reads section `number`'s cells for a .vox model. Yields false with
// report->stop set where they are refused or too tall.
bool readVoxCells(const VoxelDocument *document, std::int32_t number, SectionCells *cells, WalkBudget *left,
                  ExportReport *report) {
    report->section = number;
    if (readSectionCells(document, number, cells, left, &report->cells) != 0) {
        report->stop = report->cells.walk == WalkResult::ok ? ExportStop::budget : ExportStop::section;
        return false;
    }
    if (cells->top > kVoxMostCells) {
        report->stop = ExportStop::tooTall;
        report->height = static_cast<long>(cells->top - 1);
        return false;
    }
    return true;
}

bool composeScene(const VoxelDocument *document, bool byOffset, std::vector<std::uint8_t> *file, ExportReport *report,
                  std::vector<SectionWarning> *warnings) {
    const std::int32_t sectionCount = document->header->sectionCount.get();
    if (sectionCount < 1) {
        report->stop = ExportStop::noSections;
        return false;
    }
    // Grown section by section: the header's count is only what the file
    // claims, and the first section missing from the file stops the walk.
    // Each section is read into the same lists, which keep the room a walk
    // reserves (as much as half the body, whatever the section), and kept
    // as a copy of its cells alone: thousands of sections each holding that
    // room would ask for gigabytes.
    std::vector<SectionCells> all;
    SectionCells reading;
    WalkBudget left;
    bool used[256] = {};
    bool anyCells = false;
    for (std::int32_t number = 1; number <= sectionCount; ++number) {
        if (!readVoxCells(document, number, &reading, &left, report)) return false;
        anyCells = anyCells || !reading.colour.empty();
        for (std::uint8_t colour : reading.colour) used[colour] = true;
        all.push_back(reading);
    }
    report->section = kWholeModel;

    // Each section with cells is a model. A scene of no model is no scene:
    // without any cells, the first section is a model without them, of its
    // sizes, as a section's own file would be. The warnings come in the
    // order of the sections, a section's placing before its having no
    // cells, as the other formats give them.
    std::vector<VoxModel> models;
    for (std::int32_t number = 1; number <= sectionCount; ++number) {
        const SectionCells &cells = all[static_cast<std::size_t>(number - 1)];
        if (!cells.colour.empty() || (!anyCells && number == 1))
            models.push_back({&cells, sceneName(sectionHeaderAt(document, number - 1), number),
                              sceneTranslation(*sectionFooterAt(document, number - 1), cells, byOffset, number, warnings)});
        if (cells.colour.empty()) warnings->push_back({ExportWarning::noCells, number});
    }

    const VoxColours colours = voxColoursOfUse(*document->palette, used);
    report->coloursMerged = colours.mergedAny;
    report->merged = colours.merged;
    report->kept = colours.kept;
    composeFile(models, true, *document->palette, colours, file);
    return true;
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

bool composeVox(const VoxelDocument *document, std::int32_t section, std::vector<std::uint8_t> *file,
                ExportReport *report, bool byOffset, std::vector<SectionWarning> *warnings) {
    *report = ExportReport{};
    report->section = section;
    std::vector<SectionWarning> unheard;
    if (!warnings) warnings = &unheard;
    warnings->clear();
    try {
        if (section == kWholeModel) return composeScene(document, byOffset, file, report, warnings);
        SectionCells cells;
        WalkBudget left;
        if (!readVoxCells(document, section, &cells, &left, report)) return false;
        if (cells.colour.empty()) warnings->push_back({ExportWarning::noCells, section});
        const VoxColours colours = voxColours(*document->palette, cells);
        report->coloursMerged = colours.mergedAny;
        report->merged = colours.merged;
        report->kept = colours.kept;
        composeFile({VoxModel{&cells, {}, {}}}, false, *document->palette, colours, file);
        return true;
    } catch (const std::bad_alloc &) {
        report->stop = ExportStop::noMemory;
        return false;
    }
}
