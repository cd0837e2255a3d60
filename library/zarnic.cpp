// The C interface over the reader, the picture and the exporter's formats.
// Each function checks its arguments, turns the layers' results into the
// header's codes, and catches running out of memory at its edge: nothing
// is printed and nothing is thrown across the interface.
#include "zarnic.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "bitmap.h"
#include "document.h"
#include "baked.h"
#include "formats.h"
#include "model_mesh.h"
#include "hva_format.h"
#include "vspan_walk.h"

// Turns voxel and HVA bytes held in memory into handles a C caller can query, and turns models
// into files in memory. zarnic_open and zarnic_hva_open validate first and give out a handle only
// on success, so the other calls trust what it holds and check just their own arguments. Section
// indices count from 0 at the interface and pass through sectionNumber to the layers that count
// from 1. zarnic_write goes through writeFormat to one writer per kind of file, and each fills the
// caller's buffer as its last step. Handles and buffers come from malloc and go back through the
// matching close or free call.
struct zarnic_model {
    VoxelDocument *document;
};

// The image is a malloc'd copy owned by the handle. The two counts are taken from its header once
// hvaSizeMatchesCounts has accepted them, and the accessors index the image relying on that.
struct zarnic_hva {
    std::uint8_t *image;
    std::size_t size;
    std::uint32_t frames, sections;
};

