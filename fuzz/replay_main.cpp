// A main for any fuzz target that runs its entry point once on every file
// named on the command line, or found in a named folder. The test suite
// builds each target with it, with any compiler and without libFuzzer, to
// replay the seeds and every input that once made a target fail.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The files to replay, in name order so a failure always names the same
// input first. Names that begin with a dot (such as .gitkeep, which keeps an
// empty folder in the repository) are not inputs.
bool collectInputs(const fs::path &place, std::vector<fs::path> &inputs) {
    std::error_code error;
    if (fs::is_regular_file(place, error)) {
        inputs.push_back(place);
        return true;
    }
    if (!fs::is_directory(place, error)) return false;
    std::vector<fs::path> found;
    for (const fs::directory_entry &entry : fs::directory_iterator(place, error))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    inputs.insert(inputs.end(), found.begin(), found.end());
    return !error;
}

}  // namespace

int main(int argc, char **argv) {
    std::FILE *errors = stderr;  // the target may point stderr elsewhere
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (!collectInputs(argv[i], inputs)) {
            std::fprintf(errors, "%s: no such file or folder\n", argv[i]);
            return 1;
        }
    }
    LLVMFuzzerInitialize(&argc, &argv);
    for (const fs::path &path : inputs) {
        // Named before it runs: if the input crashes the target, the last
        // name printed is the culprit.
        std::printf("%s\n", path.string().c_str());
        std::fflush(stdout);
        std::ifstream file(path, std::ios::binary);
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (!file.good() && !file.eof()) {
            std::fprintf(errors, "%s: cannot be read\n", path.string().c_str());
            return 1;
        }
        // Like libFuzzer, hand over a heap block of exactly the input's size,
        // so a read one byte too far is caught by a sanitizer build.
        std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), exact.get());
        LLVMFuzzerTestOneInput(exact.get(), bytes.size());
    }
    std::printf("replayed %zu inputs\n", inputs.size());
    return 0;
}
