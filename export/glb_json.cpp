// The JSON chunk of the glTF binary file: the scene, one node for each
// section with the values the geometry does not apply kept in its extras,
// and the accessors and views of the binary chunk as glb.cpp lays it out.
#include <charconv>
#include <cmath>

#include "baked.h"
#include "glb_layout.h"
#include "number_text.h"

namespace {

#if defined(__cpp_lib_to_chars)
char *shortestText(char *out, char *end, double value) { return std::to_chars(out, end, value).ptr; }
#else
char *shortestText(char *out, char *, double value) { return shortestTextByCLibrary(out, value); }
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

// The node's transform in glTF's axes, as translation, rotation and scale,
// each left out where it changes nothing: the section's matrix and offset
// with its axes x, y, z taken as X, Z, Y. The matrix is a rotation with a
// scale along each axis (model_mesh.cpp sees to that); a mirror is a
// negative scale along X.
void addTransform(std::string &json, const SectionTransform &transform) {
    constexpr int kAxis[3] = {0, 2, 1};  // the section's axis behind each of glTF's
    double m[3][3], t[3];
    for (int i = 0; i < 3; ++i) {
        t[i] = transform.offset[kAxis[i]];
        for (int j = 0; j < 3; ++j) m[i][j] = transform.linear[kAxis[i]][kAxis[j]];
    }
    if (t[0] != 0 || t[1] != 0 || t[2] != 0) {
        const float translation[3] = {static_cast<float>(t[0]), static_cast<float>(t[1]), static_cast<float>(t[2])};
        json += "\"translation\":";
        addFloats(json, translation, 3);
        json += ',';
    }
    double scale[3];
    for (int j = 0; j < 3; ++j) {
        scale[j] = std::sqrt(m[0][j] * m[0][j] + m[1][j] * m[1][j] + m[2][j] * m[2][j]);
        for (int i = 0; i < 3; ++i) m[i][j] /= scale[j];
    }
    if (mirrors(transform)) {
        scale[0] = -scale[0];
        for (int i = 0; i < 3; ++i) m[i][0] = -m[i][0];
    }
    // The rotation's quaternion, from the largest of its four parts.
    double q[4];  // x, y, z, w
    const double trace = m[0][0] + m[1][1] + m[2][2];
    if (trace > 0) {
        const double w4 = 2 * std::sqrt(1 + trace);
        q[3] = w4 / 4;
        q[0] = (m[2][1] - m[1][2]) / w4;
        q[1] = (m[0][2] - m[2][0]) / w4;
        q[2] = (m[1][0] - m[0][1]) / w4;
    } else {
        int i = 0;
        if (m[1][1] > m[i][i]) i = 1;
        if (m[2][2] > m[i][i]) i = 2;
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        const double r4 = 2 * std::sqrt(1 + m[i][i] - m[j][j] - m[k][k]);
        q[i] = r4 / 4;
        q[j] = (m[j][i] + m[i][j]) / r4;
        q[k] = (m[k][i] + m[i][k]) / r4;
        q[3] = (m[k][j] - m[j][k]) / r4;
    }
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    float rotation[4];
    for (int k = 0; k < 4; ++k) rotation[k] = static_cast<float>(q[k] / length);
    if (rotation[3] < 0)
        for (float &value : rotation) value = -value;
    if (!(rotation[0] == 0 && rotation[1] == 0 && rotation[2] == 0)) {
        json += "\"rotation\":";
        addFloats(json, rotation, 4);
        json += ',';
    }
    const float scales[3] = {static_cast<float>(scale[0]), static_cast<float>(scale[1]), static_cast<float>(scale[2])};
    if (scales[0] != 1 || scales[1] != 1 || scales[2] != 1) {
        json += "\"scale\":";
        addFloats(json, scales, 3);
        json += ',';
    }
}

void addNodes(std::string &json, const std::vector<SectionMesh> &meshes) {
    json += "\"nodes\":[";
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
        addTransform(json, mesh.transform);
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
}

// The meshes, their material, texture and accessors, and the binary chunk's views.
void addMeshes(std::string &json, const BinaryLayout &bin) {
    std::string accessors, views;
    std::uint64_t view = 0;
    json += ",\"meshes\":[";
    for (std::size_t layoutIndex = 0; layoutIndex < bin.meshes.size(); ++layoutIndex) {
        const MeshLayout &layout = bin.meshes[layoutIndex];
        const std::uint64_t firstAccessor = 4 * layoutIndex;
        if (layoutIndex > 0) {
            json += ',';
            accessors += ',';
            views += ',';
        }
        json += '{';
        if (layout.mesh->header) {
            json += "\"name\":";
            addName(json, layout.mesh->header->name, sizeof layout.mesh->header->name);
            json += ',';
        }
        json += "\"primitives\":[{\"attributes\":{\"POSITION\":";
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
        addFloats(accessors, layout.low, 3);
        accessors += ",\"max\":";
        addFloats(accessors, layout.high, 3);
        accessors += "},";
        addAccessor(accessors, view + 1, kFloat, layout.vertices, "VEC3");
        accessors += "},";
        addAccessor(accessors, view + 2, kFloat, layout.vertices, "VEC2");
        accessors += "},";
        addAccessor(accessors, view + 3, layout.shortIndices ? kUnsignedShort : kUnsignedInt, layout.indices,
                    "SCALAR");
        accessors += '}';
        view += 4;
    }
    views += ',';
    addBufferView(views, bin.pngAt, bin.pngSize, 0);

    json += "],\"materials\":[{\"name\":\"palette\",\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0},"
            "\"metallicFactor\":0,\"roughnessFactor\":1}}]";
    json += ",\"samplers\":[{\"magFilter\":";
    addInteger(json, kNearest);
    json += ",\"minFilter\":";
    addInteger(json, kNearest);
    json += ",\"wrapS\":";
    addInteger(json, kClampToEdge);
    json += ",\"wrapT\":";
    addInteger(json, kClampToEdge);
    json += "}],\"textures\":[{\"name\":\"palette\",\"sampler\":0,\"source\":0}],\"images\":[{\"name\":\"palette\",\"bufferView\":";
    addInteger(json, view);
    json += ",\"mimeType\":\"image/png\"}],\"accessors\":[";
    json += accessors;
    json += "],\"bufferViews\":[";
    json += views;
    json += "],\"buffers\":[{\"byteLength\":";
    addInteger(json, bin.size);
    json += "}]";
}

}  // namespace

std::string glbJson(const std::vector<SectionMesh> &meshes, const BinaryLayout &bin) {
    std::string json = "{\"asset\":{\"version\":\"2.0\",\"generator\":\"zarnic-export\"},\"scene\":0,\"scenes\":[{";
    if (!meshes.empty()) {
        json += "\"nodes\":[";
        for (std::size_t i = 0; i < meshes.size(); ++i) {
            if (i > 0) json += ',';
            addInteger(json, i);
        }
        json += ']';
    }
    json += "}],";
    addNodes(json, meshes);
    if (!bin.meshes.empty()) addMeshes(json, bin);
    json += '}';
    while (json.size() % 4 != 0) json += ' ';  // the JSON chunk is padded with spaces
    return json;
}

std::string numberText(double value) {
    char text[32];
    return std::string(text, shortestText(text, text + sizeof text, value));
}
