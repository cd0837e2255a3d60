// The bytes of the formats without node transforms: binary STL, binary
// little-endian PLY with a colour for each vertex, and OBJ with its
// material file. They print nothing; the command line writes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model_mesh.h"
#include "output.h"

// Each yields false when the model is too large for the format to count.
bool stlBytes(const ModelMesh &model, std::vector<std::uint8_t> *out);
bool plyBytes(const ModelMesh &model, const Palette &palette, std::vector<std::uint8_t> *out);

// The same bytes composed while the writer writes them, through one block,
// so that no block need hold the whole file: STL with no palette, PLY with
// one. composeBaked yields null when the model is too large for the format
// to count, and may throw std::bad_alloc; the model must outlive the stream.
// handOverBaked is an OutputProducer.
struct BakedStream;
BakedStream *composeBaked(const ModelMesh &model, const Palette *palette);
std::uint64_t bakedSize(const BakedStream *stream);
int handOverBaked(void *stream, OutputBlock *blocks, int room);
void releaseBaked(BakedStream *stream);

// The OBJ text, which names `materialFile` for its materials, one for each
// palette entry used, named colour-N, composed while the writer writes it,
// through one block (may throw std::bad_alloc; handOverObj is an
// OutputProducer); and mtlText, that material file's text.
struct ObjStream;
ObjStream *composeObj(const ModelMesh &model, const std::string &materialFile);
int handOverObj(void *stream, OutputBlock *blocks, int room);
void releaseObj(ObjStream *stream);
std::string mtlText(const ModelMesh &model, const Palette &palette);

// The shortest text that reads back as the value (finite values only).
std::string numberText(double value);
