/* sections MODEL OUTPUT.glb: prints each section of a voxel model, its name,
 * size and number of filled cells, and writes the whole model as glTF
 * binary. It uses only what an install of libzarnic provides:
 *
 *   cc sections.c $(pkg-config --cflags --libs zarnic) -o sections
 *
 * or, with CMake, find_package(zarnic) and the target zarnic::zarnic. */
#include <stdio.h>
#include <stdlib.h>

#include <zarnic.h>

/* A voxel file is at most 1 MiB; one byte more tells a larger file apart. */
#define MOST_BYTES (1024 * 1024 + 1)

static int count_cell(void *context, const zarnic_cell *cell) {
    (void)cell;
    ++*(long *)context;
    return 0; /* go on */
}

static int write_file(const char *path, const zarnic_buffer *buffer) {
    FILE *file = fopen(path, "wb");
    int ok = file && fwrite(buffer->bytes, 1, buffer->size, file) == buffer->size;
    if (file && fclose(file) != 0) ok = 0;
    return ok;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: sections MODEL OUTPUT.glb\n");
        return 2;
    }
    unsigned char *bytes = malloc(MOST_BYTES);
    FILE *file = fopen(argv[1], "rb");
    if (!bytes || !file) {
        fprintf(stderr, "%s: cannot read the file\n", argv[1]);
        return 1;
    }
    size_t size = fread(bytes, 1, MOST_BYTES, file);
    fclose(file);

    zarnic_model *model = NULL;
    int code = zarnic_open(bytes, size, &model);
    free(bytes); /* the model holds a copy */
    if (code != ZARNIC_OK) {
        fprintf(stderr, "%s: %s\n", argv[1], zarnic_message(code));
        return 1;
    }
    int status = 0;
    for (int i = 0; i < zarnic_section_count(model); ++i) {
        zarnic_section_info info;
        long cells = 0;
        code = zarnic_section(model, i, &info);
        if (code == ZARNIC_OK) code = zarnic_cells(model, i, count_cell, &cells);
        if (code != ZARNIC_OK) {
            fprintf(stderr, "section %d: %s\n", i, zarnic_message(code));
            status = 1;
            continue;
        }
        printf("section %d \"%s\": %dx%dx%d, %ld cells\n", i, info.name, info.size[0], info.size[1], info.size[2],
               cells);
    }
    zarnic_buffer glb;
    code = zarnic_write(model, -1, "glb", &glb);
    zarnic_close(model);
    if (code != ZARNIC_OK) {
        fprintf(stderr, "%s: %s\n", argv[2], zarnic_message(code));
        return 1;
    }
    if (!write_file(argv[2], &glb)) {
        fprintf(stderr, "%s: cannot write the file\n", argv[2]);
        status = 1;
    }
    zarnic_buffer_free(&glb);
    return status;
}
