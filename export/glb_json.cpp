// The JSON chunk of the glTF binary file: the scene, one node for each
// section with the values the geometry does not apply kept in its extras,
// and the accessors and views of the binary chunk as glb.cpp lays it out.
#include <charconv>
#include <cmath>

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