namespace {

// Every load failure except running out of memory is reported as a file that is not a voxel
// animation.
int codeOfLoad(LoadFailure failure) {
    return failure == kLoadNoMemory ? ZARNIC_ERROR_NO_MEMORY : ZARNIC_ERROR_NOT_VOXEL;
}

// With no default case, a compiler can warn when a new WalkResult is not listed here; at run time
// such a value would be reported as out of memory.
int codeOfWalk(WalkResult result) {
    switch (result) {
    case WalkResult::ok:
        return ZARNIC_OK;
    case WalkResult::sectionOutOfRange:
        return ZARNIC_ERROR_OUT_OF_RANGE;
    case WalkResult::sectionCorrupt:
        return ZARNIC_ERROR_SECTION_CORRUPT;
    case WalkResult::streamCorrupt:
        return ZARNIC_ERROR_STREAM_CORRUPT;
    case WalkResult::columnsOverlap:
        return ZARNIC_ERROR_COLUMNS_OVERLAP;
    case WalkResult::noMemory:
        break;
    }
    return ZARNIC_ERROR_NO_MEMORY;
}

// The section number the layers below count from 1, or 0 for an index
// outside the header's count.
std::int32_t sectionNumber(const zarnic_model *model, int index) {
    // The count is signed, so a negative one in the header refuses every index. With a count of 3,
    // index 2 gives 3 and index 3 gives 0. Adding 1 cannot overflow, because the index is below
    // the count.
    const std::int32_t count = model->document->header->sectionCount.get();
    if (index < 0 || index >= count) return 0;
    return static_cast<std::int32_t>(index) + 1;
}

// The first `bytes` of a 16-byte text field, up to its first zero byte, zero-terminated.
void copyText(char to[17], const std::uint8_t from[16]) {
    std::size_t length = 0;
    while (length < 16 && from[length] != 0) ++length;
    std::memcpy(to, from, length);
    // All 17 bytes are written whatever the length: a 3-byte name is followed by 14 zeros, and a
    // full 16-byte name still gets its terminator.
    std::memset(to + length, 0, 17 - length);
}

void emptyBuffer(zarnic_buffer *buffer) {
    buffer->bytes = nullptr;
    buffer->size = 0;
}

// The picture's block is passed on without a copy, and zarnic_buffer_free will give it to
// std::free, so composeSectionPicture has to allocate it to match. The stop position is dropped,
// since the interface reports only a code.
int writePicture(const VoxelDocument *document, std::int32_t section, zarnic_buffer *out) {
    std::uint8_t *picture = nullptr;
    std::uint64_t size = 0;
    DecodeStop stop;
    const int code = codeOfWalk(composeSectionPicture(document, section, &picture, &size, &stop));
    if (code != ZARNIC_OK) return code;
    out->bytes = picture;
    out->size = static_cast<std::size_t>(size);
    return ZARNIC_OK;
}

// A stop inside a section carries its own walk result, which codeOfWalk translates. The two height
// stops share one code.
int codeOfReport(const ExportReport &report) {
    switch (report.stop) {
    case ExportStop::none:
        return ZARNIC_OK;
    case ExportStop::section:
        return codeOfWalk(report.cells.walk);
    case ExportStop::budget:
        return ZARNIC_ERROR_TOO_MANY_CELLS;
    case ExportStop::tooManyFaces:
        return ZARNIC_ERROR_TOO_MANY_FACES;
    case ExportStop::noSections:
        return ZARNIC_ERROR_NO_SECTIONS;
    case ExportStop::noMemory:
        break;
    case ExportStop::tooFarUp:
    case ExportStop::tooTall:
        return ZARNIC_ERROR_TOO_TALL;
    }
    return ZARNIC_ERROR_NO_MEMORY;
}

// Bytes handed over in a block of their own.
int handOver(const std::uint8_t *bytes, std::size_t size, zarnic_buffer *out) {
    // malloc(0) may return null, which would look like running out of memory, so an empty result
    // still asks for one byte. The size handed over stays 0.
    std::uint8_t *copy = static_cast<std::uint8_t *>(std::malloc(size > 0 ? size : 1));
    if (!copy) return ZARNIC_ERROR_NO_MEMORY;
    // An empty vector's data() may be null, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (size > 0) std::memcpy(copy, bytes, size);
    out->bytes = copy;
    out->size = size;
    return ZARNIC_OK;
}

// The glTF file as the program's writer would receive it, gathered in one block.
int writeGlbFile(const VoxelDocument *document, const ModelMesh &model, zarnic_buffer *out) {
    ExportReport report;
    GlbFile *file = composeGlb(document, model, &report);
    if (!file) return codeOfReport(report);
    const std::uint64_t size = glbSize(file);
    // Where size_t is narrower than 64 bits, the cast could cut the size down and allocate too
    // small a block. Such a size is treated as a failed allocation instead.
    std::uint8_t *bytes = size <= SIZE_MAX ? static_cast<std::uint8_t *>(std::malloc(static_cast<std::size_t>(size)))
                                           : nullptr;
    std::uint64_t filled = 0;
    bool whole = bytes != nullptr;
    OutputBlock blocks[16];
    while (whole) {
        const int given = handOverGlb(file, blocks, 16);
        if (given <= 0) {
            // Zero blocks means the end, and the file is whole only if the bytes gathered match
            // the size announced at the start. A negative count is a failure.
            whole = given == 0 && filled == size;
            break;
        }
        for (int i = 0; i < given && whole; ++i) {
            // filled never exceeds size while whole holds, so the subtraction cannot wrap, as
            // adding the block's size to filled might. With size 100 and filled 90, a block of 12
            // is refused because only 10 bytes are left. filled then passes size, but both loops
            // end before it is used again.
            whole = blocks[i].size <= size - filled;
            if (whole) std::memcpy(bytes + filled, blocks[i].bytes, static_cast<std::size_t>(blocks[i].size));
            filled += blocks[i].size;
        }
    }
    // Released on success and failure alike, and only after the last block has been copied.
    releaseGlb(file);
    if (!whole) {
        // bytes is null when the allocation failed, which free accepts. A short or overlong file
        // also ends here and gets the same code.
        std::free(bytes);
        return ZARNIC_ERROR_NO_MEMORY;
    }
    out->bytes = bytes;
    out->size = static_cast<std::size_t>(size);
    return ZARNIC_OK;
}

// One section, or for kWholeModel the model's scene, placed as the command
// line places it by default: by each section's bounds and offset.
int writeVoxFile(const VoxelDocument *document, std::int32_t section, zarnic_buffer *out) {
    ExportReport report;
    std::vector<std::uint8_t> file;
    if (!composeVox(document, section, &file, &report)) return codeOfReport(report);
    return handOver(file.data(), file.size(), out);
}

// The first five stand in the same order as the names in formatNamed, which casts a position in
// that list to a Format. Adding or moving one means changing both, and the loop's bound as well.
enum class Format { bmp, vox, glb, stl, ply, unknown };

// The match is exact, case included: "glb" is found at position 2 and becomes Format::glb, while
// "GLB" is unknown.
Format formatNamed(const char *name) {
    const char *const names[] = {"bmp", "vox", "glb", "stl", "ply"};
    for (int i = 0; i < 5; ++i)
        if (std::strcmp(name, names[i]) == 0) return static_cast<Format>(i);
    return Format::unknown;
}

// The formats made from the merged faces, with the command line's defaults:
// placed by each section's transform, at scale 1.
int writeMeshFile(const VoxelDocument *document, std::int32_t section, Format format, zarnic_buffer *out) {
    ModelMesh model;
    ExportReport report;
    if (buildModelMesh(document, section, ExportOptions{}, &model, &report) != 0) return codeOfReport(report);
    if (format == Format::glb) return writeGlbFile(document, model, out);
    std::vector<std::uint8_t> bytes;
    // glb has already returned, so whatever is not stl here is ply, the only one of the two that
    // is given the palette.
    const bool fits = format == Format::stl ? stlBytes(model, &bytes) : plyBytes(model, *document->palette, &bytes);
    if (!fits) return ZARNIC_ERROR_TOO_MANY_FACES;
    return handOver(bytes.data(), bytes.size(), out);
}

// The name is judged before the index, so a call with both wrong reports the unknown format.
int writeFormat(const zarnic_model *model, int index, const char *name, zarnic_buffer *out) {
    const Format format = formatNamed(name);
    if (format == Format::unknown) return ZARNIC_ERROR_UNKNOWN_FORMAT;
    // The picture holds one section; the others the whole model too.
    const bool wholeModel = index == -1 && format != Format::bmp;
    // Index -1 with bmp is not taken as the whole model; it goes to sectionNumber, which gives 0
    // and so out of range. kWholeModel must differ from 0 to pass the test below.
    const std::int32_t number = wholeModel ? kWholeModel : sectionNumber(model, index);
    if (number == 0) return ZARNIC_ERROR_OUT_OF_RANGE;
    if (format == Format::bmp) return writePicture(model->document, number, out);
    if (format == Format::vox) return writeVoxFile(model->document, number, out);
    return writeMeshFile(model->document, number, format, out);
}

}  // namespace

