// Writes the fuzz targets' seed corpus: voxel and HVA files of several shapes
// and each command's edge cases, all made by the fixture builders, behind the
// leading bytes each target reads first; and the inputs that only one of the
// code's limits keeps from hanging a target, which the test suite replays
// but the fuzzers leave alone. Run it after changing a shape:
//
//     make_fuzz_seeds fuzz/corpus fuzz/hangs
//
// Every target's folder is emptied and written afresh. With --check it
// writes nothing and fails unless the folders hold exactly what it would
// write, byte for byte: the test suite runs it so, and so the committed
// files cannot drift from their generator.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <limits>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "hva_builder.h"
#include "shared_runs.h"
#include "voxel_builder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using fixture::section;
using fixture::SectionDescription;
using fixture::VoxelDescription;

struct Seed {
    std::string name;
    Bytes bytes;
};

Bytes build(const VoxelDescription &model) { return fixture::buildVoxel(model).bytes; }

VoxelDescription oneSection() {
    VoxelDescription model;
    SectionDescription s = section("solo", 2, 2, 3);
    s.voxels = {{0, 0, 0, 5}, {0, 0, 1, 6}, {1, 1, 2, 7}};
    model.sections = {s};
    return model;
}

// Three sections of unlike shapes, the middle one with no cells at all.
VoxelDescription threeSections() {
    VoxelDescription model;
    SectionDescription a = section("hull", 3, 2, 4);
    a.voxels = {{0, 0, 0, 1}, {1, 0, 1, 2}, {2, 1, 3, 3}, {2, 1, 2, 0}};
    SectionDescription b = section("nothing", 0, 0, 0);
    SectionDescription c = section("mast", 1, 1, 6);
    for (int z = 0; z < 6; ++z) c.voxels.push_back({0, 0, z, static_cast<std::uint8_t>(200 + z)});
    c.minBounds = {-0.5f, -0.5f, 0};
    c.maxBounds = {0.5f, 0.5f, 6};
    c.transform = {1, 0, 0, 2, 0, 1, 0, -3, 0, 0, 1, 4.25f};
    model.sections = {a, b, c};
    return model;
}

VoxelDescription emptyColumns() {
    VoxelDescription model;
    model.sections = {section("hollow", 3, 2, 4)};
    return model;
}

// Sizes 0, 0, 0: no tables and an empty body, the smallest file that loads.
VoxelDescription zeroSizes() {
    VoxelDescription model;
    model.sections = {section("void", 0, 0, 0)};
    return model;
}

// Runs that paint nothing, and a column of no bytes (start one past end).
VoxelDescription oddRuns() {
    VoxelDescription model;
    SectionDescription s = section("odd", 3, 1, 8);
    s.rawColumns[0] = {5, 0, 0x5C, 0, 1, 9, 0xA5, 0x5C};
    s.rawColumns[1] = {};
    s.rawColumns[2] = {255, 0, 0x5C, 2, 2, 1, 0xA5, 2, 0xA5, 0x5C};
    model.sections = {s};
    return model;
}

// Voxels far above sizeZ, so the picture's top rows and beyond are reached.
VoxelDescription tallColumns() {
    VoxelDescription model;
    SectionDescription s = section("tower", 2, 2, 4);
    for (int z : {0, 3, 4, 5, 6, 7, 30, 300, 600}) s.voxels.push_back({1, 0, z, static_cast<std::uint8_t>(z)});
    s.voxels.push_back({0, 1, 9, 44});
    model.sections = {s};
    return model;
}

// The largest width in x and the largest height, with sparse voxels.
VoxelDescription wide() {
    VoxelDescription model;
    SectionDescription s = section("wide", 255, 2, 255);
    for (int x = 0; x < 255; x += 17) s.voxels.push_back({x, x % 2, x, static_cast<std::uint8_t>(x)});
    s.voxels.push_back({254, 1, 254, 1});
    model.sections = {s};
    return model;
}

