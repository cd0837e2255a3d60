#include "messages.h"
#include "operations.h"

int joinDocuments(VoxelDocument *, VoxelDocument *) { return fail(kNotAvailable); }
