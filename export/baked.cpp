// The formats without node transforms, STL, PLY and OBJ: every section's
// polygons with its transform applied to each point, composed rectangle by
// rectangle as they are written.
//
// Axes: STL and PLY keep z up and turn y round, as .vox does; OBJ has y up,
// with the section's x, y, z as its X, Z, Y, as glTF has. Either mapping has
// determinant -1, which keeps the model as the bitmap command shows it and
// not its mirror image, and turns each polygon's winding round, which the
// triangles undo (and undo again where the section's matrix mirrors too).
#include "baked.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "records.h"

namespace {

struct Point3 {
    float at[3];
};

// A point of the section's grid where the output places it.
Point3 placedPoint(const SectionMesh &mesh, const GridPoint &p, bool yUp) {
    double s[3], q[3];
    for (int axis = 0; axis < 3; ++axis) s[axis] = planeOf(mesh.placement, axis, p.at[axis]);
    for (int i = 0; i < 3; ++i)
        q[i] = mesh.transform.linear[i][0] * s[0] + mesh.transform.linear[i][1] * s[1] +
               mesh.transform.linear[i][2] * s[2] + mesh.transform.offset[i];
    // 0 - y rather than -y: a plane at 0 stays +0, not -0.
    if (yUp) return Point3{{static_cast<float>(q[0]), static_cast<float>(q[2]), static_cast<float>(q[1])}};
    return Point3{{static_cast<float>(q[0]), static_cast<float>(0.0 - q[1]), static_cast<float>(q[2])}};
}

// Through the records' little-endian word, which compilers make one store.
void putLe32(std::uint8_t *at, std::uint32_t value) {
    LeUint32 word;
    word.set(value);
    std::memcpy(at, word.b, sizeof word.b);
}

void putFloat(std::uint8_t *at, float value) { putLe32(at, floatToBits(value)); }

// The model's polygons, counted in one walk: their points, their triangles
// (n - 2 for n points) and the most points of any one.
struct PolygonCounts {
    std::uint64_t points = 0, triangles = 0, largest = 4;
};

PolygonCounts countPolygons(const ModelMesh &model) {
    PolygonCounts counts;
    for (const SectionMesh &mesh : model.sections)
        for (std::size_t r = 0; r < mesh.rectCount; ++r) {
            const std::uint64_t n = polygonSize(mesh.sides, r);
            counts.points += n;
            counts.triangles += n - 2;
            counts.largest = std::max(counts.largest, n);
        }
    return counts;
}

// A name that an OBJ line can hold: printable ASCII, no spaces.
std::string objName(const SectionMesh &mesh) {
    std::string name;
    if (mesh.header)
        for (std::size_t i = 0; i < sizeof mesh.header->name && mesh.header->name[i] != 0; ++i) {
            const std::uint8_t c = mesh.header->name[i];
            name += c > 0x20 && c < 0x7F ? static_cast<char>(c) : '_';
        }
    if (name.empty()) name = "section-" + std::to_string(mesh.number);
    return name;
}

// What an STL or PLY file holds, in order: its head, then for STL each
// polygon's triangles; for PLY each polygon's points, then each polygon's
// triangles as faces.
enum BakedPart { kHead, kFirstPass, kSecondPass, kDone };

}  // namespace

struct BakedStream {
    const ModelMesh *model;
    const Palette *palette;  // null for STL
    std::string head;
    int part = kHead;
    std::size_t section = 0, rect = 0;  // the next rectangle of the part
    std::uint32_t first = 0;            // PLY's faces: the first point of that rectangle's polygon
    FacePolygon polygon;
    std::vector<Point3> points;
    std::uint64_t size = 0;
    std::uint8_t *block = nullptr;
    std::size_t blockSize = 0;
};

