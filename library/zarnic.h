/* zarnic.h: reading voxel models and HVA animations, and writing a model's
 * sections as pictures and 3D models, from C or C++.
 *
 * Everything works on bytes in memory: the library opens no file, prints
 * nothing on any stream, never ends the process and keeps no state of its
 * own between calls, so several threads may use it at once, each on models
 * of its own (a model itself is only read after zarnic_open, so threads may
 * also share one).
 *
 * Functions that can fail yield 0 or one of the ZARNIC_ERROR_ codes below;
 * zarnic_message() gives the reason in the words the programs use. Every
 * input is taken as untrusted: a record that lies outside the bytes given
 * is refused, never read. Sections count from 0. */
#ifndef ZARNIC_H
#define ZARNIC_H

#include <stddef.h>

#if defined(_WIN32) && defined(ZARNIC_BUILDING_DLL)
#define ZARNIC_API __declspec(dllexport)
#elif defined(__GNUC__)
#define ZARNIC_API __attribute__((visibility("default")))
#else
#define ZARNIC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define ZARNIC_VERSION_MAJOR 1
#define ZARNIC_VERSION_MINOR 0
#define ZARNIC_VERSION_PATCH 0

/* The result codes. */
enum {
    ZARNIC_OK = 0,
    ZARNIC_ERROR_NOT_VOXEL = 1,         /* not a voxel file, or smaller or larger than one can be */
    ZARNIC_ERROR_NO_MEMORY = 2,         /* memory ran out */
    ZARNIC_ERROR_OUT_OF_RANGE = 3,      /* no such section (or frame) */
    ZARNIC_ERROR_SECTION_CORRUPT = 4,   /* a record or the data of the section lies outside the file */
    ZARNIC_ERROR_STREAM_CORRUPT = 5,    /* a column's data does not end where it is marked to */
    ZARNIC_ERROR_COLUMNS_OVERLAP = 6,   /* the columns repeat the same data far too often */
    ZARNIC_ERROR_UNKNOWN_FORMAT = 7,    /* zarnic_write knows no such format */
    ZARNIC_ERROR_NO_SECTIONS = 8,       /* the whole model was asked for, and it has no sections */
    ZARNIC_ERROR_TOO_MANY_CELLS = 9,    /* more cells, or more work to find them, than any real model takes */
    ZARNIC_ERROR_TOO_MANY_FACES = 10,   /* more faces than any real model needs */
    ZARNIC_ERROR_TOO_TALL = 11,         /* a cell lies higher than the format can hold */
    ZARNIC_ERROR_INVALID_ARGUMENT = 12, /* a null pointer where one is needed */
    ZARNIC_ERROR_NOT_HVA = 13,          /* not an HVA file: shorter than its header, or over 1 MiB */
    ZARNIC_ERROR_HVA_SIZE_MISMATCH = 14 /* the HVA file's size does not match its counts */
};

typedef struct zarnic_model zarnic_model;

/* One section, as its footer and header describe it. name ends at the first
 * zero byte of the stored 16 and is always zero-terminated. size is the
 * grid, x, y, z; min and max the bounds; transform the 3 x 4 matrix row by
 * row, its fourth column the section's offset. The floats are as stored. */
typedef struct {
    char name[17];
    int size[3];
    float min[3], max[3], transform[12];
} zarnic_section_info;

/* One filled cell: its place in the grid, its palette index and the
 * second byte the file stores with it. */
typedef struct {
    unsigned char x, y, z, colour, opaque;
} zarnic_cell;

/* Bytes the library allocated; free them with zarnic_buffer_free. */
typedef struct {
    unsigned char *bytes;
    size_t size;
} zarnic_buffer;

/* Opens a voxel model from `size` bytes, which are copied: the caller may
 * free them at once. On success *model is the model, to be closed with
 * zarnic_close; on failure it is null. Yields 0, ZARNIC_ERROR_NOT_VOXEL,
 * ZARNIC_ERROR_NO_MEMORY or ZARNIC_ERROR_INVALID_ARGUMENT. Only the file's
 * signature and size are checked here; each section is checked when asked for. */
ZARNIC_API int zarnic_open(const void *bytes, size_t size, zarnic_model **model);

/* Frees the model; a null model is ignored. */
ZARNIC_API void zarnic_close(zarnic_model *model);

/* The reason for a result code, as a static string; for a code it does not
 * know, a text that says so. */
ZARNIC_API const char *zarnic_message(int code);

/* How many sections the header claims (0 when it claims none or fewer). A
 * section that is not wholly in the file is refused when asked for. */
