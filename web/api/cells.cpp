// What the JavaScript API adds to the library for its WebAssembly build: the
// cells of a section gathered into one block of memory, five bytes a cell,
// which index.mjs cuts into typed arrays. JavaScript calls into WebAssembly
// once for the whole section, instead of the library calling out to
// JavaScript once a cell.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zarnic.h"

// index.mjs reads the section record and the cells by these offsets.
static_assert(sizeof(zarnic_cell) == 5);
static_assert(offsetof(zarnic_section_info, size) == 20 && offsetof(zarnic_section_info, min) == 32 &&
              offsetof(zarnic_section_info, max) == 44 && offsetof(zarnic_section_info, transform) == 56 &&
              sizeof(zarnic_section_info) == 104);
static_assert(sizeof(zarnic_buffer) == 8 && offsetof(zarnic_buffer, size) == 4);

namespace {

struct Gathered {
    unsigned char *bytes = nullptr;
    std::size_t count = 0, room = 0;
    bool outOfMemory = false;
};

int gather(void *context, const zarnic_cell *cell) {
    Gathered *gathered = static_cast<Gathered *>(context);
    if (gathered->count == gathered->room) {
        std::size_t room = gathered->room ? 2 * gathered->room : 4096;
        if (room > SIZE_MAX / 5) {
            gathered->outOfMemory = true;
            return 1;
        }
        void *grown = std::realloc(gathered->bytes, 5 * room);
        if (!grown) {
            gathered->outOfMemory = true;
            return 1;
        }
        gathered->bytes = static_cast<unsigned char *>(grown);
        gathered->room = room;
    }
    std::memcpy(gathered->bytes + 5 * gathered->count, cell, 5);
    ++gathered->count;
    return 0;
}

}  // namespace

// The cells of section `index` into `out`: `out->size` cells of five bytes
// each (x, y, z, colour, opaque), in a block the caller frees with free().
// Yields 0 or the library's code for a section it refuses, or for cells
// that do not fit in memory; `out` is then empty.
extern "C" int zarnic_js_cells(const zarnic_model *model, int index, zarnic_buffer *out) {
    Gathered gathered;
    int code = zarnic_cells(model, index, gather, &gathered);
    if (gathered.outOfMemory) code = ZARNIC_ERROR_NO_MEMORY;
    if (code != 0) {
        std::free(gathered.bytes);
        *out = {nullptr, 0};
        return code;
    }
    *out = {gathered.bytes, gathered.count};
    return 0;
}
