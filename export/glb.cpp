// The glTF binary file: one node for each section, placed by the section's
// transform, each with one mesh of merged faces, coloured through the
// palette as a 256 x 1 texture.
//
// Axes: the section's x, y and z become glTF's X, Z and Y. glTF is
// right-handed with Y up; this mapping has determinant -1, which is what
// keeps the model as the bitmap command shows it and not its mirror image.
// It also turns each polygon's winding round, which the indices undo.
//
// The binary chunk is composed while it is written, through one block of
// moderate size filled again and again: a chunk of a hundred megabytes
// composed whole would cost a second set of fresh pages beside the ones the
// file itself takes.
#include <algorithm>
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
    return static_cast<float>(planeOf(place, kSectionAxis[gltfAxis], k));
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
    layout.vertices = 0;
    for (std::size_t r = 0; r < mesh.rectCount; ++r) layout.vertices += polygonSize(mesh.sides, r);
    layout.indices = 3 * (layout.vertices - 2 * mesh.rectCount);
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

// Its polygon's points, in the polygon's order.
void putPositions(const FacePolygon &polygon, const SectionPlacement &place, std::uint8_t *at) {
    for (const GridPoint &p : polygon.points) {
        const std::uint32_t words[3] = {floatToBits(planeAt(place, 0, p.at[0])), floatToBits(planeAt(place, 1, p.at[2])),
                                        floatToBits(planeAt(place, 2, p.at[1]))};
        putWords(at, words, 3);
        at += 12;
    }
}

// The normal of each direction's faces, as it lies in the view.
struct NormalBytes {
    std::uint8_t bytes[6][12];
};

NormalBytes normalBytes() {
    NormalBytes normals;
    for (int direction = 0; direction < 6; ++direction) {
        const GltfSide side = kSides[direction];
        std::uint32_t words[3];
        for (int axis = 0; axis < 3; ++axis) words[axis] = floatToBits(axis == side.axis ? side.sign : 0.0f);
        putWords(normals.bytes[direction], words, 3);
    }
    return normals;
}

void putTexcoords(const FaceRect &rect, std::uint64_t points, std::uint8_t *at) {
    const std::uint32_t u = floatToBits((rect.colour + 0.5f) / 256.0f);  // the texel's centre, exact in binary
    const std::uint32_t v = floatToBits(0.5f);
    const std::uint32_t words[2] = {u, v};
    for (std::uint64_t k = 0; k < points; ++k, at += 8) putWords(at, words, 2);
}

// The triangles, each turned round against the mirroring axes.
void putIndices(const std::uint32_t *t, std::size_t count, std::uint32_t first, bool shortIndices, std::uint8_t *at) {
    for (std::size_t k = 0; k + 2 < count; k += 3) {
        const std::uint32_t order[3] = {first + t[k], first + t[k + 2], first + t[k + 1]};
        if (!shortIndices) {
            putWords(at, order, 3);
            at += 12;
            continue;
        }
        const std::uint16_t values[3] = {static_cast<std::uint16_t>(order[0]), static_cast<std::uint16_t>(order[1]),
                                         static_cast<std::uint16_t>(order[2])};
        putHalfWords(at, values, 3);
        at += 6;
    }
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
    std::size_t blockSize;
    std::size_t mesh;  // the mesh being composed, bin->meshes.size() for the picture
    int part;
    std::size_t rect;  // the next rectangle of the part
    std::uint64_t vertex;  // the first vertex of that rectangle's polygon
    bool finished;
    NormalBytes normals;
    FacePolygon polygon;
};

// The bytes of one rectangle's polygon in a part: `points` points, which
// make points - 2 triangles.
std::size_t bytesOfPolygon(int part, std::uint64_t points, bool shortIndices) {
    switch (part) {
        case kPositions:
        case kNormals: return static_cast<std::size_t>(12 * points);
        case kTexcoords: return static_cast<std::size_t>(8 * points);
        default: return static_cast<std::size_t>(3 * (points - 2) * (shortIndices ? 2 : 4));
    }
}

