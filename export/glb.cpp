// The glTF binary file: one node for each section, each with one mesh of
// merged faces, coloured through the palette as a 256 x 1 texture.
//
// Axes: the section's x, y and z become glTF's X, Z and Y. glTF is
// right-handed with Y up; this mapping has determinant -1, which is what
// keeps the model as the bitmap command shows it and not its mirror image.
//
// The binary chunk is composed while it is written, through one block of
// moderate size filled again and again: a chunk of a hundred megabytes
// composed whole would cost a second set of fresh pages beside the ones the
// file itself takes.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "glb_layout.h"
#include "output.h"

namespace {

void putLe32(std::uint8_t *at, std::uint32_t value) {
    LeUint32 word;
    word.set(value);
    std::memcpy(at, word.b, sizeof word.b);
}

// Where each direction's faces lie in glTF's axes: the normal's axis
// (0 X, 1 Y, 2 Z) and its sign. The section's x is X, y is Z, z is Y.
// `b` and `c` are the two other axes, in the order that makes b x c the
// normal of a face whose sign is positive.
struct GltfSide {
    int axis;
    float sign;
    int b, c;
};
constexpr GltfSide kSides[6] = {{0, 1, 1, 2}, {0, -1, 1, 2}, {2, 1, 0, 1}, {2, -1, 0, 1}, {1, 1, 2, 0}, {1, -1, 2, 0}};
// The section's axis behind each of glTF's axes X, Y, Z.
constexpr int kSectionAxis[3] = {0, 2, 1};

// A rectangle's span as plane numbers in glTF's axes X, Y, Z (the section's
// x, z, y), flattened onto the plane its faces lie in.
struct PlaneSpan {
    std::uint32_t from[3], to[3];
};

PlaneSpan planeSpanOf(const FaceRect &rect) {
    PlaneSpan span{{rect.x0, rect.z0, rect.y0}, {rect.x1, rect.z1, rect.y1}};
    const GltfSide side = kSides[rect.direction];
    if (side.sign > 0)
        span.from[side.axis] = span.to[side.axis];
    else
        span.to[side.axis] = span.from[side.axis];
    return span;
}

float planeAt(const SectionPlacement &place, int gltfAxis, std::uint32_t k) {
    const int axis = kSectionAxis[gltfAxis];
    return static_cast<float>(place.origin[axis] + static_cast<double>(k) * place.step[axis]);
}

// The bounds of a mesh's positions. A plane's place grows with its number
// (the step is positive, and rounding keeps the order), so the lowest and
// highest plane numbers give the very floats the corners have.
void boundsOf(const SectionMesh &mesh, const FaceRect *rects, float low[3], float high[3]) {
    std::uint32_t least[3], most[3];
    for (int axis = 0; axis < 3; ++axis) least[axis] = UINT32_MAX, most[axis] = 0;
    for (std::size_t r = 0; r < mesh.rectCount; ++r) {
        const PlaneSpan span = planeSpanOf(rects[r]);
        for (int axis = 0; axis < 3; ++axis) {
            if (span.from[axis] < least[axis]) least[axis] = span.from[axis];
            if (span.to[axis] > most[axis]) most[axis] = span.to[axis];
        }
    }
    for (int axis = 0; axis < 3; ++axis) {
        low[axis] = planeAt(mesh.placement, axis, least[axis]);
        high[axis] = planeAt(mesh.placement, axis, most[axis]);
    }
}

MeshLayout layOut(const SectionMesh &mesh, const FaceRect *rects, std::uint64_t at) {
    MeshLayout layout;
    layout.mesh = &mesh;
    layout.vertices = 4 * mesh.rectCount;
    layout.indices = 6 * mesh.rectCount;
    // The largest 16-bit value is left alone: some clients take it as the
    // end of a strip.
    layout.shortIndices = layout.vertices <= 65535;
    layout.positionsAt = at;
    layout.normalsAt = layout.positionsAt + 12 * layout.vertices;
    layout.texcoordsAt = layout.normalsAt + 12 * layout.vertices;
    layout.indicesAt = layout.texcoordsAt + 8 * layout.vertices;
    layout.indexBytes = layout.indices * (layout.shortIndices ? 2 : 4);
    boundsOf(mesh, rects, layout.low, layout.high);
    return layout;
}

// ---- One rectangle's bytes in each view

// The views hold little-endian values: on a little-endian machine, the
// values' own bytes, copied at once.
void putWords(std::uint8_t *at, const std::uint32_t *words, std::size_t count) {
    if constexpr (std::endian::native == std::endian::little)
        std::memcpy(at, words, 4 * count);
    else
        for (std::size_t i = 0; i < count; ++i) putLe32(at + 4 * i, words[i]);
}

void putHalfWords(std::uint8_t *at, const std::uint16_t *values, std::size_t count) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, values, 2 * count);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            at[2 * i] = static_cast<std::uint8_t>(values[i]);
            at[2 * i + 1] = static_cast<std::uint8_t>(values[i] >> 8);
        }
    }
}