namespace {

// The bytes of a polygon of n points in the current part.
std::uint64_t bytesOfPolygon(const BakedStream &s, std::uint64_t n) {
    if (!s.palette) return 50 * (n - 2);
    return s.part == kFirstPass ? 15 * n : 13 * (n - 2);
}

// One STL triangle: its normal, worked out from the placed points, then the
// points, then two bytes of nothing.
std::uint8_t *putStlTriangle(const Point3 &a, const Point3 &b, const Point3 &c, std::uint8_t *at) {
    double u[3], v[3], n[3];
    for (int i = 0; i < 3; ++i) u[i] = double{b.at[i]} - a.at[i], v[i] = double{c.at[i]} - a.at[i];
    n[0] = u[1] * v[2] - u[2] * v[1];
    n[1] = u[2] * v[0] - u[0] * v[2];
    n[2] = u[0] * v[1] - u[1] * v[0];
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (double component : n) {
        putFloat(at, static_cast<float>(length > 0 ? component / length : 0.0) + 0.0f);
        at += 4;
    }
    for (const Point3 *p : {&a, &b, &c})
        for (float value : p->at) {
            putFloat(at, value);
            at += 4;
        }
    *at++ = 0;
    *at++ = 0;
    return at;
}

// Rectangle r of `mesh` in the current part, at `at`.
void putPolygon(BakedStream &s, const SectionMesh &mesh, const FaceRect &rect, std::size_t r, std::uint8_t *at) {
    const bool turned = !mirrors(mesh.transform);
    if (s.palette && s.part == kSecondPass) {
        // The faces need the triangles alone.
        const std::uint64_t n = polygonSize(mesh.sides, r);
        const std::uint32_t *t = trianglesOf(rect, mesh.sides, r, &s.polygon);
        for (std::size_t k = 0; k + 2 < 3 * (n - 2); k += 3) {
            *at = 3;
            putLe32(at + 1, s.first + t[k]);
            putLe32(at + 5, s.first + (turned ? t[k + 2] : t[k + 1]));
            putLe32(at + 9, s.first + (turned ? t[k + 1] : t[k + 2]));
            at += 13;
        }
        s.first += static_cast<std::uint32_t>(n);
        return;
    }
    polygonOf(rect, mesh.sides, r, &s.polygon);
    const std::vector<std::uint32_t> &t = s.polygon.triangles;
    s.points.clear();
    for (const GridPoint &p : s.polygon.points) s.points.push_back(placedPoint(mesh, p, false));
    if (s.palette) {
        const PaletteEntry &colour = s.palette->entries[rect.colour];
        for (const Point3 &p : s.points) {
            for (int i = 0; i < 3; ++i) putFloat(at + 4 * i, p.at[i]);
            at[12] = colour.red, at[13] = colour.green, at[14] = colour.blue;
            at += 15;
        }
        return;
    }
    for (std::size_t k = 0; k + 2 < t.size(); k += 3)
        at = putStlTriangle(s.points[t[k]], s.points[turned ? t[k + 2] : t[k + 1]],
                            s.points[turned ? t[k + 1] : t[k + 2]], at);
}

// Puts what comes next of the file at `at`, whole rectangles only, as much
// as fits in `room` bytes; yields the bytes used, 0 once the file is done.
std::size_t putBaked(BakedStream &s, std::uint8_t *at, std::size_t room) {
    std::size_t used = 0;
    const ModelMesh &model = *s.model;
    while (s.part != kDone) {
        if (s.part == kHead) {
            if (s.head.size() > room - used) break;
            std::memcpy(at + used, s.head.data(), s.head.size());
            used += s.head.size();
            s.part = kFirstPass;
            continue;
        }
        if (s.section == model.sections.size()) {
            s.part = s.palette && s.part == kFirstPass ? kSecondPass : kDone;
            s.section = 0;
            s.rect = 0;
            continue;
        }
        const SectionMesh &mesh = model.sections[s.section];
        if (s.rect == mesh.rectCount) {
            ++s.section;
            s.rect = 0;
            continue;
        }
        const std::uint64_t each = bytesOfPolygon(s, polygonSize(mesh.sides, s.rect));
        if (each > room - used) break;
        putPolygon(s, mesh, model.rects[mesh.firstRect + s.rect], s.rect, at + used);
        used += static_cast<std::size_t>(each);
        ++s.rect;
    }
    return used;
}

// The stream's head and size; false when the format cannot count the model.
bool startBaked(BakedStream *s, const ModelMesh &model, const Palette *palette, const PolygonCounts &counts) {
    s->model = &model;
    s->palette = palette;
    const std::uint64_t triangles = counts.triangles, points = counts.points;
    if (!palette) {
        if (84 + 50 * triangles > 0xFFFFFFFFull) return false;
        // A header that does not begin with "solid", which would read as text.
        s->head = "zarnic-export binary STL";
        s->head.resize(80, ' ');
        std::uint8_t count[4];
        putLe32(count, static_cast<std::uint32_t>(triangles));
        s->head.append(reinterpret_cast<const char *>(count), 4);
        s->size = 84 + 50 * triangles;
        return true;
    }
    if (points > 0x7FFFFFFFull) return false;
    s->head = "ply\nformat binary_little_endian 1.0\ncomment zarnic-export\nelement vertex " + std::to_string(points) +
              "\nproperty float x\nproperty float y\nproperty float z\nproperty uchar red\nproperty uchar green\n"
              "property uchar blue\nelement face " +
              std::to_string(triangles) + "\nproperty list uchar int vertex_indices\nend_header\n";
    s->size = s->head.size() + 15 * points + 13 * triangles;
    return true;
}

// The whole file in memory, as the library hands it over.
bool bakedBytes(const ModelMesh &model, const Palette *palette, std::vector<std::uint8_t> *out) {
    BakedStream s;
    if (!startBaked(&s, model, palette, countPolygons(model))) return false;
    out->resize(static_cast<std::size_t>(s.size));
    putBaked(s, out->data(), out->size());
    return true;
}

// The block the file passes through, as the glTF's does; larger only where
// one polygon needs more.
constexpr std::size_t kBakedBlockSize = std::size_t{1024} << 10;

}  // namespace

