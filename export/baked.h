// The bytes of the formats without node transforms: binary STL, binary
// little-endian PLY with a colour for each vertex, and OBJ with its
// material file. They print nothing; the command line writes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model_mesh.h"

// Each yields false when the model is too large for the format to count.
bool stlBytes(const ModelMesh &model, std::vector<std::uint8_t> *out);
bool plyBytes(const ModelMesh &model, const Palette &palette, std::vector<std::uint8_t> *out);

// The OBJ text, which names `materialFile` for its materials, one for each
// palette entry used, named colour-N; and that material file's text.
std::string objText(const ModelMesh &model, const std::string &materialFile);
std::string mtlText(const ModelMesh &model, const Palette &palette);

// The shortest text that reads back as the value (finite values only).
std::string numberText(double value);