// Its four corners, counter-clockwise as seen from the side the face looks to.
void putPositions(const FaceRect &rect, const SectionPlacement &place, std::uint8_t *at) {
    const PlaneSpan span = planeSpanOf(rect);
    const GltfSide side = kSides[rect.direction];
    const int b = side.b, c = side.c;
    const std::uint32_t plane = floatToBits(planeAt(place, side.axis, span.from[side.axis]));
    const std::uint32_t fromB = floatToBits(planeAt(place, b, span.from[b]));
    const std::uint32_t toB = floatToBits(planeAt(place, b, span.to[b]));
    const std::uint32_t fromC = floatToBits(planeAt(place, c, span.from[c]));
    const std::uint32_t toC = floatToBits(planeAt(place, c, span.to[c]));
    std::uint32_t corners[4][2] = {{fromB, fromC}, {toB, fromC}, {toB, toC}, {fromB, toC}};
    if (side.sign < 0) {
        std::swap(corners[1][0], corners[3][0]);
        std::swap(corners[1][1], corners[3][1]);
    }
    std::uint32_t words[12];
    for (int k = 0; k < 4; ++k) {
        words[3 * k + side.axis] = plane;
        words[3 * k + b] = corners[k][0];
        words[3 * k + c] = corners[k][1];
    }
    putWords(at, words, 12);
}

// The four normals of each direction's faces, as they lie in the view.
struct NormalBytes {
    std::uint8_t bytes[6][48];
};

NormalBytes normalBytes() {
    NormalBytes normals;
    for (int direction = 0; direction < 6; ++direction) {
        const GltfSide side = kSides[direction];
        std::uint32_t words[12];
        for (int k = 0; k < 4; ++k)
            for (int axis = 0; axis < 3; ++axis)
                words[3 * k + axis] = floatToBits(axis == side.axis ? side.sign : 0.0f);
        putWords(normals.bytes[direction], words, 12);
    }
    return normals;
}

void putTexcoords(const FaceRect &rect, std::uint8_t *at) {
    const std::uint32_t u = floatToBits((rect.colour + 0.5f) / 256.0f);  // the texel's centre, exact in binary
    const std::uint32_t v = floatToBits(0.5f);
    const std::uint32_t words[8] = {u, v, u, v, u, v, u, v};
    putWords(at, words, 8);
}

void putIndices(std::uint32_t first, bool shortIndices, std::uint8_t *at) {
    const std::uint32_t order[6] = {first, first + 1, first + 2, first, first + 2, first + 3};
    if (!shortIndices) return putWords(at, order, 6);
    std::uint16_t values[6];
    for (int i = 0; i < 6; ++i) values[i] = static_cast<std::uint16_t>(order[i]);
    putHalfWords(at, values, 6);
}

// ---- The file, handed to the writer piece by piece

// The block the binary chunk passes through: large enough that the writes
// are few, small enough to stay in the processor's cache between being
// filled and being copied to the file.
constexpr std::size_t kBinBlockSize = std::size_t{1024} << 10;

// What the views of a mesh are, in the order they lie.
enum MeshPart { kPositions, kNormals, kTexcoords, kIndices, kIndexPadding, kPartCount };

struct GlbStream {
    const BinaryLayout *bin;
    const FaceRect *rects;
    const std::vector<std::uint8_t> *png;
    OutputBlock lead[3];  // the file's header and JSON chunk, and the binary chunk's header
    int leadCount, leadGiven;
    std::uint8_t *block;
    std::size_t mesh;  // the mesh being composed, bin->meshes.size() for the picture
    int part;
    std::size_t rect;  // the next rectangle of the part
    bool finished;
    NormalBytes normals;
};