// A name of sixteen bytes with no zero byte, and a stored number that is not
// the section's position.
VoxelDescription longName() {
    VoxelDescription model = oneSection();
    model.sections[0].name = "sixteen_chars_ab";
    model.sections[0].number = 7;
    return model;
}

VoxelDescription trailingBytes() {
    VoxelDescription model = oneSection();
    model.trailing.assign(40, 0xEE);
    return model;
}

VoxelDescription otherPalette() {
    VoxelDescription model = oneSection();
    model.palette[3 * 5] ^= 0x80;
    return model;
}

// One footer more than there are sections: the extra footer is a copy.
Bytes moreFooters() {
    fixture::BuiltVoxel built = fixture::buildVoxel(oneSection());
    Bytes bytes = built.bytes;
    bytes.insert(bytes.end(), built.bytes.begin() + static_cast<long>(built.footerAt(0)),
                 built.bytes.begin() + static_cast<long>(built.footerAt(0)) + 92);
    fixture::pokeInt32(bytes, fixture::kFooterCountAt, 2);
    return bytes;
}

// Two sections whose footers both point at the first section's tables.
Bytes sharedTables() {
    VoxelDescription model = oneSection();
    model.sections.push_back(section("twin", 2, 2, 3));
    fixture::BuiltVoxel built = fixture::buildVoxel(model);
    for (std::size_t field : {fixture::kStartOffsetAt, fixture::kEndOffsetAt, fixture::kDataOffsetAt})
        fixture::pokeUint32(built.bytes, built.footerAt(1) + field,
                            fixture::peekUint32(built.bytes, built.footerAt(0) + field));
    return built.bytes;
}

// Eight sections that all point at one section's tables: the report's walks
// over them add up to more than the body, which it answers from running
// totals instead of walking again.
Bytes manySharedTables() {
    VoxelDescription model;
    SectionDescription s = section("row", 16, 1, 2);
    for (int x = 0; x < 16; x += 2) s.voxels.push_back({x, 0, x % 2, static_cast<std::uint8_t>(x)});
    model.sections = {s};
    fixture::BuiltVoxel built = fixture::buildVoxel(model);
    const Bytes &one = built.bytes;
    constexpr int kCopies = 8;
    Bytes bytes(one.begin(), one.begin() + 802);
    for (int i = 0; i < kCopies; ++i) bytes.insert(bytes.end(), one.begin() + 802, one.begin() + 830);
    bytes.insert(bytes.end(), one.begin() + static_cast<long>(built.bodyAt), one.begin() + static_cast<long>(built.footersAt));
    for (int i = 0; i < kCopies; ++i) bytes.insert(bytes.end(), one.begin() + static_cast<long>(built.footersAt), one.end());
    fixture::pokeInt32(bytes, fixture::kSectionCountAt, kCopies);
    fixture::pokeInt32(bytes, fixture::kFooterCountAt, kCopies);
    return bytes;
}

// A column whose end entry is one short of where its runs end.
Bytes corruptStream() {
    VoxelDescription model;
    SectionDescription s = section("broken", 2, 1, 3);
    s.voxels = {{0, 0, 0, 5}, {0, 0, 1, 7}, {1, 0, 0, 9}, {1, 0, 2, 4}};
    model.sections = {s};
    fixture::BuiltVoxel built = fixture::buildVoxel(model);
    fixture::pokeInt32(built.bytes, built.endTableAt(0) + 4, fixture::peekInt32(built.bytes, built.endTableAt(0) + 4) - 1);
    return built.bytes;
}