bool stlBytes(const ModelMesh &model, std::vector<std::uint8_t> *out) { return bakedBytes(model, nullptr, out); }

bool plyBytes(const ModelMesh &model, const Palette &palette, std::vector<std::uint8_t> *out) {
    return bakedBytes(model, &palette, out);
}

BakedStream *composeBaked(const ModelMesh &model, const Palette *palette) {
    const PolygonCounts counts = countPolygons(model);
    BakedStream *s = new BakedStream;
    if (!startBaked(s, model, palette, counts)) {
        delete s;
        return nullptr;
    }
    const std::uint64_t most = std::max<std::uint64_t>({s->head.size(), 50 * (counts.largest - 2), 15 * counts.largest});
    s->blockSize = static_cast<std::size_t>(std::min(s->size, std::max<std::uint64_t>(most, kBakedBlockSize)));
    s->block = static_cast<std::uint8_t *>(allocateForWriting(s->blockSize));
    if (!s->block) {
        delete s;
        throw std::bad_alloc();
    }
    return s;
}

std::uint64_t bakedSize(const BakedStream *s) { return s->size; }

int handOverBaked(void *stream, OutputBlock *blocks, int room) {
    BakedStream &s = *static_cast<BakedStream *>(stream);
    if (room < 1) return -1;
    try {
        const std::size_t size = putBaked(s, s.block, s.blockSize);
        if (size == 0) return s.part == kDone ? 0 : -1;
        blocks[0] = {s.block, size};
        return 1;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

void releaseBaked(BakedStream *s) {
    if (!s) return;
    std::free(s->block);
    delete s;
}

// ---- OBJ, composed as it is written

namespace {

// The text of each coordinate, kept by its bits: a model's points take few
// distinct values (a plane's place, and what the transform makes of it), and
// the shortest text of a double takes far longer to find than to look up.
constexpr std::size_t kNumberSlots = 4096;

struct NumberSlot {
    std::uint32_t bits;
    std::uint8_t length;  // 0: empty
    char text[31];
};

// Where a number's text may take up to 32 bytes, an index up to 20: one
// rectangle's lines take at most this many bytes for n points (its object
// and material lines included).
std::uint64_t mostObjBytes(const SectionMesh &mesh, std::size_t r) {
    const std::uint64_t n = polygonSize(mesh.sides, r);
    return 64 + 2 * sizeof mesh.header->name + (2 + 3 * 33) * n + (2 + 3 * 21) * (n - 2);
}

char *putIndex(char *at, std::uint64_t value) {
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) *at++ = digits[--count];
    return at;
}

}  // namespace

struct ObjStream {
    const ModelMesh *model;
    std::string head;
    bool headDone = false;
    std::size_t section = 0, rect = 0;
    std::uint64_t first = 1;  // the first point of the next polygon, counting from 1
    const SectionMesh *current = nullptr;
    int colour = -1;
    FacePolygon polygon;
    std::vector<NumberSlot> numbers;
    std::vector<char> block;
};

namespace {

char *putNumber(ObjStream &s, char *at, float value) {
    const std::uint32_t bits = floatToBits(value);
    NumberSlot &slot = s.numbers[(bits * 2654435761u) >> 20];
    if (slot.length == 0 || slot.bits != bits) {
        const std::string text = numberText(value);
        slot.bits = bits;
        slot.length = static_cast<std::uint8_t>(text.size());
        std::memcpy(slot.text, text.data(), text.size());
    }
    std::memcpy(at, slot.text, slot.length);
    return at + slot.length;
}

char *putText(char *at, const std::string &text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// Rectangle r of `mesh`: the object's line where a section begins, the
// material's where the colour changes, then its points and triangles.
char *putObjPolygon(ObjStream &s, const SectionMesh &mesh, const FaceRect &rect, std::size_t r, char *at) {
    if (&mesh != s.current) {
        s.current = &mesh;
        s.colour = -1;
        at = putText(at, "o " + objName(mesh) + "\n");
    }
    if (rect.colour != s.colour) {
        s.colour = rect.colour;
        at = putText(at, "usemtl colour-" + std::to_string(s.colour) + "\n");
    }
    polygonOf(rect, mesh.sides, r, &s.polygon);
    for (const GridPoint &p : s.polygon.points) {
        const Point3 placed = placedPoint(mesh, p, true);
        *at++ = 'v';
        for (float value : placed.at) {
            *at++ = ' ';
            at = putNumber(s, at, value);
        }
        *at++ = '\n';
    }
    const bool turned = !mirrors(mesh.transform);
    const std::vector<std::uint32_t> &t = s.polygon.triangles;
    for (std::size_t k = 0; k + 2 < t.size(); k += 3) {
        const std::uint32_t order[3] = {t[k], turned ? t[k + 2] : t[k + 1], turned ? t[k + 1] : t[k + 2]};
        *at++ = 'f';
        for (std::uint32_t i : order) {
            *at++ = ' ';
            at = putIndex(at, s.first + i);
        }
        *at++ = '\n';
    }
    s.first += s.polygon.points.size();
    return at;
}

// Puts the next whole rectangles' lines at `at`, as many as surely fit in
// `room` bytes; yields the bytes used, 0 once the text is done.
std::size_t putObj(ObjStream &s, char *at, std::size_t room) {
    char *const start = at;
    if (!s.headDone) {
        if (s.head.size() > room) return 0;
        at = putText(at, s.head);
        s.headDone = true;
    }
    const ModelMesh &model = *s.model;
    while (s.section < model.sections.size()) {
        const SectionMesh &mesh = model.sections[s.section];
        if (s.rect == mesh.rectCount) {
            ++s.section;
            s.rect = 0;
            continue;
        }
        if (mostObjBytes(mesh, s.rect) > room - static_cast<std::size_t>(at - start)) break;
        at = putObjPolygon(s, mesh, model.rects[mesh.firstRect + s.rect], s.rect, at);
        ++s.rect;
    }
    return static_cast<std::size_t>(at - start);
}

constexpr std::size_t kObjBlockSize = std::size_t{1024} << 10;

}  // namespace

ObjStream *composeObj(const ModelMesh &model, const std::string &materialFile) {
    ObjStream *s = new ObjStream;
    s->model = &model;
    s->head = "# zarnic-export\nmtllib " + materialFile + "\n";
    s->numbers.assign(kNumberSlots, NumberSlot{});
    std::uint64_t most = s->head.size();
    for (const SectionMesh &mesh : model.sections)
        for (std::size_t r = 0; r < mesh.rectCount; ++r) most = std::max(most, mostObjBytes(mesh, r));
    try {
        s->block.resize(static_cast<std::size_t>(std::max<std::uint64_t>(most, kObjBlockSize)));
    } catch (...) {
        delete s;
        throw;
    }
    return s;
}

int handOverObj(void *stream, OutputBlock *blocks, int room) {
    ObjStream &s = *static_cast<ObjStream *>(stream);
    if (room < 1) return -1;
    try {
        const std::size_t size = putObj(s, s.block.data(), s.block.size());
        if (size == 0) return s.headDone && s.section == s.model->sections.size() ? 0 : -1;
        blocks[0] = {s.block.data(), size};
        return 1;
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

void releaseObj(ObjStream *stream) { delete stream; }

std::string mtlText(const ModelMesh &model, const Palette &palette) {
    bool used[256] = {};
    for (const SectionMesh &mesh : model.sections)
        for (std::size_t r = 0; r < mesh.rectCount; ++r) used[model.rects[mesh.firstRect + r].colour] = true;
    std::string text = "# zarnic-export\n";
    for (int entry = 0; entry < 256; ++entry) {
        if (!used[entry]) continue;
        const PaletteEntry &c = palette.entries[entry];
        text += "newmtl colour-" + std::to_string(entry) + "\nKd " + numberText(c.red / 255.0) + ' ' +
                numberText(c.green / 255.0) + ' ' + numberText(c.blue / 255.0) + "\n";
    }
    return text;
}