std::size_t bytesPerRect(int part, bool shortIndices) {
    switch (part) {
        case kPositions:
        case kNormals: return 48;
        case kTexcoords: return 32;
        default: return shortIndices ? 12 : 24;
    }
}

// Puts as many rectangles of the current part as fit in `room` bytes at
// `at`; yields the bytes used.
std::size_t putRects(GlbStream &s, const MeshLayout &layout, std::uint8_t *at, std::size_t room) {
    const SectionMesh &mesh = *layout.mesh;
    const FaceRect *rects = s.rects + mesh.firstRect;
    const std::size_t each = bytesPerRect(s.part, layout.shortIndices);
    std::size_t count = room / each;
    if (count > mesh.rectCount - s.rect) count = mesh.rectCount - s.rect;
    const std::size_t end = s.rect + count;
    switch (s.part) {
        case kPositions:
            for (std::size_t r = s.rect; r < end; ++r, at += each) putPositions(rects[r], mesh.placement, at);
            break;
        case kNormals:
            for (std::size_t r = s.rect; r < end; ++r, at += each)
                std::memcpy(at, s.normals.bytes[rects[r].direction], 48);
            break;
        case kTexcoords:
            for (std::size_t r = s.rect; r < end; ++r, at += each) putTexcoords(rects[r], at);
            break;
        default:
            for (std::size_t r = s.rect; r < end; ++r, at += each)
                putIndices(static_cast<std::uint32_t>(4 * r), layout.shortIndices, at);
            break;
    }
    s.rect = end;
    return count * each;
}

// Fills the block with what comes next in the binary chunk; yields its size,
// 0 once the chunk is complete.
std::size_t fillBinBlock(GlbStream &s) {
    std::size_t used = 0;
    while (!s.finished) {
        const std::size_t room = kBinBlockSize - used;
        if (s.mesh == s.bin->meshes.size()) {
            // The picture, and the chunk padded to a multiple of 4 with zeros.
            const std::size_t size = s.png->size(), padded = s.bin->size - s.bin->pngAt;
            if (padded > room) break;
            std::memcpy(s.block + used, s.png->data(), size);
            std::memset(s.block + used + size, 0, padded - size);
            used += padded;
            s.finished = true;
            break;
        }
        const MeshLayout &layout = s.bin->meshes[s.mesh];
        if (s.part == kIndexPadding) {
            const std::uint64_t end = layout.indicesAt + layout.indexBytes;
            const std::size_t padding = static_cast<std::size_t>(roundUp4(end) - end);
            if (padding > room) break;
            std::memset(s.block + used, 0, padding);
            used += padding;
            ++s.mesh;
            s.part = kPositions;
            continue;
        }
        used += putRects(s, layout, s.block + used, room);
        if (s.rect < layout.mesh->rectCount) break;  // the block is full
        ++s.part;
        s.rect = 0;
    }
    return used;
}

// Gathers the sections' meshes and merged faces; false with report->stop
// set when a section or the limits refuse them.
bool gatherMeshes(const VoxelDocument *document, std::int32_t section, std::vector<SectionMesh> *meshes,
                  std::vector<FaceRect> *rects, ExportReport *report) {
    const std::int32_t sectionCount = document->header->sectionCount.get();
    std::int32_t first = section, last = section;
    if (section == kWholeModel) {
        if (sectionCount < 1) {
            report->stop = ExportStop::noSections;
            return false;
        }
        first = 1;
        last = sectionCount;
    }
    WalkBudget left;
    std::uint64_t facesLeft = kMostFaceRects;
    SectionCells cells;
    for (std::int32_t number = first; number <= last; ++number) {
        report->section = number;
        if (readSectionCells(document, number, &cells, &left, &report->cells) != 0) {
            report->stop = report->cells.walk == WalkResult::ok ? ExportStop::budget : ExportStop::section;
            return false;
        }
        SectionMesh mesh;
        mesh.number = number;
        mesh.footer = sectionFooterAt(document, number - 1);  // the walk has found it there
        mesh.header = sectionHeaderAt(document, number - 1);
        mesh.placement = placeSection(*mesh.footer, cells);
        if (!mesh.placement.placeable) {
            report->stop = ExportStop::tooFarUp;
            report->height = static_cast<long>(cells.top - 1);
            return false;
        }
        if (!mesh.placement.usable) report->unplaced.push_back(number);
        mesh.firstRect = rects->size();
        if (!mergeSectionFaces(cells, rects, &facesLeft)) {
            report->stop = ExportStop::tooManyFaces;
            return false;
        }
        mesh.rectCount = rects->size() - mesh.firstRect;
        meshes->push_back(mesh);
    }
    return true;
}

}  // namespace

