// Compares formatElement with printf's "  %f" for every float bit pattern,
// or for the inclusive range FIRST..LAST given on the command line (decimal,
// or hexadecimal with 0x), or for every STRIDE-th pattern of that range.
// Prints the first differences and a count; exit status 0 when there is none.
//
//   hvadump_element_check
//   hvadump_element_check 0x7F000000 0x7F7FFFFF
//   hvadump_element_check 0 0xFFFFFFFF 4093
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "element_reference.h"

namespace {

constexpr std::uint64_t kChunk = std::uint64_t{1} << 20;
constexpr unsigned long kShownMismatches = 20;

struct Check {
    std::uint64_t first;
    std::uint64_t stride;
    std::uint64_t count;               // patterns checked: first, first + stride, ...
    std::atomic<std::uint64_t> next;   // index of the first pattern of the next chunk
    std::atomic<unsigned long> mismatches{0};
    std::mutex printing;
};

void checkChunks(Check &check) {
    for (;;) {
        std::uint64_t start = check.next.fetch_add(kChunk);
        if (start >= check.count) return;
        std::uint64_t end = std::min(start + kChunk, check.count);
        for (std::uint64_t index = start; index < end; ++index) {
            std::uint64_t bits = check.first + index * check.stride;
            float value = hvadump::floatFromBits(static_cast<std::uint32_t>(bits));
            std::string got = hvadump::formattedElement(value);
            std::string want = hvadump::printfElement(value);
            if (got == want) continue;
            if (check.mismatches.fetch_add(1) < kShownMismatches) {
                std::lock_guard<std::mutex> lock(check.printing);
                std::printf("0x%08lx: \"%s\", printf gives \"%s\"\n", static_cast<unsigned long>(bits),
                            got.c_str(), want.c_str());
            }
        }
    }
}

bool parseBits(const char *text, std::uint64_t &bits, std::uint64_t least = 0) {
    char *end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || value > 0xFFFFFFFFull || value < least) return false;
    bits = value;
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    std::uint64_t first = 0, last = 0xFFFFFFFF, stride = 1;
    if (argc != 1 && ((argc != 3 && argc != 4) || !parseBits(argv[1], first) || !parseBits(argv[2], last) ||
                      first > last || (argc == 4 && !parseBits(argv[3], stride, 1)))) {
        std::fprintf(stderr, "usage: %s [FIRST LAST [STRIDE]]   (bit patterns, inclusive, at most 0xFFFFFFFF)\n",
                     argv[0]);
        return 2;
    }

    Check check;
    check.first = first;
    check.stride = stride;
    check.count = (last - first) / stride + 1;
    check.next = 0;
    unsigned threadCount = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < threadCount; ++i) threads.emplace_back(checkChunks, std::ref(check));
    for (std::thread &thread : threads) thread.join();

    unsigned long mismatches = check.mismatches.load();
    std::printf("checked 0x%08lx..0x%08lx, every %lu, on %u threads: %lu patterns differ\n",
                static_cast<unsigned long>(first), static_cast<unsigned long>(last),
                static_cast<unsigned long>(stride), threadCount, mismatches);
    return mismatches == 0 ? 0 : 1;
}
