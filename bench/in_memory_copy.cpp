// A reference for the commands that write voxel files: reads each input
// whole into memory with one read, then writes them all, one after the
// other, to OUTPUT (emptied first, as cp does) with one write, with no
// checks, no copy in memory and no temporary file. Against cp and cat, which
// move the bytes inside the kernel and never bring them into the process,
// it shows what reading the inputs into memory costs by itself.
//
//   in_memory_copy OUTPUT INPUT...
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    std::vector<iovec> blocks;
    for (int i = 2; i < argc; ++i) {
        std::FILE *file = std::fopen(argv[i], "rb");
        struct stat st;
        if (!file || fstat(fileno(file), &st) != 0) return 1;
        std::setvbuf(file, nullptr, _IONBF, 0);
        std::size_t size = static_cast<std::size_t>(st.st_size);
        void *block = std::malloc(size);
        if (!block) return 1;
#ifdef MADV_POPULATE_WRITE
        // Its pages made present at once, as zarnic does with its images.
        std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(block) + 4095) & ~std::uintptr_t{4095};
        std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + size) & ~std::uintptr_t{4095};
        if (end > first) madvise(reinterpret_cast<void *>(first), end - first, MADV_POPULATE_WRITE);
#endif
        if (std::fread(block, size, 1, file) != 1) return 1;
        std::fclose(file);
        blocks.push_back({block, size});
    }
    int fd = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || writev(fd, blocks.data(), static_cast<int>(blocks.size())) < 0) return 1;
    return close(fd) == 0 ? 0 : 1;
}