struct GlbFile {
    std::vector<SectionMesh> meshes;
    std::vector<FaceRect> rects;
    BinaryLayout bin;
    std::vector<std::uint8_t> png;
    std::string json;
    std::uint8_t head[20], binHead[8];
    std::uint64_t size;
    std::uint8_t *block = nullptr;
    GlbStream stream;
};

namespace {

// Lays out the binary chunk and composes the JSON: everything of the file
// but the binary chunk's bytes.
bool layOutGlb(const VoxelDocument *document, GlbFile *file, ExportReport *report) {
    BinaryLayout &bin = file->bin;
    bin.meshes.reserve(file->meshes.size());
    bin.size = 0;
    for (const SectionMesh &mesh : file->meshes) {
        if (mesh.rectCount == 0) continue;
        bin.meshes.push_back(layOut(mesh, file->rects.data() + mesh.firstRect, bin.size));
        const MeshLayout &layout = bin.meshes.back();
        bin.size = roundUp4(layout.indicesAt + layout.indexBytes);
    }
    bin.pngAt = bin.size;
    if (!bin.meshes.empty()) {
        file->png = palettePng(*document->palette);
        bin.size = roundUp4(bin.pngAt + file->png.size());
    }
    bin.pngSize = file->png.size();

    if (bin.size > 0) {
        file->block = static_cast<std::uint8_t *>(allocateForWriting(kBinBlockSize));
        if (!file->block) {
            report->stop = ExportStop::noMemory;
            return false;
        }
    }
    file->json = glbJson(file->meshes, bin);

    // The file: a 12-byte header, the JSON chunk, and the binary chunk
    // where there is one.
    file->size = 12 + 8 + file->json.size() + (bin.size > 0 ? 8 + bin.size : 0);
    if (file->size > 0xFFFFFFFFull) {
        report->stop = ExportStop::tooManyFaces;
        return false;
    }
    std::memcpy(file->head, "glTF", 4);
    putLe32(file->head + 4, 2);
    putLe32(file->head + 8, static_cast<std::uint32_t>(file->size));
    putLe32(file->head + 12, static_cast<std::uint32_t>(file->json.size()));
    std::memcpy(file->head + 16, "JSON", 4);
    putLe32(file->binHead, static_cast<std::uint32_t>(bin.size));
    std::memcpy(file->binHead + 4, "BIN\0", 4);
    file->stream = GlbStream{&bin,
                             file->rects.data(),
                             &file->png,
                             {{file->head, sizeof file->head}, {file->json.data(), file->json.size()}, {file->binHead, 8}},
                             bin.size > 0 ? 3 : 2,
                             0,
                             file->block,
                             0,
                             kPositions,
                             0,
                             bin.size == 0,
                             normalBytes()};
    return true;
}

}  // namespace

GlbFile *composeGlb(const VoxelDocument *document, std::int32_t section, ExportReport *report) {
    *report = ExportReport{};
    GlbFile *file = nullptr;
    try {
        file = new GlbFile;
        if (gatherMeshes(document, section, &file->meshes, &file->rects, report) &&
            layOutGlb(document, file, report))
            return file;
    } catch (const std::bad_alloc &) {
        // The containers of the cells and faces are the one place that can
        // run out; their limits keep that far away for any file.
        report->stop = ExportStop::noMemory;
    }
    releaseGlb(file);
    return nullptr;
}

std::uint64_t glbSize(const GlbFile *file) { return file->size; }

int handOverGlb(void *glbFile, OutputBlock *blocks, int room) {
    GlbStream &s = static_cast<GlbFile *>(glbFile)->stream;
    if (s.leadGiven < s.leadCount) {
        int given = 0;
        while (given < room && s.leadGiven < s.leadCount) blocks[given++] = s.lead[s.leadGiven++];
        return given;
    }
    const std::size_t size = fillBinBlock(s);
    if (size == 0) return 0;
    blocks[0] = {s.block, size};
    return 1;
}

void releaseGlb(GlbFile *file) {
    if (!file) return;
    std::free(file->block);
    delete file;
}