ZARNIC_API int zarnic_section_count(const zarnic_model *model);

/* Fills *info for section `index`. Yields 0, ZARNIC_ERROR_OUT_OF_RANGE, or
 * ZARNIC_ERROR_SECTION_CORRUPT when its header or footer lies outside the file. */
ZARNIC_API int zarnic_section(const zarnic_model *model, int index, zarnic_section_info *info);

/* Calls visit(context, cell) for every filled cell of section `index`, in
 * the exporter's order: column by column, y outer and x inner, each column
 * from the bottom up; these are the cells zarnic -b paints. A section is
 * checked whole before the first cell is given, so a corrupt one gives none.
 * Stops when visit yields non-zero. Yields 0 (also when visit stopped it),
 * ZARNIC_ERROR_OUT_OF_RANGE, _SECTION_CORRUPT, _STREAM_CORRUPT,
 * _COLUMNS_OVERLAP, or _TOO_TALL for a cell at height 256 or
 * more, which a zarnic_cell cannot hold. */
ZARNIC_API int zarnic_cells(const zarnic_model *model, int index,
                            int (*visit)(void *context, const zarnic_cell *cell), void *context);

/* The model's 256 palette entries, red, green, blue each: 768 bytes, valid
 * until the model is closed. */
ZARNIC_API const unsigned char *zarnic_palette(const zarnic_model *model);

/* Writes section `index`, or with -1 the whole model where the format holds
 * one, as a file in memory: "bmp" (the picture zarnic -b draws, one
 * section), "vox" (a section, or the whole model as one scene), "glb" (glTF
 * binary), "stl" (binary STL) or "ply" (binary PLY), byte for byte what the
 * programs write for the same command (zarnic-export without options: each
 * section placed by its transform, at scale 1). On success *out holds the bytes, to be freed with
 * zarnic_buffer_free; on failure it is empty. Yields 0 or a code: a corrupt
 * section's, ZARNIC_ERROR_UNKNOWN_FORMAT, _OUT_OF_RANGE (-1 for "bmp"),
 * _NO_SECTIONS, _NO_MEMORY, _TOO_MANY_CELLS, _TOO_MANY_FACES,
 * _TOO_TALL. Warnings the programs print (a section placed one unit per
 * cell, a section without cells, colours merged for .vox) do not stop the
 * write and are not reported. */
ZARNIC_API int zarnic_write(const zarnic_model *model, int index, const char *format, zarnic_buffer *out);

/* Frees the bytes and empties the buffer; an empty or null buffer is ignored. */
ZARNIC_API void zarnic_buffer_free(zarnic_buffer *buffer);

/* ---- HVA animations: a 3 x 4 matrix for every section in every frame. */

typedef struct zarnic_hva zarnic_hva;

/* Opens an HVA file from `size` bytes, which are copied. Its size must match
 * its counts exactly. Yields 0, ZARNIC_ERROR_NOT_HVA,
 * ZARNIC_ERROR_HVA_SIZE_MISMATCH, ZARNIC_ERROR_NO_MEMORY or
 * ZARNIC_ERROR_INVALID_ARGUMENT; *hva is null on failure. */
ZARNIC_API int zarnic_hva_open(const void *bytes, size_t size, zarnic_hva **hva);

/* Frees the animation; a null one is ignored. */
ZARNIC_API void zarnic_hva_close(zarnic_hva *hva);

/* The counts of frames and sections, as stored. A file with no sections
 * holds no matrices, whatever its frame count says. */
ZARNIC_API unsigned long zarnic_hva_frame_count(const zarnic_hva *hva);
ZARNIC_API int zarnic_hva_section_count(const zarnic_hva *hva);

/* The file path stored in the header, and the name of section `section`:
 * up to 16 bytes, ending at the first zero byte, always zero-terminated.
 * zarnic_hva_section_name yields 0 or ZARNIC_ERROR_OUT_OF_RANGE. */
ZARNIC_API void zarnic_hva_path(const zarnic_hva *hva, char path[17]);
ZARNIC_API int zarnic_hva_section_name(const zarnic_hva *hva, int section, char name[17]);

/* The matrix of section `section` in frame `frame`, 3 rows of 4 as stored.
 * Yields 0 or ZARNIC_ERROR_OUT_OF_RANGE. */
ZARNIC_API int zarnic_hva_matrix(const zarnic_hva *hva, int frame, int section, float matrix[12]);

#ifdef __cplusplus
}
#endif

#endif
