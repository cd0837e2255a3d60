// The glTF binary file: one node for each section, each with one mesh of
// merged faces, coloured through the palette as a 256 x 1 texture.
//
// Axes: the section's x, y and z become glTF's X, Z and Y. glTF is
// right-handed with Y up; this mapping has determinant -1, which is what
// keeps the model as the bitmap command shows it and not its mirror image.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "export_messages.h"
#include "file_identity.h"
#include "formats.h"
#include "output.h"
#include "voxel_messages.h"

namespace {

struct SectionMesh {
    std::int32_t number;  // counting from 1
    const SectionFooter *footer;
    const SectionHeader *header;  // null when it lies outside the file
    SectionPlacement placement;
    std::size_t firstRect, rectCount;
};

#if defined(__cpp_lib_to_chars)
char *shortestText(char *out, char *end, double value) { return std::to_chars(out, end, value).ptr; }
#else
// The significant digits of the exponent form of value with `precision`
// digits, moved by `step` units in the last digit (-1, 0 or 1), as long as
// that text reads back as value; yields their exponent.
bool digitsThatReadBack(double value, int precision, int step, char *digits, int *exponent) {
    char text[40];
    std::snprintf(text, sizeof text, "%.*e", precision - 1, value);
    const char *mark = std::strchr(text, 'e');
    int count = 0;
    for (const char *c = text; c < mark; ++c)
        if (*c != '.') digits[count++] = *c;
    *exponent = std::atoi(mark + 1);
    // The step is taken in the digits: the value's neighbours lie closer
    // together than a double can tell apart from here.
    int i = count - 1;
    for (; step > 0 && i >= 0 && digits[i] == '9'; --i) digits[i] = '0';
    for (; step < 0 && i >= 0 && digits[i] == '0'; --i) digits[i] = '9';
    if (step != 0 && i >= 0) digits[i] = static_cast<char>(digits[i] + step);
    if (step > 0 && i < 0) {  // 9.99 up to 10.0
        digits[0] = '1';
        ++*exponent;
    }
    if (step < 0 && digits[0] == '0') {  // 1.00 down to 0.999, which is 9.99 one place lower
        for (int k = 0; k + 1 < count; ++k) digits[k] = digits[k + 1];
        digits[count - 1] = '9';
        --*exponent;
    }
    int length = 0;
    for (int k = 0; k < count; ++k) {
        text[length++] = digits[k];
        if (k == 0) text[length++] = '.';
    }
    std::snprintf(text + length, sizeof text - length, "e%d", *exponent);
    return std::strtod(text, nullptr) == value;
}

// A C++ library without floating-point to_chars (Emscripten's) gets the same
// text from the C library, which rounds exactly both ways: the fewest
// significant digits that read back as the value, the nearest such when
// several do, and of the plain and the exponent forms the shorter, the plain
// one on a tie. Only finite values come here; out has room for 32 bytes.
char *shortestText(char *out, char *, double value) {
    char *at = out;
    if (std::signbit(value)) *at++ = '-';
    value = std::fabs(value);
    if (value == 0) {
        *at++ = '0';
        return at;
    }
    char digits[20];
    int count = 0, exponent = 0;
    for (int precision = 1; precision <= 17; ++precision) {
        // The nearest text of this many digits; failing that, beside a power
        // of two, where the interval that reads back is wider above, the next
        // one on the value's other side.
        char text[40];
        std::snprintf(text, sizeof text, "%.*e", precision - 1, value);
        const int step = std::strtod(text, nullptr) < value ? 1 : -1;
        if (digitsThatReadBack(value, precision, 0, digits, &exponent) ||
            digitsThatReadBack(value, precision, step, digits, &exponent)) {
            count = precision;
            break;
        }
    }
    while (count > 1 && digits[count - 1] == '0') --count;
    // The exponent form: d[.ddd]e+XX, with at least two exponent digits.
    char scientific[32];
    int length = 0;
    scientific[length++] = digits[0];
    if (count > 1) scientific[length++] = '.';
    for (int i = 1; i < count; ++i) scientific[length++] = digits[i];
    length += std::snprintf(scientific + length, sizeof scientific - length, "e%c%02d", exponent < 0 ? '-' : '+',
                            std::abs(exponent));
    const int plainLength = exponent < 0 ? count + 1 - exponent : count > exponent + 1 ? count + 1 : exponent + 1;
    if (plainLength > length) {
        std::memcpy(at, scientific, static_cast<std::size_t>(length));
        return at + length;
    }
    if (exponent < 0) {
        *at++ = '0';
        *at++ = '.';
        for (int i = 1; i < -exponent; ++i) *at++ = '0';
        for (int i = 0; i < count; ++i) *at++ = digits[i];
        return at;
    }
    if (count <= exponent) {
        // An integer wider than its shortest digits is written exactly, as
        // the C++ libraries that have to_chars write it.
        return at + std::snprintf(at, 32, "%.0f", value);
    }
    for (int i = 0; i <= exponent; ++i) *at++ = digits[i];
    if (count > exponent + 1) *at++ = '.';
    for (int i = exponent + 1; i < count; ++i) *at++ = digits[i];
    return at;
}
#endif

// JSON text, built by appending.
void addNumber(std::string &json, double value) {
    if (!std::isfinite(value)) {
        // JSON has no such numbers; extras keep them as text.
        json += std::isnan(value) ? "\"nan\"" : value > 0 ? "\"inf\"" : "\"-inf\"";
        return;
    }
    char text[32];
    // The shortest text that reads back as this very double: a float widened
    // to double comes back exactly, as the accessors' bounds must.
    json.append(text, shortestText(text, text + sizeof text, value));
}

void addInteger(std::string &json, std::uint64_t value) {
    char text[24];
    auto result = std::to_chars(text, text + sizeof text, value);
    json.append(text, result.ptr);
}

void addFloats(std::string &json, const float *values, int count) {
    json += '[';
    for (int i = 0; i < count; ++i) {
        if (i > 0) json += ',';
        addNumber(json, values[i]);
    }
    json += ']';
}

// A name as a JSON string. Names are bytes of no stated encoding; each byte
// is taken as the character of that number, so every name is valid UTF-8.
void addName(std::string &json, const std::uint8_t *name, std::size_t room) {
    json += '"';
    for (std::size_t i = 0; i < room && name[i] != 0; ++i) {
        const std::uint8_t c = name[i];
        if (c == '"' || c == '\\') {
            json += '\\';
            json += static_cast<char>(c);
        } else if (c < 0x20) {
            static const char kHex[] = "0123456789abcdef";
            json += "\\u00";
            json += kHex[c >> 4];
            json += kHex[c & 15];
        } else if (c < 0x80) {
            json += static_cast<char>(c);
        } else {
            json += static_cast<char>(0xC0 | c >> 6);
            json += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    json += '"';
}

void putLe32(std::uint8_t *at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    at[2] = static_cast<std::uint8_t>(value >> 16);
    at[3] = static_cast<std::uint8_t>(value >> 24);
}
void putFloat(std::uint8_t *at, float value) { putLe32(at, floatToBits(value)); }

std::uint64_t roundUp4(std::uint64_t size) { return (size + 3) / 4 * 4; }

// Where each direction's faces lie in glTF's axes: the normal's axis
// (0 X, 1 Y, 2 Z) and its sign. The section's x is X, y is Z, z is Y.
struct GltfSide {
    int axis;
    float sign;
};
constexpr GltfSide kSides[6] = {{0, 1}, {0, -1}, {2, 1}, {2, -1}, {1, 1}, {1, -1}};

// The byte layout of one mesh in the binary chunk.
struct MeshLayout {
    std::uint64_t vertices, indices;
    bool shortIndices;
    std::uint64_t positionsAt, normalsAt, texcoordsAt, indicesAt, indexBytes;
};

MeshLayout layOut(std::uint64_t rects, std::uint64_t at) {
    MeshLayout layout;
    layout.vertices = 4 * rects;
    layout.indices = 6 * rects;
    // The largest 16-bit value is left alone: some clients take it as the
    // end of a strip.
    layout.shortIndices = layout.vertices <= 65535;
    layout.positionsAt = at;
    layout.normalsAt = layout.positionsAt + 12 * layout.vertices;
    layout.texcoordsAt = layout.normalsAt + 12 * layout.vertices;
    layout.indicesAt = layout.texcoordsAt + 8 * layout.vertices;
    layout.indexBytes = layout.indices * (layout.shortIndices ? 2 : 4);
    return layout;
}

// Fills one mesh's vertices and indices; yields the bounds of its positions.
void fillMesh(const SectionMesh &mesh, const FaceRect *rects, const MeshLayout &layout, std::uint8_t *bin,
              float low[3], float high[3]) {
    const SectionPlacement &place = mesh.placement;
    for (int axis = 0; axis < 3; ++axis) {
        low[axis] = std::numeric_limits<float>::infinity();
        high[axis] = -std::numeric_limits<float>::infinity();
    }
    auto planeAt = [&](int axis, std::uint32_t k) {
        return static_cast<float>(place.origin[axis] + static_cast<double>(k) * place.step[axis]);
    };
    std::uint8_t *position = bin + layout.positionsAt;
    std::uint8_t *normal = bin + layout.normalsAt;
    std::uint8_t *texcoord = bin + layout.texcoordsAt;
    std::uint8_t *index = bin + layout.indicesAt;
    for (std::size_t r = 0; r < mesh.rectCount; ++r) {
        const FaceRect &rect = rects[r];
        // The rectangle's span in glTF's axes X, Y, Z: the section's x, z, y.
        float from[3] = {planeAt(0, rect.x0), planeAt(2, rect.z0), planeAt(1, rect.y0)};
        float to[3] = {planeAt(0, rect.x1), planeAt(2, rect.z1), planeAt(1, rect.y1)};
        const GltfSide side = kSides[rect.direction];
        if (side.sign > 0)
            from[side.axis] = to[side.axis];
        else
            to[side.axis] = from[side.axis];
        // Corners counter-clockwise as seen from the side the face looks to:
        // the two other axes b and c in the order that makes b x c the normal.
        const int b = (side.axis + 1) % 3, c = (side.axis + 2) % 3;
        float corners[4][2] = {{from[b], from[c]}, {to[b], from[c]}, {to[b], to[c]}, {from[b], to[c]}};
        if (side.sign < 0) {
            std::swap(corners[1][0], corners[3][0]);
            std::swap(corners[1][1], corners[3][1]);
        }
        const float u = (rect.colour + 0.5f) / 256.0f;  // the texel's centre, exact in binary
        for (int k = 0; k < 4; ++k) {
            float point[3];
            point[side.axis] = from[side.axis];
            point[b] = corners[k][0];
            point[c] = corners[k][1];
            for (int axis = 0; axis < 3; ++axis) {
                putFloat(position + 4 * axis, point[axis]);
                if (point[axis] < low[axis]) low[axis] = point[axis];
                if (point[axis] > high[axis]) high[axis] = point[axis];
                putFloat(normal + 4 * axis, axis == side.axis ? side.sign : 0.0f);
            }
            putFloat(texcoord, u);
            putFloat(texcoord + 4, 0.5f);
            position += 12;
            normal += 12;
            texcoord += 8;
        }
        const std::uint32_t first = static_cast<std::uint32_t>(4 * r);
        const std::uint32_t order[6] = {first, first + 1, first + 2, first, first + 2, first + 3};
        for (std::uint32_t value : order) {
            if (layout.shortIndices) {
                index[0] = static_cast<std::uint8_t>(value);
                index[1] = static_cast<std::uint8_t>(value >> 8);
                index += 2;
            } else {
                putLe32(index, value);
                index += 4;
            }
        }
    }
}

void addBufferView(std::string &json, std::uint64_t at, std::uint64_t length, int target) {
    json += "{\"buffer\":0,\"byteOffset\":";
    addInteger(json, at);
    json += ",\"byteLength\":";
    addInteger(json, length);
    if (target != 0) {
        json += ",\"target\":";
        addInteger(json, static_cast<std::uint64_t>(target));
    }
    json += '}';
}

void addAccessor(std::string &json, std::uint64_t view, int componentType, std::uint64_t count, const char *type) {
    json += "{\"bufferView\":";
    addInteger(json, view);
    json += ",\"componentType\":";
    addInteger(json, static_cast<std::uint64_t>(componentType));
    json += ",\"count\":";
    addInteger(json, count);
    json += ",\"type\":\"";
    json += type;
    json += '"';
}

constexpr int kFloat = 5126, kUnsignedShort = 5123, kUnsignedInt = 5125;
constexpr int kArrayBuffer = 34962, kElementArrayBuffer = 34963;
constexpr int kNearest = 9728, kClampToEdge = 33071;

// Composes the whole file from the merged faces, and writes it.
int writeGlb(const VoxelDocument *document, const std::vector<SectionMesh> &meshes,
             const std::vector<FaceRect> &rects, const char *outputPath) {
    // The binary chunk: each mesh's positions, normals, texture coordinates
    // and indices, each view starting at a multiple of 4, then the palette.
    std::vector<MeshLayout> layouts;
    std::uint64_t binSize = 0;
    for (const SectionMesh &mesh : meshes) {
        if (mesh.rectCount == 0) continue;
        MeshLayout layout = layOut(mesh.rectCount, binSize);
        binSize = roundUp4(layout.indicesAt + layout.indexBytes);
        layouts.push_back(layout);
    }
    const bool anyMesh = !layouts.empty();
    std::vector<std::uint8_t> png;
    std::uint64_t pngAt = binSize;
    if (anyMesh) {
        png = palettePng(*document->palette);
        binSize = roundUp4(pngAt + png.size());
    }

    std::uint8_t *bin = nullptr;
    if (binSize > 0) {
        bin = static_cast<std::uint8_t *>(allocateForWriting(binSize));
        if (!bin) return fail(kExportNoMemory);
    }

    std::string json = "{\"asset\":{\"version\":\"2.0\",\"generator\":\"zarnic-export\"},\"scene\":0,\"scenes\":[{";
    if (!meshes.empty()) {
        json += "\"nodes\":[";
        for (std::size_t i = 0; i < meshes.size(); ++i) {
            if (i > 0) json += ',';
            addInteger(json, i);
        }
        json += ']';
    }
    json += "}],\"nodes\":[";
    std::uint64_t meshIndex = 0;
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        const SectionMesh &mesh = meshes[i];
        if (i > 0) json += ',';
        json += '{';
        if (mesh.header) {
            json += "\"name\":";
            addName(json, mesh.header->name, sizeof mesh.header->name);
            json += ',';
        }
        if (mesh.rectCount > 0) {
            json += "\"mesh\":";
            addInteger(json, meshIndex++);
            json += ',';
        }
        // Values the geometry does not apply, kept so that none is lost.
        float transform[12], offset[3], low[3], high[3];
        for (int k = 0; k < 12; ++k) transform[k] = mesh.footer->transform[k].get();
        for (int k = 0; k < 3; ++k) {
            offset[k] = transform[4 * k + 3];
            low[k] = mesh.footer->minBounds[k].get();
            high[k] = mesh.footer->maxBounds[k].get();
        }
        json += "\"extras\":{\"section\":";
        addInteger(json, static_cast<std::uint64_t>(mesh.number));
        json += ",\"transform\":";
        addFloats(json, transform, 12);
        json += ",\"offset\":";
        addFloats(json, offset, 3);
        json += ",\"minBounds\":";
        addFloats(json, low, 3);
        json += ",\"maxBounds\":";
        addFloats(json, high, 3);
        json += "}}";
    }
    json += ']';

    if (anyMesh) {
        std::string accessors, views;
        std::uint64_t view = 0, layoutIndex = 0;
        json += ",\"meshes\":[";
        for (const SectionMesh &mesh : meshes) {
            if (mesh.rectCount == 0) continue;
            const MeshLayout &layout = layouts[layoutIndex];
            float low[3], high[3];
            fillMesh(mesh, rects.data() + mesh.firstRect, layout, bin, low, high);
            std::memset(bin + layout.indicesAt + layout.indexBytes, 0,
                        roundUp4(layout.indicesAt + layout.indexBytes) - (layout.indicesAt + layout.indexBytes));

            const std::uint64_t firstAccessor = 4 * layoutIndex;
            if (layoutIndex > 0) {
                json += ',';
                accessors += ',';
                views += ',';
            }
            json += "{\"primitives\":[{\"attributes\":{\"POSITION\":";
            addInteger(json, firstAccessor);
            json += ",\"NORMAL\":";
            addInteger(json, firstAccessor + 1);
            json += ",\"TEXCOORD_0\":";
            addInteger(json, firstAccessor + 2);
            json += "},\"indices\":";
            addInteger(json, firstAccessor + 3);
            json += ",\"material\":0}]}";

            addBufferView(views, layout.positionsAt, 12 * layout.vertices, kArrayBuffer);
            views += ',';
            addBufferView(views, layout.normalsAt, 12 * layout.vertices, kArrayBuffer);
            views += ',';
            addBufferView(views, layout.texcoordsAt, 8 * layout.vertices, kArrayBuffer);
            views += ',';
            addBufferView(views, layout.indicesAt, layout.indexBytes, kElementArrayBuffer);

            addAccessor(accessors, view, kFloat, layout.vertices, "VEC3");
            accessors += ",\"min\":";
            addFloats(accessors, low, 3);
            accessors += ",\"max\":";
            addFloats(accessors, high, 3);
            accessors += "},";
            addAccessor(accessors, view + 1, kFloat, layout.vertices, "VEC3");
            accessors += "},";
            addAccessor(accessors, view + 2, kFloat, layout.vertices, "VEC2");
            accessors += "},";
            addAccessor(accessors, view + 3, layout.shortIndices ? kUnsignedShort : kUnsignedInt, layout.indices,
                        "SCALAR");
            accessors += '}';
            view += 4;
            ++layoutIndex;
        }
        std::memcpy(bin + pngAt, png.data(), png.size());
        std::memset(bin + pngAt + png.size(), 0, binSize - (pngAt + png.size()));
        views += ',';
        addBufferView(views, pngAt, png.size(), 0);

        json += "],\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0},"
                "\"metallicFactor\":0,\"roughnessFactor\":1}}]";
        json += ",\"samplers\":[{\"magFilter\":";
        addInteger(json, kNearest);
        json += ",\"minFilter\":";
        addInteger(json, kNearest);
        json += ",\"wrapS\":";
        addInteger(json, kClampToEdge);
        json += ",\"wrapT\":";
        addInteger(json, kClampToEdge);
        json += "}],\"textures\":[{\"sampler\":0,\"source\":0}],\"images\":[{\"bufferView\":";
        addInteger(json, view);
        json += ",\"mimeType\":\"image/png\"}],\"accessors\":[";
        json += accessors;
        json += "],\"bufferViews\":[";
        json += views;
        json += "],\"buffers\":[{\"byteLength\":";
        addInteger(json, binSize);
        json += "}]";
    }
    json += '}';
    while (json.size() % 4 != 0) json += ' ';  // the JSON chunk is padded with spaces

    // The file: a 12-byte header, the JSON chunk, and the binary chunk
    // where there is one.
    const std::uint64_t total = 12 + 8 + json.size() + (binSize > 0 ? 8 + binSize : 0);
    int status = 0;
    if (total > 0xFFFFFFFFull) {
        status = fail(kExportTooManyFaces, static_cast<unsigned long>(kMostFaceRects));
    } else {
        std::uint8_t head[20], binHead[8];
        std::memcpy(head, "glTF", 4);
        putLe32(head + 4, 2);
        putLe32(head + 8, static_cast<std::uint32_t>(total));
        putLe32(head + 12, static_cast<std::uint32_t>(json.size()));
        std::memcpy(head + 16, "JSON", 4);
        putLe32(binHead, static_cast<std::uint32_t>(binSize));
        std::memcpy(binHead + 4, "BIN\0", 4);
        const OutputBlock blocks[] = {{head, sizeof head}, {json.data(), json.size()}, {binHead, 8}, {bin, binSize}};
        // As with the bitmap: whatever name leads to the input, it is not
        // written over.
        if (sameFile(document->source, identityOfPath(outputPath)))
            status = fail(kOutputIsInput, outputPath);
        else if (writeOutputFile(outputPath, blocks, binSize > 0 ? 4 : 2) != 0)
            status = fail(kOutputWriteError, outputPath);
    }
    std::free(bin);
    return status;
}

}  // namespace

SectionPlacement placeSection(const SectionFooter &footer, const SectionCells &cells) {
    SectionPlacement place{};
    place.usable = true;
    const unsigned sizes[3] = {cells.sizeX, cells.sizeY, cells.sizeZ};
    // The planes each axis reaches: cells above sizeZ lie above the box, on
    // the same grid.
    const std::uint64_t reach[3] = {cells.sizeX, cells.sizeY, cells.sizeZ > cells.top ? cells.sizeZ : cells.top};
    for (int axis = 0; axis < 3; ++axis) {
        const double low = footer.minBounds[axis].get(), high = footer.maxBounds[axis].get();
        place.origin[axis] = low;
        place.step[axis] = 1;
        if (!std::isfinite(low) || !std::isfinite(high)) {
            place.usable = false;
            continue;
        }
        if (reach[axis] == 0) continue;  // no cell lies along this axis
        if (sizes[axis] == 0 || !(high > low)) {
            place.usable = false;
            continue;
        }
        const double step = (high - low) / sizes[axis];
        const double far = low + static_cast<double>(reach[axis]) * step;
        // Every plane must be a finite float, and neighbouring planes must
        // not round to one float: a step of two units in the last place of
        // the largest plane keeps them apart.
        const double largest = std::fmax(std::fabs(low), std::fabs(far));
        if (!(largest <= std::numeric_limits<float>::max()) || !(step > largest * 0x1p-22) ||
            !(step > 0x1p-126)) {
            place.usable = false;
            continue;
        }
        place.step[axis] = step;
    }
    if (!place.usable)
        for (int axis = 0; axis < 3; ++axis) place.origin[axis] = 0, place.step[axis] = 1;
    return place;
}

int exportGlb(const VoxelDocument *document, std::int32_t section, const char *outputPath) {
    const std::int32_t sectionCount = document->header->sectionCount.get();
    std::int32_t first = section, last = section;
    if (section == kWholeModel) {
        if (sectionCount < 1) return fail(kExportNoSections);
        first = 1;
        last = sectionCount;
    }
    std::vector<SectionMesh> meshes;
    std::vector<FaceRect> rects;
    std::uint64_t cellsLeft = kMostCells, rectsLeft = kMostFaceRects;
    try {
        SectionCells cells;
        for (std::int32_t number = first; number <= last; ++number) {
            if (readSectionCells(document, number, &cells, &cellsLeft) != 0) return 1;
            SectionMesh mesh;
            mesh.number = number;
            mesh.footer = sectionFooterAt(document, number - 1);  // the walk has found it there
            mesh.header = sectionHeaderAt(document, number - 1);
            mesh.placement = placeSection(*mesh.footer, cells);
            if (!mesh.placement.usable) fail(kExportBoundsUnusable, static_cast<long>(number));
            mesh.firstRect = rects.size();
            if (!mergeSectionFaces(cells, &rects, &rectsLeft))
                return fail(kExportTooManyFaces, static_cast<unsigned long>(kMostFaceRects));
            mesh.rectCount = rects.size() - mesh.firstRect;
            meshes.push_back(mesh);
        }
        return writeGlb(document, meshes, rects, outputPath);
    } catch (const std::bad_alloc &) {
        // The containers of the cells and faces are the one place that can
        // run out; their limits keep that far away for any file.
        return fail(kExportNoMemory);
    }
}