// A file of 1 MiB whose 255 x 255 columns all span the same 525,000 bytes
// of empty runs: decoded one column after another, that is 34 billion bytes
// of runs, minutes of work. The picture must be refused after a small part of
// that, which still takes a second or two under a fuzzer's instrumentation.
Bytes columnsSharingAllRuns() {
    constexpr std::int32_t kDataBytes = 525000;
    VoxelDescription model;
    SectionDescription s = section("shared", 255, 255, 255);
    s.rawColumns[0] = Bytes(kDataBytes, 0);  // runs of 3 zero bytes: no skip, no voxels
    model.sections = {s};
    fixture::BuiltVoxel built = fixture::buildVoxel(model);
    for (std::size_t k = 0; k < 255 * 255; ++k) {
        fixture::pokeInt32(built.bytes, built.startTableAt(0) + 4 * k, 0);
        fixture::pokeInt32(built.bytes, built.endTableAt(0) + 4 * k, kDataBytes - 1);
    }
    return built.bytes;
}

std::vector<Seed> voxelShapes() {
    return {
        {"one-section", build(oneSection())},
        {"sample-model", build(fixture::sampleModel())},
        {"three-sections", build(threeSections())},
        {"empty-columns", build(emptyColumns())},
        {"zero-sizes", build(zeroSizes())},
        {"odd-runs", build(oddRuns())},
        {"tall-columns", build(tallColumns())},
        {"wide", build(wide())},
        {"long-name", build(longName())},
        {"trailing-bytes", build(trailingBytes())},
        {"more-footers", moreFooters()},
        {"shared-tables", sharedTables()},
        {"many-shared-tables", manySharedTables()},
        {"corrupt-stream", corruptStream()},
    };
}

std::int32_t sectionCountOf(const Bytes &bytes) { return fixture::peekInt32(bytes, fixture::kSectionCountAt); }

Bytes prefixed(Bytes prefix, const Bytes &bytes) {
    prefix.insert(prefix.end(), bytes.begin(), bytes.end());
    return prefix;
}

Bytes floatBits(float value) {
    std::uint32_t bits = fixture::floatToBits(value);
    return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
            static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
}

// Byte 0: the section number, as a signed byte. Each shape with section 1 and
// its last section; one shape with the numbers just outside the range.
std::vector<Seed> sectionSeeds() {
    std::vector<Seed> seeds;
    for (const Seed &shape : voxelShapes()) {
        seeds.push_back({shape.name + "-1", prefixed({1}, shape.bytes)});
        std::int32_t last = sectionCountOf(shape.bytes);
        if (last > 1) seeds.push_back({shape.name + "-" + std::to_string(last), prefixed({static_cast<std::uint8_t>(last)}, shape.bytes)});
    }
    Bytes three = build(threeSections());
    seeds.push_back({"three-sections-0", prefixed({0}, three)});
    seeds.push_back({"three-sections-4", prefixed({4}, three)});
    seeds.push_back({"three-sections-minus-1", prefixed({0xFF}, three)});
    return seeds;
}

// Inputs that hang the bitmap target without the render's limit on shared runs.
std::vector<Seed> bitmapHangs() { return {{"columns-sharing-all-runs-1", prefixed({1}, columnsSharingAllRuns())}}; }

// And the export target without the export's budgets for the whole model:
// thousands of sections walking the same empty runs, and one section whose
// shared runs make every cell a stretch of its own.
std::vector<Seed> exportHangs() {
    std::vector<Seed> seeds = bitmapHangs();
    seeds.push_back({"empty-runs-in-every-section-0",
                     prefixed({0}, fixture::sectionsSharingEmptyRunsFile(fixture::kEmptyRunsSections,
                                                                         fixture::kEmptyRunsPerColumn))});
    seeds.push_back({"one-voxel-runs-in-every-column-1", prefixed({1}, fixture::oneVoxelRunsInEveryColumnFile())});
    return seeds;
}

// The same inputs for the C interface, which takes the whole file and walks
// every section (the first few alone, each in every format) and the whole model.
std::vector<Seed> libraryHangs() {
    return {{"columns-sharing-all-runs", columnsSharingAllRuns()},
            {"empty-runs-in-every-section",
             fixture::sectionsSharingEmptyRunsFile(fixture::kEmptyRunsSections, fixture::kEmptyRunsPerColumn)},
            {"one-voxel-runs-in-every-column", fixture::oneVoxelRunsInEveryColumnFile()}};
}

