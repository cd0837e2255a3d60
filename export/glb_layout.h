// The glTF binary file's parts as its two halves share them: the sections
// with their merged faces, and where each mesh's data lies in the binary
// chunk. glb.cpp lays out and writes the binary data, glb_json.cpp the JSON
// text that describes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats.h"
#include "model_mesh.h"

// The byte layout of one mesh in the binary chunk: positions, normals,
// texture coordinates and indices, each view starting at a multiple of 4;
// and the bounds of its positions, which the JSON text states.
struct MeshLayout {
    const SectionMesh *mesh;
    std::uint64_t vertices, indices;
    bool shortIndices;
    std::uint64_t positionsAt, normalsAt, texcoordsAt, indicesAt, indexBytes;
    float low[3], high[3];
};

inline std::uint64_t roundUp4(std::uint64_t size) { return (size + 3) / 4 * 4; }

// The binary chunk: every mesh with faces in order, then the palette picture.
struct BinaryLayout {
    std::vector<MeshLayout> meshes;
    std::uint64_t pngAt, pngSize, size;
};

// The whole JSON chunk, padded with spaces to a multiple of 4 bytes.
std::string glbJson(const std::vector<SectionMesh> &meshes, const BinaryLayout &bin);
