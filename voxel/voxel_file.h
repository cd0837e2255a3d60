// Reading a voxel file from disk: the programs' way in. The library proper
// (document.h) works on bytes in memory and never touches a file.
#pragma once

#include "document.h"
#include "file_identity.h"

// Reads the whole file into a new document. Yields it, or null with the
// reason in *failure; prints nothing. *source is the file that was read, so
// that an output can refuse to land on it.
VoxelDocument *readVoxelFile(const char *fileName, LoadFailure *failure, FileIdentity *source);
