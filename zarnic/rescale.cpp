#include "messages.h"
#include "operations.h"

int rescaleBounds(VoxelDocument *, float) { return fail(kNotAvailable); }