extern "C" {

// The handle is set to null before anything else can fail, so after an error the caller holds
// null, which zarnic_close accepts.
int zarnic_open(const void *bytes, size_t size, zarnic_model **model) {
    if (!model) return ZARNIC_ERROR_INVALID_ARGUMENT;
    *model = nullptr;
    if (!bytes) return ZARNIC_ERROR_INVALID_ARGUMENT;
    zarnic_model *opened = static_cast<zarnic_model *>(std::malloc(sizeof(zarnic_model)));
    if (!opened) return ZARNIC_ERROR_NO_MEMORY;
    LoadFailure failure = kLoadOk;
    opened->document = loadVoxelDocumentFromBytes(static_cast<const std::uint8_t *>(bytes), size, &failure);
    if (!opened->document) {
        // Without a document only the holder itself needs freeing; failure says why loading
        // stopped.
        std::free(opened);
        return codeOfLoad(failure);
    }
    *model = opened;
    return ZARNIC_OK;
}

void zarnic_close(zarnic_model *model) {
    if (!model) return;
    releaseVoxelDocument(model->document);
    std::free(model);
}

// The reasons as the programs state them, without what only a command line
// knows (the file's name, the section's number, where decoding stopped).
const char *zarnic_message(int code) {
    // The texts are string literals: the caller must not free them, and they outlive any model. An
    // unlisted code still gets a text, never null.
    switch (code) {
    case ZARNIC_OK: return "Success";
    case ZARNIC_ERROR_NOT_VOXEL: return "File is not a voxel animation";
    case ZARNIC_ERROR_NO_MEMORY: return "Couldn't allocate memory for voxel data!";
    case ZARNIC_ERROR_OUT_OF_RANGE: return "Voxel section out of range";
    case ZARNIC_ERROR_SECTION_CORRUPT: return "Voxel section lies outside the file - corrupt file?";
    case ZARNIC_ERROR_STREAM_CORRUPT: return "Error decoding voxel stream - corrupt file?";
    case ZARNIC_ERROR_COLUMNS_OVERLAP: return "Voxel section repeats its vspan data too often - corrupt file?";
    case ZARNIC_ERROR_UNKNOWN_FORMAT: return "The format must be bmp, glb, vox, stl or ply";
    case ZARNIC_ERROR_NO_SECTIONS: return "The voxel model has no sections";
    case ZARNIC_ERROR_TOO_MANY_CELLS: return "The voxel sections hold more cells than any model - corrupt file?";
    case ZARNIC_ERROR_TOO_MANY_FACES: return "The model would need more than 4194304 faces - corrupt file?";
    case ZARNIC_ERROR_TOO_TALL: return "Voxel section has a voxel higher than the format holds";
    case ZARNIC_ERROR_INVALID_ARGUMENT: return "A required argument is missing";
    case ZARNIC_ERROR_NOT_HVA: return "File is not HVA format";
    case ZARNIC_ERROR_HVA_SIZE_MISMATCH: return "HVA size mismatch";
    default: return "Unknown error";
    }
}

// A negative count in the header reads as 0, in step with sectionNumber, which then accepts no
// index.
int zarnic_section_count(const zarnic_model *model) {
    if (!model) return 0;
    const std::int32_t count = model->document->header->sectionCount.get();
    return count > 0 ? count : 0;
}

int zarnic_section(const zarnic_model *model, int index, zarnic_section_info *info) {
    if (!model || !info) return ZARNIC_ERROR_INVALID_ARGUMENT;
    const std::int32_t number = sectionNumber(model, index);
    if (number == 0) return ZARNIC_ERROR_OUT_OF_RANGE;
    // These two lookups count sections from 0, unlike the walking functions, hence the step back.
    // Both results are checked before info is touched, so a failed call leaves it as it was.
    const SectionHeader *header = sectionHeaderAt(model->document, number - 1);
    const SectionFooter *footer = sectionFooterAt(model->document, number - 1);
    if (!header || !footer) return ZARNIC_ERROR_SECTION_CORRUPT;
    copyText(info->name, header->name);
    info->size[0] = footer->sizeX;
    info->size[1] = footer->sizeY;
    info->size[2] = footer->sizeZ;
    for (int axis = 0; axis < 3; ++axis) {
        info->min[axis] = footer->minBounds[axis].get();
        info->max[axis] = footer->maxBounds[axis].get();
    }
    for (int i = 0; i < 12; ++i) info->transform[i] = footer->transform[i].get();
    return ZARNIC_OK;
}

// Returning non-zero from visit ends the cells early and is not an error: the call still returns
// ZARNIC_OK. The runs are planned once and walked twice, first to check and then to give.
int zarnic_cells(const zarnic_model *model, int index, int (*visit)(void *context, const zarnic_cell *cell),
                 void *context) {
    if (!model || !visit) return ZARNIC_ERROR_INVALID_ARGUMENT;
    const std::int32_t number = sectionNumber(model, index);
    if (number == 0) return ZARNIC_ERROR_OUT_OF_RANGE;
    SectionRuns runs;
    WalkResult planned = planSectionRuns(model->document, number, &runs);
    if (planned != WalkResult::ok) return codeOfWalk(planned);

    // The whole section is walked once before any cell is given, so that a
    // caller never holds the first cells of a section refused further on.
    // A cell must fit the record's bytes: the grid's x and y always do, a
    // height of 256 or more is refused.
    DecodeStop stop;
    bool tooTall = false;
    auto check = [&](unsigned, unsigned, std::int64_t z, const std::uint8_t *, unsigned count) {
        // The run's highest cell is z + count - 1, which must be at most 255. From z 250, 6 cells
        // reach 255 and pass, while 7 would reach 256 and are refused. An empty run has no cell,
        // so its height does not matter.
        if (count > 0 && z + count > 256) tooTall = true;
    };
    const WalkResult checked = walkSectionRuns(runs, check, &stop);
    // Corruption anywhere in the section is reported ahead of a height that is too great, because
    // the first walk goes on after finding one.
    if (checked != WalkResult::ok) return codeOfWalk(checked);
    if (tooTall) return ZARNIC_ERROR_TOO_TALL;

    bool stopped = false;
    auto give = [&](unsigned x, unsigned y, std::int64_t z, const std::uint8_t *entries, unsigned count) {
        // Once visit has asked to stop, the walk itself continues, but the remaining runs give no
        // cells.
        for (unsigned k = 0; k < count && !stopped; ++k) {
            // Each cell takes two neighbouring bytes of entries, so cell 3 of a run reads entries
            // 6 and 7. The record is local to this step, and visit must copy whatever it wants to
            // keep.
            const zarnic_cell cell{static_cast<unsigned char>(x), static_cast<unsigned char>(y),
                                   static_cast<unsigned char>(z + k), entries[2 * k], entries[2 * k + 1]};
            stopped = visit(context, &cell) != 0;
        }
    };
    walkSectionRuns(runs, give, &stop);
    return ZARNIC_OK;
}

// Points into the model's own palette rather than at a copy, so it must not be freed, nor used
// after zarnic_close.
const unsigned char *zarnic_palette(const zarnic_model *model) {
    if (!model) return nullptr;
    return &model->document->palette->entries[0].red;
}

int zarnic_write(const zarnic_model *model, int index, const char *format, zarnic_buffer *out) {
    if (!out) return ZARNIC_ERROR_INVALID_ARGUMENT;
    // Emptied before the other checks, so a failed call leaves nothing to free. A block the buffer
    // already held is forgotten, not released: free it before using the buffer again.
    emptyBuffer(out);
    if (!model || !format) return ZARNIC_ERROR_INVALID_ARGUMENT;
    try {
        return writeFormat(model, index, format, out);
    } catch (const std::bad_alloc &) {
        return ZARNIC_ERROR_NO_MEMORY;
    }
}

// Emptying the buffer afterwards makes a second call on it harmless, but another copy of the
// struct would still hold the old pointer.
void zarnic_buffer_free(zarnic_buffer *buffer) {
    if (!buffer) return;
    std::free(buffer->bytes);
    emptyBuffer(buffer);
}

int zarnic_hva_open(const void *bytes, size_t size, zarnic_hva **hva) {
    if (!hva) return ZARNIC_ERROR_INVALID_ARGUMENT;
    *hva = nullptr;
    if (!bytes) return ZARNIC_ERROR_INVALID_ARGUMENT;
    // The bounds come first because reading the counts needs a whole 24-byte header. The counts
    // are then matched to the size before anything is allocated.
    if (!hvadump::hvaFileSizeInBounds(size)) return ZARNIC_ERROR_NOT_HVA;
    const auto *header = static_cast<const hvadump::HvaHeader *>(bytes);
    const std::uint32_t frames = header->frameCount.get(), sections = header->sectionCount.get();
    if (!hvadump::hvaSizeMatchesCounts(frames, sections, size)) return ZARNIC_ERROR_HVA_SIZE_MISMATCH;
    zarnic_hva *opened = static_cast<zarnic_hva *>(std::malloc(sizeof(zarnic_hva)));
    std::uint8_t *image = static_cast<std::uint8_t *>(std::malloc(size));
    if (!opened || !image) {
        // One of the two may have succeeded, and free ignores a null pointer, so both are released
        // without asking which.
        std::free(opened);
        std::free(image);
        return ZARNIC_ERROR_NO_MEMORY;
    }
    // The handle keeps its own copy, so the caller may release or change its bytes once this
    // returns.
    std::memcpy(image, bytes, size);
    *opened = zarnic_hva{image, size, frames, sections};
    *hva = opened;
    return ZARNIC_OK;
}

void zarnic_hva_close(zarnic_hva *hva) {
    if (!hva) return;
    std::free(hva->image);
    std::free(hva);
}

// A file with no sections passes the size check whatever frame count it claims, so this can be as
// high as 4294967295 with no matrix to read.
unsigned long zarnic_hva_frame_count(const zarnic_hva *hva) { return hva ? hva->frames : 0; }

// The size check leaves the section count at most a 16th of 1 MiB.
int zarnic_hva_section_count(const zarnic_hva *hva) { return hva ? static_cast<int>(hva->sections) : 0; }

// A null handle leaves path unwritten, so the caller cannot count on a terminated text in that
// case.
void zarnic_hva_path(const zarnic_hva *hva, char path[17]) {
    if (!hva || !path) return;
    copyText(path, reinterpret_cast<const hvadump::HvaHeader *>(hva->image)->filePath.text);
}

int zarnic_hva_section_name(const zarnic_hva *hva, int section, char name[17]) {
    if (!hva || !name) return ZARNIC_ERROR_INVALID_ARGUMENT;
    // The sign is tested before the cast, which would turn a negative index into a large unsigned
    // one.
    if (section < 0 || static_cast<std::uint32_t>(section) >= hva->sections) return ZARNIC_ERROR_OUT_OF_RANGE;
    const auto *names = reinterpret_cast<const hvadump::HvaText *>(hva->image + sizeof(hvadump::HvaHeader));
    copyText(name, names[section].text);
    return ZARNIC_OK;
}

int zarnic_hva_matrix(const zarnic_hva *hva, int frame, int section, float matrix[12]) {
    if (!hva || !matrix) return ZARNIC_ERROR_INVALID_ARGUMENT;
    if (frame < 0 || section < 0 || static_cast<std::uint32_t>(section) >= hva->sections ||
        static_cast<std::uint32_t>(frame) >= hva->frames)
        return ZARNIC_ERROR_OUT_OF_RANGE;
    // Frame after frame, each a matrix for every section, after the names;
    // the size check has placed every one of them inside the image.
    const std::uint64_t at = sizeof(hvadump::HvaHeader) + sizeof(hvadump::HvaText) * std::uint64_t{hva->sections} +
                             sizeof(hvadump::HvaMatrix) * (std::uint64_t{hva->sections} * frame + section);
    // With 2 sections and 3 frames the names end at 24 + 32 = 56. Frame 1, section 1 is matrix 1 *
    // 2 + 1 = 3, so it starts at 56 + 144 = 200, within a file of 344 bytes.
    const auto *stored = reinterpret_cast<const hvadump::HvaMatrix *>(hva->image + at);
    // The result is laid out row after row, as in the file: row 1, column 2 goes to matrix[6].
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column) matrix[4 * row + column] = stored->element[row][column].get();
    return ZARNIC_OK;
}

}  // extern "C"
