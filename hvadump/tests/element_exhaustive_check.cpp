// Compares formatElement with printf's "  %f" for every float bit pattern,
// or for the inclusive range FIRST..LAST given on the command line (decimal,
// or hexadecimal with 0x). Prints the first differences and a count; exit
// status 0 when there is none.
//
//   hvadump_element_check
//   hvadump_element_check 0x7F000000 0x7F7FFFFF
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
    std::uint64_t last;                // inclusive
    std::atomic<std::uint64_t> next;   // first pattern of the next chunk to hand out
    std::atomic<unsigned long> mismatches{0};
    std::mutex printing;
};

void checkChunks(Check &check) {
    for (;;) {
        std::uint64_t start = check.next.fetch_add(kChunk);
        if (start > check.last) return;
        std::uint64_t end = std::min(start + kChunk - 1, check.last);
        for (std::uint64_t bits = start; bits <= end; ++bits) {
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

bool parseBits(const char *text, std::uint64_t &bits) {
    char *end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || value > 0xFFFFFFFFull) return false;
    bits = value;
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    std::uint64_t first = 0, last = 0xFFFFFFFF;
    if (argc != 1 && (argc != 3 || !parseBits(argv[1], first) || !parseBits(argv[2], last) || first > last)) {
        std::fprintf(stderr, "usage: %s [FIRST LAST]   (bit patterns, inclusive, at most 0xFFFFFFFF)\n", argv[0]);
        return 2;
    }

    Check check;
    check.last = last;
    check.next = first;
    unsigned threadCount = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < threadCount; ++i) threads.emplace_back(checkChunks, std::ref(check));
    for (std::thread &thread : threads) thread.join();

    unsigned long mismatches = check.mismatches.load();
    std::printf("checked 0x%08lx..0x%08lx on %u threads: %lu patterns differ\n",
                static_cast<unsigned long>(first), static_cast<unsigned long>(last), threadCount, mismatches);
    return mismatches == 0 ? 0 : 1;
}
