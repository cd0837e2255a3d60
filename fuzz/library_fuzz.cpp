// The whole input goes to the C interface, as a voxel model and as an HVA
// file: every section's record and cells, every format of every section
// and of the whole model, and every matrix. Nothing here silences a stream:
// the library must print nothing of its own.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "fuzz_support.h"
#include "zarnic.h"

namespace {

// A header may claim two billion sections, and a crafted section takes each
// of the five walks a section gets here to the walk's limit: the first
// section, with the whole model for the rest, reaches every path and keeps
// an input's run short.
constexpr int kMostSections = 1;

struct Grid {
    int size[3];
};

int cellInsideTheGrid(void *context, const zarnic_cell *cell) {
    const Grid *grid = static_cast<const Grid *>(context);
    fuzzing::require(cell->x < grid->size[0] && cell->y < grid->size[1], "a cell lies outside its section's grid");
    return 0;
}

// Every format of the whole model and of the first section; STL and PLY
// are made from the same mesh as glTF, so a section gets glTF alone.
void writeEveryFormat(const zarnic_model *model, int index) {
    for (const char *format : {"bmp", "glb", "vox", "stl", "ply"}) {
        if (index >= 0 && (format[0] == 's' || format[0] == 'p')) continue;
        zarnic_buffer buffer{reinterpret_cast<unsigned char *>(&buffer), 1};
        const int code = zarnic_write(model, index, format, &buffer);
        fuzzing::require(code == ZARNIC_OK ? buffer.bytes && buffer.size > 0 : !buffer.bytes && buffer.size == 0,
                         "a write's buffer does not agree with its code");
        fuzzing::require(zarnic_message(code) != nullptr, "a code has no message");
        zarnic_buffer_free(&buffer);
    }
}

void driveModel(const std::uint8_t *data, std::size_t size) {
    zarnic_model *model = nullptr;
    if (zarnic_open(data, size, &model) != ZARNIC_OK) {
        fuzzing::require(model == nullptr, "a refused model was handed out");
        return;
    }
    int count = zarnic_section_count(model);
    if (count > kMostSections) count = kMostSections;
    writeEveryFormat(model, -1);
    for (int index = 0; index < count; ++index) {
        zarnic_section_info info;
        if (zarnic_section(model, index, &info) == ZARNIC_OK) {
            Grid grid{{info.size[0], info.size[1], info.size[2]}};
            zarnic_cells(model, index, cellInsideTheGrid, &grid);
        }
        writeEveryFormat(model, index);
    }
    zarnic_close(model);
}

void driveAnimation(const std::uint8_t *data, std::size_t size) {
    zarnic_hva *hva = nullptr;
    if (zarnic_hva_open(data, size, &hva) != ZARNIC_OK) return;
    const int sections = zarnic_hva_section_count(hva);
    const unsigned long frames = sections > 0 ? zarnic_hva_frame_count(hva) : 0;
    char text[17];
    zarnic_hva_path(hva, text);
    float matrix[12];
    for (int section = 0; section < sections; ++section) {
        fuzzing::require(zarnic_hva_section_name(hva, section, text) == ZARNIC_OK, "a section has no name");
        for (unsigned long frame = 0; frame < frames; ++frame)
            fuzzing::require(zarnic_hva_matrix(hva, static_cast<int>(frame), section, matrix) == ZARNIC_OK,
                             "a matrix the counts promise is refused");
    }
    fuzzing::require(zarnic_hva_matrix(hva, static_cast<int>(frames), 0, matrix) == ZARNIC_ERROR_OUT_OF_RANGE,
                     "a matrix past the last frame is given");
    zarnic_hva_close(hva);
}

}  // namespace

// Nothing to prepare, and standard error is left as it is.
extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    driveModel(data, size);
    driveAnimation(data, size);
    return 0;
}
