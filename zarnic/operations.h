// The five things zarnic does with a loaded document. Each but the report
// yields 0 on success, or 1 after printing its own message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "document.h"
#include "file_identity.h"

// Prints the report on `out`. Yields 1, after a message on standard error,
// when a section's records lie outside the file; the sections before it are
// reported in full.
int printVoxelInfo(const VoxelDocument *document, std::FILE *out);

// Reads a whole voxel file. Yields the document, or null after printing the
// load's message on standard error. *source, when asked for, is the file read.
VoxelDocument *loadVoxelDocument(const char *fileName, FileIdentity *source = nullptr);

// Writes the five blocks the views describe. 0 on success; 1 after printing
// the save's message. An existing output is replaced only once every byte of
// the new one is written.
int saveVoxelDocument(const char *fileName, const VoxelDocument *document);

// Refuses an output that is `input`, the file the document was read from.
int exportSectionBitmap(const VoxelDocument *document, std::int32_t section, const char *outputPath,
                        const FileIdentity &input);
int extractSection(VoxelDocument *document, std::int32_t section);
int rescaleBounds(VoxelDocument *document, float factor);
int joinDocuments(VoxelDocument *first, VoxelDocument *second);

// Where the join takes its three blocks: std::malloc, unless a test puts in
// one that fails on purpose. The join never asks it for zero bytes.
extern void *(*joinBlockAllocator)(std::size_t size);

// The whole command line: takes main's arguments, yields the exit status.
int runZarnic(int argc, char **argv);