// Puts as many rectangles of the current part as fit in `room` bytes at
// `at`; yields the bytes used. A polygon has at most a few thousand points,
// far less than a block holds.
std::size_t putRects(GlbStream &s, const MeshLayout &layout, std::uint8_t *at, std::size_t room) {
    const SectionMesh &mesh = *layout.mesh;
    const FaceRect *rects = s.rects + mesh.firstRect;
    std::size_t used = 0;
    for (; s.rect < mesh.rectCount; ++s.rect) {
        const std::uint64_t points = polygonSize(mesh.sides, s.rect);
        const std::size_t each = bytesOfPolygon(s.part, points, layout.shortIndices);
        if (each > room - used) break;
        const FaceRect &rect = rects[s.rect];
        switch (s.part) {
            case kPositions:
                polygonOf(rect, mesh.sides, s.rect, &s.polygon);
                putPositions(s.polygon, mesh.placement, at + used);
                break;
            case kNormals:
                for (std::uint64_t k = 0; k < points; ++k) std::memcpy(at + used + 12 * k, s.normals.bytes[rect.direction], 12);
                break;
            case kTexcoords: putTexcoords(rect, points, at + used); break;
            default:
                putIndices(trianglesOf(rect, mesh.sides, s.rect, &s.polygon), static_cast<std::size_t>(3 * (points - 2)),
                           static_cast<std::uint32_t>(s.vertex), layout.shortIndices, at + used);
                break;
        }
        s.vertex += points;
        used += each;
    }
    return used;
}

// Fills the block with what comes next in the binary chunk; yields its size,
// 0 once the chunk is complete.
std::size_t fillBinBlock(GlbStream &s) {
    std::size_t used = 0;
    while (!s.finished) {
        const std::size_t room = s.blockSize - used;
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
            s.vertex = 0;
            continue;
        }
        used += putRects(s, layout, s.block + used, room);
        if (s.rect < layout.mesh->rectCount) break;  // the block is full
        ++s.part;
        s.rect = 0;
        s.vertex = 0;
    }
    return used;
}

}  // namespace

struct GlbFile {
    BinaryLayout bin;
    std::vector<std::uint8_t> png;
    std::string json;
    std::uint8_t head[20], binHead[8];
    std::uint64_t size = 0;
    std::uint8_t *block = nullptr;
    GlbStream stream;
};

namespace {

// Lays out the binary chunk and composes the JSON: everything of the file
// but the binary chunk's bytes, which the stream composes as it is handed over.
bool layOutGlb(const VoxelDocument *document, const std::vector<SectionMesh> &meshes,
               const std::vector<FaceRect> &rects, GlbFile *file, ExportReport *report) {
    // The largest polygon must fit in a block: a side holds at most one
    // point a plane, and there are at most 2^32 planes along z, so a model
    // may ask for more than the block; it is refused as too large.
    for (const SectionMesh &mesh : meshes)
        for (std::size_t r = 0; r < mesh.rectCount; ++r)
            if (24 * polygonSize(mesh.sides, r) > kBinBlockSize) {
                report->stop = ExportStop::tooManyFaces;
                return false;
            }
    BinaryLayout &bin = file->bin;
    bin.meshes.reserve(meshes.size());
    bin.size = 0;
    for (const SectionMesh &mesh : meshes) {
        if (mesh.rectCount == 0) continue;
        bin.meshes.push_back(layOut(mesh, rects.data() + mesh.firstRect, bin.size));
        const MeshLayout &layout = bin.meshes.back();
        bin.size = roundUp4(layout.indicesAt + layout.indexBytes);
    }
    bin.pngAt = bin.size;
    if (!bin.meshes.empty()) {
        file->png = palettePng(*document->palette);
        bin.size = roundUp4(bin.pngAt + file->png.size());
    }
    bin.pngSize = file->png.size();

    // A chunk smaller than the block passes through a block of its own size:
    // the pages of the rest would be taken for nothing.
    const std::size_t blockSize = static_cast<std::size_t>(std::min<std::uint64_t>(bin.size, kBinBlockSize));
    if (bin.size > 0) {
        file->block = static_cast<std::uint8_t *>(allocateForWriting(blockSize));
        if (!file->block) {
            report->stop = ExportStop::noMemory;
            return false;
        }
    }
    file->json = glbJson(meshes, bin);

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
                             rects.data(),
                             &file->png,
                             {{file->head, sizeof file->head}, {file->json.data(), file->json.size()}, {file->binHead, 8}},
                             bin.size > 0 ? 3 : 2,
                             0,
                             file->block,
                             blockSize,
                             0,
                             kPositions,
                             0,
                             0,
                             bin.size == 0,
                             normalBytes(),
                             FacePolygon{}};
    return true;
}

}  // namespace

GlbFile *composeGlb(const VoxelDocument *document, const ModelMesh &model, ExportReport *report) {
    *report = ExportReport{};
    GlbFile *file = nullptr;
    try {
        file = new GlbFile;
        if (layOutGlb(document, model.sections, model.rects, file, report)) return file;
    } catch (const std::bad_alloc &) {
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