// Bytes 0 to 3: the factor's float32 bits.
std::vector<Seed> rescaleSeeds() {
    std::vector<Seed> seeds;
    for (const Seed &shape : voxelShapes()) seeds.push_back({shape.name + "-x2", prefixed(floatBits(2), shape.bytes)});
    const Bytes one = build(oneSection());
    const std::pair<const char *, float> factors[] = {
        {"one", 1.0f},
        {"zero", 0.0f},
        {"minus-zero", -0.0f},
        {"minus-one", -1.0f},
        {"smallest-subnormal", std::numeric_limits<float>::denorm_min()},
        {"largest", std::numeric_limits<float>::max()},
        {"infinity", std::numeric_limits<float>::infinity()},
        {"nan", std::numeric_limits<float>::quiet_NaN()},
    };
    for (const auto &[name, factor] : factors) seeds.push_back({std::string("one-section-") + name, prefixed(floatBits(factor), one)});
    return seeds;
}

// Byte 0: which block request fails (0: none); bytes 1 to 3: where the
// payload splits into the two files of the second join.
Bytes joinInput(std::uint8_t failing, const Bytes &first, const Bytes &second) {
    std::size_t split = first.size();
    Bytes input = {failing, static_cast<std::uint8_t>(split), static_cast<std::uint8_t>(split >> 8),
                   static_cast<std::uint8_t>(split >> 16)};
    input.insert(input.end(), first.begin(), first.end());
    input.insert(input.end(), second.begin(), second.end());
    return input;
}

std::vector<Seed> joinSeeds() {
    const Bytes one = build(oneSection());
    const Bytes three = build(threeSections());
    const Bytes sample = build(fixture::sampleModel());
    return {
        {"one-and-one", joinInput(0, one, one)},
        {"sample-and-three", joinInput(0, sample, three)},
        {"three-and-zero-sizes", joinInput(0, three, build(zeroSizes()))},
        {"palettes-differ", joinInput(0, one, build(otherPalette()))},
        {"more-footers-and-long-name", joinInput(0, moreFooters(), build(longName()))},
        {"trailing-and-shared", joinInput(0, build(trailingBytes()), sharedTables())},
        {"body-block-fails", joinInput(1, one, three)},
        {"headers-block-fails", joinInput(2, one, three)},
        {"footers-block-fails", joinInput(3, one, three)},
        {"self-only", joinInput(0, sample, {})},
    };
}

std::vector<Seed> hvaSeeds() {
    using hvafixture::HvaDescription;
    using hvafixture::Matrix;
    const Matrix shifted = {0.5f, 0, 0, 2.25f, 0, 1, 0, -1.5f, 0, 0, 1, 0.1f};
    HvaDescription worked{"demo", {"base", "top"}, {{hvafixture::kIdentity, shifted}}, {}, {}};
    HvaDescription twoByTwo{"two", {"a", "b"}, {{hvafixture::kIdentity, shifted}, {shifted, hvafixture::kIdentity}}, {}, {}};
    HvaDescription framesNoSections{"idle", {}, {}, 5u, {}};
    HvaDescription namesNoFrames{"names", {"one", "two", "three"}, {}, {}, {}};
    HvaDescription fullFields{"sixteen_chars_ab", {"sixteen_chars_cd"}, {{shifted}}, {}, {}};
    // Enough matrices that the report fills more than one output block.
    HvaDescription manyFrames{"long", {"only"}, {}, {}, {}};
    for (int f = 0; f < 500; ++f) manyFrames.frames.push_back({shifted});
    HvaDescription countsTooLarge{"wrap", {"x"}, {{shifted}}, 0x15555555u, 0x80000000u};
    return {
        {"worked-example", hvafixture::buildHva(worked)},
        {"two-frames-two-sections", hvafixture::buildHva(twoByTwo)},
        {"frames-without-sections", hvafixture::buildHva(framesNoSections)},
        {"names-without-frames", hvafixture::buildHva(namesNoFrames)},
        {"fields-without-nul", hvafixture::buildHva(fullFields)},
        {"many-frames", hvafixture::buildHva(manyFrames)},
        {"counts-too-large", hvafixture::buildHva(countsTooLarge)},
        {"sample", hvafixture::sampleHvaFile()},
    };
}

