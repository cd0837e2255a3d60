#include "messages.h"
#include "operations.h"

int exportSectionBitmap(const VoxelDocument *, std::int32_t, const char *) { return fail(kNotAvailable); }
