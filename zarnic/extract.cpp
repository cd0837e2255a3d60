#include "messages.h"
#include "operations.h"

int extractSection(VoxelDocument *, std::int32_t) { return fail(kNotAvailable); }