bool writeSeeds(const fs::path &folder, const std::vector<Seed> &seeds) {
    std::error_code error;
    fs::create_directories(folder, error);
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file()) fs::remove(entry.path(), error);
    if (error) return false;
    for (const Seed &seed : seeds)
        if (!fixture::writeBytes((folder / seed.name).string(), seed.bytes)) return false;
    return true;
}

Bytes readBytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Whether `folder` holds exactly the seeds as files (other than the
// placeholders that keep an empty folder in git); says what differs.
bool seedsMatch(const fs::path &folder, const std::vector<Seed> &seeds) {
    std::set<std::string> expected, found;
    for (const Seed &seed : seeds) expected.insert(seed.name);
    std::error_code error;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file() && entry.path().filename() != ".gitkeep")
            found.insert(entry.path().filename().string());
    bool same = !error;
    if (error) std::fprintf(stderr, "%s: cannot be read\n", folder.string().c_str());
    for (const std::string &name : found)
        if (!expected.count(name)) {
            std::fprintf(stderr, "%s: %s is no seed of the generator\n", folder.string().c_str(), name.c_str());
            same = false;
        }
    for (const Seed &seed : seeds) {
        if (!found.count(seed.name)) {
            std::fprintf(stderr, "%s: %s is missing\n", folder.string().c_str(), seed.name.c_str());
            same = false;
        } else if (readBytes(folder / seed.name) != seed.bytes) {
            std::fprintf(stderr, "%s: %s is not what the generator writes\n", folder.string().c_str(),
                         seed.name.c_str());
            same = false;
        }
    }
    return same;
}

// The C interface reads each input both as a model and as an animation.
std::vector<Seed> librarySeeds() {
    std::vector<Seed> seeds = voxelShapes();
    for (Seed &seed : hvaSeeds()) seeds.push_back({"hva-" + seed.name, seed.bytes});
    return seeds;
}

}  // namespace

int main(int argc, char **argv) {
    const bool check = argc == 4 && std::string(argv[1]) == "--check";
    if (argc != 3 && !check) {
        std::fprintf(stderr, "usage: make_fuzz_seeds [--check] CORPUS-FOLDER HANGS-FOLDER\n");
        return 1;
    }
    const fs::path corpus = argv[check ? 2 : 1];
    const fs::path hangs = argv[check ? 3 : 2];
    std::vector<Seed> reports = voxelShapes();
    const std::pair<fs::path, std::vector<Seed>> folders[] = {
        {corpus / "voxel_report", reports},
        {corpus / "voxel_bitmap", sectionSeeds()},
        {corpus / "voxel_extract", sectionSeeds()},
        {corpus / "voxel_rescale", rescaleSeeds()},
        {corpus / "voxel_join", joinSeeds()},
        {corpus / "voxel_export", sectionSeeds()},
        {corpus / "hva_report", hvaSeeds()},
        {corpus / "library", librarySeeds()},
        {hangs / "voxel_bitmap", bitmapHangs()},
        {hangs / "voxel_export", exportHangs()},
        {hangs / "library", libraryHangs()},
    };
    if (check) {
        bool same = true;
        for (const auto &[folder, seeds] : folders) same = seedsMatch(folder, seeds) && same;
        if (!same)
            std::fprintf(stderr, "make_fuzz_seeds: the committed seeds differ from the generator's; rewrite "
                                 "them with the fuzz_seeds target and commit the result\n");
        return same ? 0 : 1;
    }
    for (const auto &[folder, seeds] : folders) {
        if (!writeSeeds(folder, seeds)) {
            std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", folder.string().c_str());
            return 1;
        }
    }
    return 0;
}
