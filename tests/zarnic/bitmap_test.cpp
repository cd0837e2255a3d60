// The bitmap command: the picture's bytes, the column decoding and its
// corruption report, sections that point outside the file, and failed writes.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bitmap.h"
#include "devices.h"
#include "document.h"
#include "zarnic_run.h"

using testsupport::fileExists;
using testsupport::readFile;
using testsupport::readText;
using testsupport::writeFile;

namespace {

constexpr std::uint8_t kBackground = 24;
constexpr std::uint8_t kSecond = 0xA5;   // a voxel entry's unread second byte
constexpr std::uint8_t kClosing = 0x5C;  // a run's unread closing byte

// Pixel (column from the left, row from the bottom) -> the palette index painted there.
using Painted = std::map<std::pair<int, int>, std::uint8_t>;
using Palette768 = std::array<std::uint8_t, 768>;

std::string savedLine(int section, const std::string &path) {
    return "Voxel section " + std::to_string(section) + " saved as \"" + path + "\"\n";
}

std::string sectionCorruptLine(int section) {
    return "Error: voxel section " + std::to_string(section) + " lies outside the file - corrupt file?\n";
}

std::string decodeLine(int x, int y, int z) {
    return "Error decoding voxel stream at coordinate (" + std::to_string(x) + "," + std::to_string(y) + "," +
           std::to_string(z) + ") - corrupt file?\n";
}

const char kOutOfRange[] = "Voxel section out of range\n";

void putLe(std::vector<std::uint8_t> &out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The 54 header bytes, field by field as the format lays them out.
std::vector<std::uint8_t> headerBytes(std::uint32_t fileSize, std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> h = {'B', 'M'};
    putLe(h, fileSize, 4);
    putLe(h, 0, 2);
    putLe(h, 0, 2);
    putLe(h, 54, 4);
    putLe(h, 40, 4);
    putLe(h, width, 4);
    putLe(h, height, 4);
    putLe(h, 1, 2);
    putLe(h, 24, 2);
    h.resize(54, 0);  // compression, image size, resolutions and colour counts
    return h;
}

int strideFor(int width) { return (3 * width + 3) / 4 * 4; }

// Compares a whole picture file with what it must hold: the header, the
// painted pixels in blue, green, red order, background everywhere else,
// fill bytes included.
testing::AssertionResult pictureIs(const std::vector<std::uint8_t> &file, const Palette768 &palette, int width,
                                   int height, const Painted &painted) {
    const int stride = strideFor(width);
    const std::size_t size = 54 + static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    if (file.size() != size)
        return testing::AssertionFailure() << "file is " << file.size() << " bytes, not " << size;
    std::vector<std::uint8_t> header(file.begin(), file.begin() + 54);
    if (header != headerBytes(static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(width),
                              static_cast<std::uint32_t>(height)))
        return testing::AssertionFailure() << "header differs";
    for (const auto &[at, index] : painted)
        if (at.first < 0 || at.first >= width || at.second < 0 || at.second >= height)
            return testing::AssertionFailure() << "test expects a pixel outside the picture";
    for (int r = 0; r < height; ++r) {
        for (int i = 0; i < stride; ++i) {
            std::size_t offset = 54 + static_cast<std::size_t>(r) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(i);
            int c = i / 3;
            std::uint8_t expected = kBackground;
            auto paintedAt = painted.find({c, r});
            if (c < width && paintedAt != painted.end()) expected = palette[3 * std::size_t{paintedAt->second} + 2 - static_cast<std::size_t>(i % 3)];
            if (file[offset] != expected)
                return testing::AssertionFailure()
                       << "byte " << offset << " (column " << c << ", row " << r << ", byte " << i % 3 << ") is "
                       << int(file[offset]) << ", expected " << int(expected);
        }
    }
    return testing::AssertionSuccess();
}

// An address as %p prints it: "0x1f2e..." here, bare upper-case digits elsewhere.
bool parseAddress(std::string text, unsigned long long *address) {
    if (text.rfind("0x", 0) == 0) text = text.substr(2);
    if (text.empty() || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    *address = std::stoull(text, nullptr, 16);
    return true;
}

// The distance between the two addresses of "Segment ends at %p, marked to end
// at %p". Addresses wrap at the width of a pointer, and so does the distance:
// a vspan far outside the body may name addresses on both sides of the wrap.
bool addressDistance(const std::string &line, std::uintptr_t *distance) {
    const std::string lead = "Segment ends at ", middle = ", marked to end at ";
    std::size_t split = line.find(middle);
    if (line.rfind(lead, 0) != 0 || split == std::string::npos || line.back() != '\n') return false;
    unsigned long long stopped = 0, marked = 0;
    if (!parseAddress(line.substr(lead.size(), split - lead.size()), &stopped) ||
        !parseAddress(line.substr(split + middle.size(), line.size() - 1 - split - middle.size()), &marked))
        return false;
    *distance = static_cast<std::uintptr_t>(stopped - marked);
    return true;
}

// Splits standard error into the two lines of a corruption report.
void expectCorruptionReport(const RunResult &run, int x, int y, int z, long long distance) {
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    std::string first = decodeLine(x, y, z);
    ASSERT_EQ(run.err.substr(0, first.size()), first) << run.err;
    std::uintptr_t seen = 0;
    ASSERT_TRUE(addressDistance(run.err.substr(first.size()), &seen)) << run.err;
    EXPECT_EQ(seen, static_cast<std::uintptr_t>(distance));
}

// The example section: 2 x 1 x 3, two columns of hand-written runs.
SectionDescription workedSection() {
    SectionDescription section = fixture::section("example", 2, 1, 3);
    section.rawColumns = {{0, {0, 2, 5, 0, 7, 0, 2}}, {1, {0, 1, 9, 0, 1, 1, 1, 4, 0, 1}}};
    return section;
}

void setColour(VoxelDescription &model, int index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    model.palette[3 * static_cast<std::size_t>(index)] = red;
    model.palette[3 * static_cast<std::size_t>(index) + 1] = green;
    model.palette[3 * static_cast<std::size_t>(index) + 2] = blue;
}

VoxelDescription workedExample() {
    VoxelDescription model;
    model.sections.push_back(workedSection());
    setColour(model, 5, 200, 100, 50);
    setColour(model, 7, 11, 12, 13);
    setColour(model, 9, 21, 22, 23);
    setColour(model, 4, 31, 32, 33);
    return model;
}

const Painted kWorkedPixels = {{{3, 5}, 5}, {{3, 6}, 7}, {{3, 7}, 7}, {{4, 4}, 9}, {{4, 5}, 9}, {{4, 6}, 4}, {{4, 7}, 4}};

VoxelDescription oneSection(std::uint8_t sizeX, std::uint8_t sizeY, std::uint8_t sizeZ, std::vector<Voxel> voxels = {},
                     std::map<int, std::vector<std::uint8_t>> raw = {}) {
    VoxelDescription model;
    SectionDescription section;
    section.sizeX = sizeX;
    section.sizeY = sizeY;
    section.sizeZ = sizeZ;
    section.voxels = std::move(voxels);
    section.rawColumns = std::move(raw);
    model.sections.push_back(section);
    return model;
}

// Footer field offsets of section i, and the body's size, in a built file.
std::size_t footerField(const BuiltVoxel &b, int i, std::size_t field) { return b.footerAt(i) + field; }
std::uint32_t bodySizeOf(const BuiltVoxel &b) { return fixture::peekUint32(b.bytes, fixture::kBodySizeAt); }

// Sets the three table offsets of section i's footer.
void pokeOffsets(BuiltVoxel &b, int i, std::uint32_t start, std::uint32_t end, std::uint32_t data) {
    fixture::pokeUint32(b.bytes, footerField(b, i, fixture::kStartOffsetAt), start);
    fixture::pokeUint32(b.bytes, footerField(b, i, fixture::kEndOffsetAt), end);
    fixture::pokeUint32(b.bytes, footerField(b, i, fixture::kDataOffsetAt), data);
}

// Runs `zarnic -b [section] in.vxl out.bmp` on the given file in a fresh folder.
struct BitmapRun {
    TempDir dir;
    RunResult run;
    std::string output() const { return dir.file("out.bmp"); }
};

void runBitmap(BitmapRun &b, const std::vector<std::uint8_t> &file, const std::string &section = "",
               const std::string &outputName = "out.bmp") {
    writeFile(b.dir.file("in.vxl"), file);
    std::vector<std::string> args = {"-b"};
    if (!section.empty()) args.push_back(section);
    args.push_back("in.vxl");
    args.push_back(outputName);
    b.run = runZarnicIn(b.dir.path(), args);
}

// A failure must leave the output as it was: not created when it was not
// there, byte for byte the same when it was, and no temporary file beside it.
void expectRefusedWithoutOutput(const std::vector<std::uint8_t> &file, const std::string &section,
                                const std::string &err) {
    std::vector<std::string> args = {"-b"};
    if (!section.empty()) args.push_back(section);
    args.push_back("in.vxl");
    args.push_back("out.bmp");
    expectRefusalKeepsOutput({{"in.vxl", file}}, args, err);
}

// ---- The example section, byte for byte

TEST(BitmapExample, PictureMatchesByteForByte) {
    VoxelDescription model = workedExample();
    std::vector<std::uint8_t> file = fixture::buildVoxel(model).bytes;
    BitmapRun b;
    runBitmap(b, file);
    ASSERT_EQ(b.run.status, 0) << b.run.err;
    EXPECT_EQ(b.run.out, savedLine(1, "out.bmp"));
    EXPECT_EQ(b.run.err, "");
    std::vector<std::uint8_t> picture = readFile(b.output());
    ASSERT_EQ(picture.size(), 318u);
    const std::vector<std::uint8_t> header = {0x42, 0x4D, 0x3E, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                              0x36, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x08, 0x00,
                                              0x00, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x01, 0x00, 0x18, 0x00};
    EXPECT_EQ(std::vector<std::uint8_t>(picture.begin(), picture.begin() + 30), header);
    EXPECT_EQ(std::vector<std::uint8_t>(picture.begin() + 30, picture.begin() + 54), std::vector<std::uint8_t>(24, 0));
    // Pixel (3, 5), palette entry 5: blue, green, red.
    EXPECT_EQ(picture[183], 50);
    EXPECT_EQ(picture[184], 100);
    EXPECT_EQ(picture[185], 200);
    EXPECT_TRUE(pictureIs(picture, model.palette, 8, 11, kWorkedPixels));
}

TEST(BitmapExample, SectionNumberPicksTheFooterAndNamesTheLine) {
    VoxelDescription alone = workedExample();
    VoxelDescription second = workedExample();
    second.sections.insert(second.sections.begin(), fixture::sampleModel().sections[0]);
    const struct {
        VoxelDescription model;
        std::string section;
        int number;
    } cases[] = {{alone, "1", 1}, {second, "2", 2}, {second, "+2", 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.section);
        BitmapRun b;
        runBitmap(b, fixture::buildVoxel(c.model).bytes, c.section, "pic.bmp");
        ASSERT_EQ(b.run.status, 0) << b.run.err;
        EXPECT_EQ(b.run.out, savedLine(c.number, "pic.bmp"));
        EXPECT_TRUE(pictureIs(readFile(b.dir.file("pic.bmp")), c.model.palette, 8, 11, kWorkedPixels));
    }
}

TEST(BitmapExample, ReplacesALongerExistingFileWhole) {
    VoxelDescription model = workedExample();
    BitmapRun b;
    writeFile(b.output(), std::vector<std::uint8_t>(5000, 0xEE));
    runBitmap(b, fixture::buildVoxel(model).bytes);
    ASSERT_EQ(b.run.status, 0) << b.run.err;
    EXPECT_TRUE(pictureIs(readFile(b.output()), model.palette, 8, 11, kWorkedPixels));
}

TEST(BitmapExample, CorruptVariantIsReportedWithoutAFile) {
    BuiltVoxel built = fixture::buildVoxel(workedExample());
    fixture::pokeInt32(built.bytes, built.endTableAt(0) + 4, 15);  // second column marked to end at 15, not 16
    BitmapRun b;
    runBitmap(b, built.bytes);
    // The second run starts at 12 <= 15 and is decoded whole, to 17: z = 0 + 1 + 1 + 1.
    expectCorruptionReport(b.run, 1, 0, 3, 18 - 15);
    EXPECT_FALSE(fileExists(b.output()));
}

// Composes section 1 of a spoiled file in this process, which must stop as
// corrupt with no picture at voxel (x, y, z); the caller checks the addresses
// it names and releases the document.
VoxelDocument *composeCorrupt(const BuiltVoxel &built, long x, long y, long z, DecodeStop *stop) {
    VoxelDocument *document = loadVoxelDocumentFromBytes(built.bytes.data(), built.bytes.size());
    if (!document) {
        ADD_FAILURE() << "the spoiled file does not load";
        return nullptr;
    }
    std::uint8_t *picture = nullptr;
    std::uint64_t size = 0;
    EXPECT_EQ(composeSectionPicture(document, 1, &picture, &size, stop), PictureResult::streamCorrupt);
    EXPECT_EQ(picture, nullptr);
    EXPECT_EQ(stop->x, x);
    EXPECT_EQ(stop->y, y);
    EXPECT_EQ(stop->z, z);
    return document;
}

// Only the program's own process can say where the addresses point.
TEST(BitmapExample, CorruptionAddressesLieInTheLoadedImage) {
    BuiltVoxel built = fixture::buildVoxel(workedExample());
    fixture::pokeInt32(built.bytes, built.endTableAt(0) + 4, 15);
    DecodeStop stop;
    VoxelDocument *document = composeCorrupt(built, 1, 0, 3, &stop);
    ASSERT_NE(document, nullptr);
    const std::uint8_t *data = document->image + built.dataAt(0);
    EXPECT_EQ(stop.stoppedAfter, static_cast<const void *>(data + 18));
    EXPECT_EQ(stop.markedEnd, static_cast<const void *>(data + 15));
    for (const void *address : {stop.stoppedAfter, stop.markedEnd}) {
        auto at = reinterpret_cast<std::uintptr_t>(address);
        auto image = reinterpret_cast<std::uintptr_t>(document->image);
        EXPECT_TRUE(at >= image && at < image + document->imageSize);
    }
    releaseVoxelDocument(document);
}

// A vspan that decodes nothing names the addresses its entries give, as
// integers: here far past the image, with the data offset at 0xFFFFFFF0.
TEST(BitmapExample, CorruptionAddressesFarPastTheImage) {
    BuiltVoxel built = fixture::buildVoxel(workedExample());
    fixture::pokeUint32(built.bytes, built.footerAt(0) + fixture::kDataOffsetAt, 0xFFFFFFF0u);
    fixture::pokeInt32(built.bytes, built.startTableAt(0), 0x7FFFFFF0);  // end entry 6
    DecodeStop stop;
    VoxelDocument *document = composeCorrupt(built, 0, 0, 0, &stop);
    ASSERT_NE(document, nullptr);
    // Unsigned arithmetic wraps at the pointer's width on every host.
    const auto body = reinterpret_cast<std::uintptr_t>(document->body);
    const std::uintptr_t data = body + std::uintptr_t{0xFFFFFFF0u};
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(stop.stoppedAfter), data + std::uintptr_t{0x7FFFFFF1});
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(stop.markedEnd), data + std::uintptr_t{6});
    releaseVoxelDocument(document);
}

// ---- Geometry: width, height, stride and size, fill bytes kept at 24

struct GeometryCase {
    const char *name;
    std::uint8_t sizeX, sizeY, sizeZ;
    std::vector<Voxel> voxels;
    int width, height, stride;
    std::size_t fileSize;
    Painted painted;
};

TEST(BitmapGeometry, SizesStridesAndPlacement) {
    const GeometryCase cases[] = {
        {"0x0x0 gives 5x5, one fill byte a row", 0, 0, 0, {}, 5, 5, 16, 134, {}},
        {"W=6, two fill bytes", 1, 0, 2, {}, 6, 8, 20, 214, {}},
        // Colour index 0 is painted like any other.
        {"W=7, three fill bytes", 1, 1, 1, {{0, 0, 0, 0}}, 7, 8, 24, 246, {{{3, 4}, 0}, {{3, 5}, 0}}},
        {"W=8, no fill bytes", 3, 0, 1, {}, 8, 9, 24, 270, {}},
        {"W=9, one fill byte",
         2,
         2,
         1,
         {{1, 1, 0, 41}, {0, 1, 0, 42}, {1, 0, 0, 43}},
         9,
         10,
         28,
         334,
         {{{4, 4}, 41}, {{4, 5}, 41}, {{3, 5}, 42}, {{3, 6}, 42}, {{5, 5}, 43}, {{5, 6}, 43}}},
        {"0x255x0", 0, 255, 0, {}, 260, 260, 780, 202854, {}},
        {"255x0x255", 255, 0, 255, {}, 260, 515, 780, 401754, {}},
        {"largest, 255x255x255",
         255,
         255,
         255,
         {{254, 254, 254, 44}, {0, 0, 254, 45}, {254, 0, 0, 46}, {0, 254, 0, 47}},
         515,
         770,
         1548,
         1192014,
         {{{257, 258}, 44},
          {{257, 259}, 44},
          {{257, 766}, 45},
          {{257, 767}, 45},
          {{511, 258}, 46},
          {{511, 259}, 46},
          {{3, 258}, 47},
          {{3, 259}, 47}}},
    };
    for (const GeometryCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(strideFor(c.width), c.stride);
        VoxelDescription model = oneSection(c.sizeX, c.sizeY, c.sizeZ, c.voxels);
        BitmapRun b;
        runBitmap(b, fixture::buildVoxel(model).bytes);
        ASSERT_EQ(b.run.status, 0) << b.run.err;
        EXPECT_EQ(b.run.out, savedLine(1, "out.bmp"));
        std::vector<std::uint8_t> picture = readFile(b.output());
        EXPECT_EQ(picture.size(), c.fileSize);
        EXPECT_TRUE(pictureIs(picture, model.palette, c.width, c.height, c.painted));
    }
}

// ---- Section numbers

TEST(BitmapSectionNumber, OutsideOneToSectionCountIsRefused) {
    VoxelDescription two = workedExample();
    two.sections.push_back(workedSection());
    std::vector<std::uint8_t> file = fixture::buildVoxel(two).bytes;
    std::vector<std::uint8_t> moreFooters = file;
    fixture::pokeInt32(moreFooters, fixture::kFooterCountAt, 5);  // the bound is sectionCount alone
    const struct {
        const char *name;
        const std::vector<std::uint8_t> &file;
        std::string section;
    } cases[] = {
        {"zero", file, "0"},
        {"negative", file, "-1"},
        {"count + 1", file, "3"},
        {"count + 1 with more footers", moreFooters, "3"},
        {"largest int32", file, "2147483647"},
        {"smallest int32", file, "-2147483648"},
        {"clamped from beyond int32", file, "99999999999"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectRefusedWithoutOutput(c.file, c.section, kOutOfRange);
    }
}

// ---- Decoding columns

struct DecodeCase {
    const char *name;
    VoxelDescription model;
    std::function<void(BuiltVoxel &)> poke;  // may be empty
    Painted painted;                         // for pictures that are written
    int width, height;
    bool corrupt;
    int x, y, z;
    long long distance;  // stop position + 1 minus the marked last byte
};

// Sets start and end entry of column k of section 0.
void pokeColumn(BuiltVoxel &b, int k, std::int32_t start, std::int32_t end) {
    fixture::pokeInt32(b.bytes, b.startTableAt(0) + 4 * static_cast<std::size_t>(k), start);
    fixture::pokeInt32(b.bytes, b.endTableAt(0) + 4 * static_cast<std::size_t>(k), end);
}

std::vector<DecodeCase> decodeCases() {
    std::vector<DecodeCase> cases;
    {
        // Runs with count 0 move z on by their skip: 3, then 1 more to the voxel at 4.
        DecodeCase c{"count-0 runs move z only", oneSection(1, 1, 8, {}, {{0, {3, 0, kClosing, 1, 1, 6, kSecond, kClosing, 2, 0, kClosing}}}), {}, {{{3, 8}, 6}, {{3, 9}, 6}}, 7, 15, false, 0, 0, 0, 0};
        cases.push_back(c);
    }
    {
        // Column 1 holds no bytes: its start entry is its end entry + 1.
        DecodeCase c{"start = end + 1 holds no runs", oneSection(2, 1, 1, {{0, 0, 0, 7}}, {{1, {}}}), {}, {{{3, 5}, 7}, {{3, 6}, 7}}, 8, 9, false, 0, 0, 0, 0};
        cases.push_back(c);
    }
    {
        // Column 1 is bytes 5 to 9; marked to end at 2, it starts 3 past its end.
        DecodeCase c{"start > end + 1 is corrupt with z 0",
                     oneSection(2, 1, 1, {}, {{0, {0, 1, 5, kSecond, kClosing}}, {1, {0, 1, 6, kSecond, kClosing}}}),
                     [](BuiltVoxel &b) { fixture::pokeInt32(b.bytes, b.endTableAt(0) + 4, 2); },
                     {}, 0, 0, true, 1, 0, 0, 6 - 2};
        cases.push_back(c);
    }
    {
        // A vspan with start > end + 1 reads no data byte, so where its bytes
        // would lie plays no part: here 16 + 1000, past the 26-byte body.
        DecodeCase c{"start > end + 1 with the start past the body",
                     oneSection(2, 1, 1, {}, {{0, {0, 1, 5, kSecond, kClosing}}, {1, {0, 1, 6, kSecond, kClosing}}}),
                     [](BuiltVoxel &b) { pokeColumn(b, 1, 1000, 2); },
                     {}, 0, 0, true, 1, 0, 0, 1001 - 2};
        cases.push_back(c);
    }
    {
        // Data at 0xFFFFFFF0, start 2^31 - 1, end -(2^31 - 1): the two
        // addresses lie about 4 GiB and 2 GiB past the body, 2^32 - 1 apart.
        DecodeCase c{"start > end + 1 with the start far past the image",
                     oneSection(1, 1, 1, {}, {{0, {0, 1, 5, kSecond, kClosing}}}),
                     [](BuiltVoxel &b) {
                         fixture::pokeUint32(b.bytes, footerField(b, 0, fixture::kDataOffsetAt), 0xFFFFFFF0u);
                         pokeColumn(b, 0, 0x7FFFFFFF, -0x7FFFFFFF);
                     },
                     {}, 0, 0, true, 0, 0, 0, 0x7FFFFFFFll + 1 + 0x7FFFFFFF};
        cases.push_back(c);
    }
    {
        // The marked last byte 100 before the data, which begins 8 bytes
        // into the body: before the image itself.
        DecodeCase c{"start > end + 1 with the end before the image",
                     oneSection(1, 1, 1, {}, {{0, {0, 1, 5, kSecond, kClosing}}}),
                     [](BuiltVoxel &b) { pokeColumn(b, 0, 3, -100); },
                     {}, 0, 0, true, 0, 0, 0, 3 + 1 + 100};
        cases.push_back(c);
    }
    {
        // start = end + 1 holds no bytes wherever it points.
        DecodeCase c{"start = end + 1 far past the body paints nothing", oneSection(2, 1, 1, {{0, 0, 0, 7}}, {{1, {}}}),
                     [](BuiltVoxel &b) { pokeColumn(b, 1, 1000000, 999999); },
                     {{{3, 5}, 7}, {{3, 6}, 7}}, 8, 9, false, 0, 0, 0, 0};
        cases.push_back(c);
    }
    {
        // No vspan is visited: no table and no data byte is read, wherever
        // the offsets point. W = H = 5, and 10 x 12 for 0 x 5 x 2.
        DecodeCase c{"0 x 0 with offsets far past the body", oneSection(0, 0, 0),
                     [](BuiltVoxel &b) { pokeOffsets(b, 0, 0xFFFFFFF0u, 0x7FFFFFFF, 0xFFFFFFFFu); },
                     {}, 5, 5, false, 0, 0, 0, 0};
        cases.push_back(c);
        DecodeCase d{"0 x 5 with offsets past the body", oneSection(0, 5, 2),
                     [](BuiltVoxel &b) { pokeOffsets(b, 0, 4, 24, 44); },
                     {}, 10, 12, false, 0, 0, 0, 0};
        cases.push_back(d);
    }
    {
        // All start entries -1: the data is never read, nor the end table.
        // 3 x 2: tables of 24 bytes each, a body of 48.
        DecodeCase c{"all columns empty, data offset past the body", oneSection(3, 2, 2),
                     [](BuiltVoxel &b) { fixture::pokeUint32(b.bytes, footerField(b, 0, fixture::kDataOffsetAt), 48 + 1000); },
                     {}, 10, 12, false, 0, 0, 0, 0};
        cases.push_back(c);
        DecodeCase d{"all columns empty, data offset 0xFFFFFFF0", oneSection(3, 2, 2),
                     [](BuiltVoxel &b) { fixture::pokeUint32(b.bytes, footerField(b, 0, fixture::kDataOffsetAt), 0xFFFFFFF0u); },
                     {}, 10, 12, false, 0, 0, 0, 0};
        cases.push_back(d);
        DecodeCase e{"all columns empty, end table past the body", oneSection(3, 2, 2),
                     [](BuiltVoxel &b) { fixture::pokeUint32(b.bytes, footerField(b, 0, fixture::kEndOffsetAt), 0xFFFFFFF0u); },
                     {}, 10, 12, false, 0, 0, 0, 0};
        cases.push_back(e);
    }
    {
        // Two runs, bytes 0 to 9, marked to end at 8: the second run starts
        // at 5 <= 8, is decoded whole and stops at 10, one byte too far.
        DecodeCase c{"a run overrunning its end by one byte",
                     oneSection(1, 1, 4, {}, {{0, {0, 1, 5, kSecond, kClosing, 0, 1, 6, kSecond, kClosing}}}),
                     [](BuiltVoxel &b) { fixture::pokeInt32(b.bytes, b.endTableAt(0), 8); },
                     {}, 0, 0, true, 0, 0, 2, 11 - 8};
        cases.push_back(c);
    }
    {
        // Every start entry is -1; the end entries are then never read.
        DecodeCase c{"all columns empty", oneSection(3, 2, 2),
                     [](BuiltVoxel &b) {
                         for (int k = 0; k < 6; ++k) fixture::pokeInt32(b.bytes, b.endTableAt(0) + 4 * static_cast<std::size_t>(k), 0x7FFFFFF0);
                     },
                     {}, 10, 12, false, 0, 0, 0, 0};
        cases.push_back(c);
    }
    {
        // (0,0) and (1,1) share picture column 4; (1,1) comes later and wins
        // where they overlap, and within (1,1) z = 3 covers z = 2's upper row.
        DecodeCase c{"the voxel painted later shows",
                     oneSection(2, 2, 3, {{0, 0, 0, 10}, {0, 0, 2, 12}, {1, 1, 2, 11}, {1, 1, 3, 13}}),
                     {},
                     {{{4, 6}, 11}, {{4, 7}, 13}, {{4, 8}, 13}, {{4, 9}, 12}},
                     9, 12, false, 0, 0, 0, 0};
        cases.push_back(c);
    }
    {
        // 2 x 1 x 1: 9 rows. Column (0,0) starts at row 5, (1,0) at row 4.
        // Rows 9 and up do not exist: those halves are dropped, and z = 1000
        // (reached through empty runs) paints nothing.
        std::vector<Voxel> voxels = {{0, 0, 3, 20}, {0, 0, 1000, 21}, {1, 0, 3, 22}};
        for (int z = 4; z <= 9; ++z) voxels.push_back({1, 0, z, static_cast<std::uint8_t>(19 + z)});
        DecodeCase c{"rows above the picture are dropped", oneSection(2, 1, 1, voxels), {},
                     {{{3, 8}, 20}, {{4, 7}, 22}, {{4, 8}, 23}}, 8, 9, false, 0, 0, 0, 0};
        cases.push_back(c);
    }
    {
        // 700 empty runs (2,100 bytes) before one voxel: the column walks
        // 2,105 bytes, more than the 2,048 a column may walk beyond the body,
        // but no more than its own body of 8 + 2,105 bytes. The voxel lands
        // as in a 1 x 1 x 1 picture: column 3, rows 4 and 5.
        std::vector<std::uint8_t> column;
        for (int i = 0; i < 700; ++i) column.insert(column.end(), {0, 0, kClosing});
        column.insert(column.end(), {0, 1, 9, kSecond, kClosing});
        DecodeCase c{"a long column of empty runs walks within its body", oneSection(1, 1, 1, {}, {{0, column}}), {},
                     {{{3, 4}, 9}, {{3, 5}, 9}}, 7, 8, false, 0, 0, 0, 0};
        cases.push_back(c);
    }
    {
        // Columns (1,0) and (0,1) both overrun by one byte; y is the outer
        // loop, so (1,0) is met first.
        DecodeCase c{"the first bad column in y-then-x order is reported",
                     oneSection(2, 2, 1, {{1, 0, 0, 5}, {0, 1, 0, 6}}),
                     [](BuiltVoxel &b) {
                         for (int k : {1, 2}) {
                             std::size_t at = b.endTableAt(0) + 4 * static_cast<std::size_t>(k);
                             fixture::pokeInt32(b.bytes, at, fixture::peekInt32(b.bytes, at) - 1);
                         }
                     },
                     {}, 0, 0, true, 1, 0, 1, 3};
        cases.push_back(c);
    }
    return cases;
}

TEST(BitmapDecoding, ColumnsAndTheEndTest) {
    for (DecodeCase &c : decodeCases()) {
        SCOPED_TRACE(c.name);
        BuiltVoxel built = fixture::buildVoxel(c.model);
        if (c.poke) c.poke(built);
        BitmapRun b;
        runBitmap(b, built.bytes);
        if (c.corrupt) {
            expectCorruptionReport(b.run, c.x, c.y, c.z, c.distance);
            EXPECT_FALSE(fileExists(b.output()));
        } else {
            ASSERT_EQ(b.run.status, 0) << b.run.err;
            EXPECT_EQ(b.run.out, savedLine(1, "out.bmp"));
            EXPECT_EQ(b.run.err, "");
            EXPECT_TRUE(pictureIs(readFile(b.output()), c.model.palette, c.width, c.height, c.painted));
        }
    }
}

// Columns whose runs end just under, at and just above the top of the
// picture, drawn into a buffer with guard bytes after it: nothing may land
// beyond the picture, and the top row shows the voxel that reaches it.
TEST(BitmapDecoding, RunsNearTheTopStayInsideThePicture) {
    for (int extra : {0, 1, 2, 200}) {
        SCOPED_TRACE(extra);
        // 3 x 2 x 0: 10 x 10 pixels. Column (x, y) starts at row 7 - x - y,
        // so 3 + x + y rows lie above its start, and a voxel at height
        // 1 + x + y is the last whose upper row is the top row, 9.
        std::vector<Voxel> voxels;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                for (int z = 0; z < 2 + x + y + extra; ++z) voxels.push_back({x, y, z, static_cast<std::uint8_t>(10 + z)});
        VoxelDescription model = oneSection(3, 2, 0, voxels);
        std::vector<std::uint8_t> file = fixture::buildVoxel(model).bytes;
        VoxelDocument *document = loadVoxelDocumentFromBytes(file.data(), file.size());
        ASSERT_NE(document, nullptr);
        PicturePlan plan;
        ASSERT_EQ(planSectionPicture(document, 1, &plan), PictureResult::ok);
        ASSERT_EQ(plan.fileSize, 54u + 32u * 10u);
        constexpr std::size_t kGuard = 4096;
        std::vector<std::uint8_t> buffer(plan.fileSize + kGuard, 0xC3);
        DecodeStop stop;
        EXPECT_EQ(drawSectionPicture(plan, buffer.data(), &stop), PictureResult::ok);
        EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + static_cast<std::ptrdiff_t>(plan.fileSize), buffer.end()),
                  std::vector<std::uint8_t>(kGuard, 0xC3));
        // Columns (0,0) and (1,1) share picture column 4, (1,0) and (2,1)
        // column 5: the later column shows.
        std::map<int, int> topHeightAt;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                topHeightAt[2 + x - y + 2] = extra == 0 ? 1 + x + y : 2 + x + y;  // upper or lower half
        for (const auto &[c, height] : topHeightAt) {
            std::size_t at = 54 + 9 * 32 + 3 * static_cast<std::size_t>(c);
            EXPECT_EQ(buffer[at + 2], model.palette[3 * static_cast<std::size_t>(10 + height)]) << "column " << c;
        }
        releaseVoxelDocument(document);
    }
}

// The decoder reads the body through the plan alone. Here the body is copied
// into a block of exactly its size, so that a read past its last byte is a
// read past the block, which the sanitizer build reports (in a loaded file
// the footers follow the body, and such a read would go unseen). Columns
// whose last run begins at the body's last bytes are refused without it.
TEST(BitmapDecoding, RunsAtTheBodysEndReadNothingPastIt) {
    const std::vector<std::uint8_t> columns[] = {{0}, {0, 1}, {0, 1, 5, kSecond}, {0, 200, 5, kSecond}};
    for (const std::vector<std::uint8_t> &column : columns) {
        SCOPED_TRACE(column.size());
        std::vector<std::uint8_t> file = fixture::buildVoxel(oneSection(1, 1, 1, {}, {{0, column}})).bytes;
        VoxelDocument *document = loadVoxelDocumentFromBytes(file.data(), file.size());
        ASSERT_NE(document, nullptr);
        PicturePlan plan;
        ASSERT_EQ(planSectionPicture(document, 1, &plan), PictureResult::ok);
        ASSERT_EQ(plan.bodySize, 8 + column.size());
        std::vector<std::uint8_t> body(plan.body, plan.body + plan.bodySize);
        plan.startTable = body.data() + (plan.startTable - plan.body);
        plan.endTable = body.data() + (plan.endTable - plan.body);
        plan.body = body.data();
        std::vector<std::uint8_t> picture(plan.fileSize);
        DecodeStop stop;
        EXPECT_EQ(drawSectionPicture(plan, picture.data(), &stop), PictureResult::sectionCorrupt);
        releaseVoxelDocument(document);
    }
}

TEST(BitmapDecoding, CorruptColumnLeavesAnExistingFileAlone) {
    BuiltVoxel built = fixture::buildVoxel(workedExample());
    fixture::pokeInt32(built.bytes, built.endTableAt(0) + 4, 15);
    BitmapRun b;
    const std::vector<std::uint8_t> old = {1, 2, 3};
    writeFile(b.output(), old);
    runBitmap(b, built.bytes);
    expectCorruptionReport(b.run, 1, 0, 3, 3);
    EXPECT_EQ(readFile(b.output()), old);
}

// ---- Sections whose records or runs lie outside the file

struct RefusedCase {
    const char *name;
    VoxelDescription model;
    std::string section;
    std::function<void(BuiltVoxel &)> poke;
    // Refused while planning (the footer, the body or a table that will be
    // read), not only once a vspan is decoded: whatever the bytes outside
    // the body would decode to, the plan must not let the section through.
    bool refusedWhenPlanned = false;
};

std::vector<RefusedCase> refusedCases() {
    VoxelDescription two = workedExample();
    two.sections.push_back(workedSection());
    VoxelDescription example = workedExample();
    return {
        {"more sections than footers", two, "2",
         [](BuiltVoxel &b) { fixture::pokeInt32(b.bytes, fixture::kFooterCountAt, 1); }, true},
        {"footer beyond the end of the file", two, "2",
         [](BuiltVoxel &b) { b.bytes.erase(b.bytes.end() - 92, b.bytes.end()); }, true},
        {"body larger than the file", example, "1",
         [](BuiltVoxel &b) { fixture::pokeUint32(b.bytes, fixture::kBodySizeAt, static_cast<std::uint32_t>(b.bytes.size())); }, true},
        {"start table beyond the body", example, "1",
         [](BuiltVoxel &b) { fixture::pokeUint32(b.bytes, footerField(b, 0, fixture::kStartOffsetAt), bodySizeOf(b) - 4); }, true},
        {"end table offset at the top of the range", example, "1",
         [](BuiltVoxel &b) { fixture::pokeUint32(b.bytes, footerField(b, 0, fixture::kEndOffsetAt), 0xFFFFFFFFu); }, true},
        {"data start beyond the body", example, "1",
         [](BuiltVoxel &b) { fixture::pokeUint32(b.bytes, footerField(b, 0, fixture::kDataOffsetAt), bodySizeOf(b) + 1); }},
        // Column 0 is empty; column 1 is the first to read the end table.
        {"end table past the body, first read by a later column", oneSection(2, 1, 1, {{1, 0, 0, 5}}), "1",
         [](BuiltVoxel &b) { fixture::pokeUint32(b.bytes, footerField(b, 0, fixture::kEndOffsetAt), bodySizeOf(b) - 4); }, true},
        // Decoded (start <= end), so its bytes must lie in the body.
        {"column starting beyond the body", example, "1",
         [](BuiltVoxel &b) { fixture::pokeInt32(b.bytes, b.startTableAt(0) + 4, 100000); fixture::pokeInt32(b.bytes, b.endTableAt(0) + 4, 100004); }},
        {"column decoded through a data offset of 0xFFFFFFF0", example, "1",
         [](BuiltVoxel &b) { fixture::pokeUint32(b.bytes, footerField(b, 0, fixture::kDataOffsetAt), 0xFFFFFFF0u); }},
        {"column starting before the body", example, "1",
         [](BuiltVoxel &b) { fixture::pokeInt32(b.bytes, b.startTableAt(0), -1000); }},
        // Positions are taken in 64 bits: 16 - 2^31 is far before the body.
        {"column starting at the smallest start entry", example, "1",
         [](BuiltVoxel &b) { fixture::pokeInt32(b.bytes, b.startTableAt(0), INT32_MIN); }},
        // Data at 16, entries -20 and -18: positions -4 to -2, the last bytes
        // of the section header, 00 00 EF, which would decode as one empty run
        // that ends exactly where the column is marked to end.
        {"column with a negative end entry, decoded before the body", example, "1",
         [](BuiltVoxel &b) { fixture::pokeInt32(b.bytes, b.startTableAt(0), -20); fixture::pokeInt32(b.bytes, b.endTableAt(0), -18); }},
        {"column ending beyond the body", example, "1",
         [](BuiltVoxel &b) { fixture::pokeInt32(b.bytes, b.endTableAt(0) + 4, 100000); }},
        // The body's last byte begins a run: its count would come from the footers.
        {"run beginning at the body's last byte", oneSection(1, 1, 1, {}, {{0, {0}}}), "1", {}},
        // 200 voxel entries that the body does not hold.
        {"run whose voxels pass the body's end", oneSection(1, 1, 1, {}, {{0, {0, 200, 5, kSecond}}}), "1", {}},
        {"run whose closing byte passes the body's end", oneSection(1, 1, 1, {}, {{0, {0, 1, 5, kSecond}}}), "1", {}},
    };
}

TEST(BitmapRefused, RecordsOrRunsOutsideTheBody) {
    for (RefusedCase &c : refusedCases()) {
        SCOPED_TRACE(c.name);
        BuiltVoxel built = fixture::buildVoxel(c.model);
        if (c.poke) c.poke(built);
        ASSERT_GE(built.bytes.size(), 922u);
        expectRefusedWithoutOutput(built.bytes, c.section, sectionCorruptLine(std::stoi(c.section)));
        VoxelDocument *document = loadVoxelDocumentFromBytes(built.bytes.data(), built.bytes.size());
        ASSERT_NE(document, nullptr);
        PicturePlan plan;
        EXPECT_EQ(planSectionPicture(document, std::stoi(c.section), &plan),
                  c.refusedWhenPlanned ? PictureResult::sectionCorrupt : PictureResult::ok);
        releaseVoxelDocument(document);
    }
}

TEST(BitmapRefused, OtherSectionsOfTheFileStillRender) {
    VoxelDescription two = workedExample();
    two.sections.push_back(workedSection());
    BuiltVoxel built = fixture::buildVoxel(two);
    fixture::pokeInt32(built.bytes, fixture::kFooterCountAt, 1);
    BitmapRun b;
    runBitmap(b, built.bytes, "1");
    ASSERT_EQ(b.run.status, 0) << b.run.err;
    EXPECT_TRUE(pictureIs(readFile(b.output()), two.palette, 8, 11, kWorkedPixels));
}

// ---- Writing

TEST(BitmapWrite, FailedWritesAreErrors) {
    std::vector<std::uint8_t> file = fixture::buildVoxel(workedExample()).bytes;
    std::vector<std::string> outputs = {"missing/out.bmp", "folder"};
#ifndef _WIN32
    outputs.push_back("the full device");  // opens, but every write fails; Windows has none
#endif
    for (std::string output : outputs) {
        SCOPED_TRACE(output);
        BitmapRun b;
        ASSERT_TRUE(std::filesystem::create_directory(b.dir.file("folder")));
        std::set<std::string> entries = {"in.vxl", "folder"};
#ifndef _WIN32
        const bool device = output == "the full device";
        if (device) {
            output = testsupport::fullDevice(b.dir);
            if (output.rfind(b.dir.path(), 0) == 0) entries.insert("full");
        }
#endif
        runBitmap(b, file, "", output);
        EXPECT_EQ(b.run.status, 1);
        EXPECT_EQ(b.run.out, "");
        EXPECT_EQ(b.run.err, "Error writing output file \"" + output + "\"\n");
        EXPECT_TRUE(std::filesystem::is_directory(b.dir.file("folder")));
#ifndef _WIN32
        if (device) {
            EXPECT_TRUE(testsupport::isCharacterDevice(output, 1, 7)) << "the device was replaced";
        }
#endif
        EXPECT_EQ(testsupport::folderEntries(b.dir.path()), entries) << "no leftover file";
    }
}

// ---- The output is the input

// Every way of naming the input again: a picture over the model would
// destroy it. A file with the same bytes that is another file is no input.
struct OntoInputCase {
    const char *name;
    const char *output;  // "@" stands for the folder's absolute path
    // Makes what the output names beside in.vxl; the names it added to the folder.
    std::function<std::set<std::string>(const TempDir &)> prepare;
    bool refused;
    const char *input = "in.vxl";
};

const OntoInputCase kOntoInput[] = {
    {"the same name", "in.vxl", [](const TempDir &) { return std::set<std::string>{}; }, true},
    {"another spelling", "./in.vxl", [](const TempDir &) { return std::set<std::string>{}; }, true},
    {"through a folder and back", "folder/../in.vxl",
     [](const TempDir &dir) {
         std::filesystem::create_directory(dir.file("folder"));
         return std::set<std::string>{"folder"};
     },
     true},
    {"the absolute path", "@/in.vxl", [](const TempDir &) { return std::set<std::string>{}; }, true},
    // On Windows the name reaches the system as UTF-16, as the input's did.
    {"the same name outside ASCII", "\xE6\x97\xA5\xE6\x9C\xAC \xC3\xA9.vxl",  // 日本 é.vxl
     [](const TempDir &) { return std::set<std::string>{}; }, true, "\xE6\x97\xA5\xE6\x9C\xAC \xC3\xA9.vxl"},
    {"a hard link", "link.vxl",
     [](const TempDir &dir) {
         std::filesystem::create_hard_link(dir.file("in.vxl"), dir.file("link.vxl"));
         return std::set<std::string>{"link.vxl"};
     },
     true},
#ifndef _WIN32
    {"a symbolic link", "sym.vxl",
     [](const TempDir &dir) {
         std::filesystem::create_symlink("in.vxl", dir.file("sym.vxl"));
         return std::set<std::string>{"sym.vxl"};
     },
     true},
#endif
    {"a copy with the same bytes is replaced", "copy.vxl",
     [](const TempDir &dir) {
         std::filesystem::copy_file(dir.file("in.vxl"), dir.file("copy.vxl"));
         return std::set<std::string>{"copy.vxl"};
     },
     false},
};

void PrintTo(const OntoInputCase &c, std::ostream *os) { *os << c.name; }

class BitmapOntoItsInput : public testing::TestWithParam<OntoInputCase> {};

TEST_P(BitmapOntoItsInput, IsRefusedAndTheInputKept) {
    const OntoInputCase &c = GetParam();
    VoxelDescription model = workedExample();
    const std::vector<std::uint8_t> file = fixture::buildVoxel(model).bytes;
    TempDir dir;
    writeFile(dir.file(c.input), file);
    std::set<std::string> entries = c.prepare(dir);
    entries.insert(c.input);
    std::string output = c.output;
    if (output[0] == '@') output = dir.path() + output.substr(1);
    RunResult r = runZarnicIn(dir.path(), {"-b", c.input, output});
    EXPECT_EQ(readFile(dir.file(c.input)), file);
    EXPECT_EQ(testsupport::folderEntries(dir.path()), entries) << "nothing made beside them";
    if (c.refused) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Error writing output file \"" + output + "\": it is the input file\n");
    } else {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, savedLine(1, output));
        EXPECT_TRUE(pictureIs(readFile(dir.file(output)), model.palette, 8, 11, kWorkedPixels));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BitmapOntoItsInput, testing::ValuesIn(kOntoInput),
                         [](const auto &info) { return testName(info.param.name); });

// ---- Reading our pictures with decoders the project did not write

bool isProgram(const std::string &path) {
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    return !error && std::filesystem::is_regular_file(status) &&
           (status.permissions() & std::filesystem::perms::others_exec) != std::filesystem::perms::none;
}

std::string findOnPath(const std::string &name) {
    const char *path = std::getenv("PATH");
    std::string rest = path ? path : "";
    std::size_t from = 0;
    while (from <= rest.size()) {
        std::size_t colon = rest.find(':', from);
        std::string folder = rest.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
        if (isProgram(candidate)) return candidate;
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    return "";
}

// Pixels of a binary PPM, top row first, three bytes (red, green, blue) each.
struct Ppm {
    int width = 0, height = 0;
    std::string pixels;
};

bool parsePpm(const std::string &text, Ppm *ppm) {
    std::size_t at = 0;
    auto skipSpace = [&] {
        while (at < text.size()) {
            if (text[at] == '#') {
                while (at < text.size() && text[at] != '\n') ++at;
            } else if (std::isspace(static_cast<unsigned char>(text[at]))) {
                ++at;
            } else {
                break;
            }
        }
    };
    auto number = [&](int *value) {
        skipSpace();
        std::size_t begin = at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
        if (begin == at) return false;
        *value = std::stoi(text.substr(begin, at - begin));
        return true;
    };
    if (text.compare(0, 2, "P6") != 0) return false;
    at = 2;
    int maxValue = 0;
    if (!number(&ppm->width) || !number(&ppm->height) || !number(&maxValue) || maxValue != 255) return false;
    ++at;  // the one white-space byte before the samples
    ppm->pixels = text.substr(at);
    return ppm->pixels.size() == 3 * static_cast<std::size_t>(ppm->width) * static_cast<std::size_t>(ppm->height);
}

// Compares a decoded picture (top row first) with the expected pixels.
testing::AssertionResult decodedIs(const Ppm &ppm, const Palette768 &palette, int width, int height,
                                   const Painted &painted) {
    if (ppm.width != width || ppm.height != height)
        return testing::AssertionFailure() << "decoded " << ppm.width << "x" << ppm.height;
    for (int top = 0; top < height; ++top) {
        for (int c = 0; c < width; ++c) {
            int r = height - 1 - top;
            std::array<std::uint8_t, 3> expected = {kBackground, kBackground, kBackground};
            auto paintedAt = painted.find({c, r});
            if (paintedAt != painted.end())
                for (int i = 0; i < 3; ++i) expected[static_cast<std::size_t>(i)] = palette[3 * paintedAt->second + static_cast<std::size_t>(i)];
            for (int i = 0; i < 3; ++i) {
                auto seen = static_cast<std::uint8_t>(ppm.pixels[3 * (static_cast<std::size_t>(top) * static_cast<std::size_t>(width) + static_cast<std::size_t>(c)) + static_cast<std::size_t>(i)]);
                if (seen != expected[static_cast<std::size_t>(i)])
                    return testing::AssertionFailure() << "pixel (" << c << ", " << r << ") channel " << i << " is "
                                                       << int(seen) << ", expected " << int(expected[static_cast<std::size_t>(i)]);
            }
        }
    }
    return testing::AssertionSuccess();
}

struct DecoderPicture {
    const char *name;
    VoxelDescription model;
    int width, height;
    Painted painted;
};

std::vector<DecoderPicture> decoderPictures() {
    VoxelDescription filled = oneSection(2, 2, 1, {{0, 0, 0, 60}, {1, 0, 0, 61}, {0, 1, 0, 62}, {1, 1, 0, 63}});
    setColour(filled, 60, 250, 0, 0);
    setColour(filled, 61, 0, 250, 0);
    setColour(filled, 62, 0, 0, 250);
    setColour(filled, 63, 255, 255, 255);
    // (0,0) is column 4 from row 6, (1,0) column 5 from row 5, (0,1) column 3
    // from row 5, (1,1) column 4 from row 4 (its upper row 5 stays).
    return {
        {"example section, no fill bytes", workedExample(), 8, 11, kWorkedPixels},
        {"W=9, one fill byte a row",
         filled,
         9,
         10,
         {{{4, 6}, 60}, {{4, 7}, 60}, {{5, 5}, 61}, {{5, 6}, 61}, {{3, 5}, 62}, {{3, 6}, 62}, {{4, 4}, 63}, {{4, 5}, 63}}},
    };
}

// Each decoder turns a BMP file into binary PPM text, or says why it cannot.
struct Decoder {
    const char *name;
    std::function<std::string(std::string *program)> find;  // empty: the reason it is missing
    std::function<RunResult(const std::string &program, const std::string &bmp)> decode;
};

const Decoder kDecoders[] = {
    {"netpbm bmptopnm",
     [](std::string *program) -> std::string {
         *program = findOnPath("bmptopnm");
         return program->empty() ? "bmptopnm (Debian package netpbm) is not installed" : "";
     },
     [](const std::string &program, const std::string &bmp) { return testsupport::runProgram(program, {bmp}); }},
    {"ImageMagick convert",
     [](std::string *program) -> std::string {
         // A `convert` of another kind may come first on PATH: go by the
         // `identify` that says it is ImageMagick, and use its sibling.
         std::string identify = findOnPath("identify");
         if (identify.empty()) return "identify (Debian package imagemagick) is not installed";
         RunResult version = testsupport::runProgram(identify, {"-version"});
         if (version.status != 0 || version.out.find("ImageMagick") == std::string::npos)
             return identify + " is not ImageMagick's";
         *program = identify.substr(0, identify.rfind('/') + 1) + "convert";
         return isProgram(*program) ? "" : "no convert beside " + identify;
     },
     [](const std::string &program, const std::string &bmp) {
         std::string ppm = bmp + ".ppm";
         RunResult result = testsupport::runProgram(program, {bmp, "-depth", "8", "ppm:" + ppm});
         if (result.status == 0) result.out = readText(ppm);
         return result;
     }},
};

class BitmapDecoder : public testing::TestWithParam<int> {};

TEST_P(BitmapDecoder, ReadsOurPicturesWithTheExpectedPixels) {
    const Decoder &decoder = kDecoders[GetParam()];
    // The decoders are Linux programs of the build machine; a Windows build's
    // tests cannot look them up on its PATH. The picture's bytes are checked
    // on every host by the tests above.
#ifdef _WIN32
    GTEST_SKIP() << "the decoders are programs of the Linux build machine, not of this host";
#endif
    std::string program;
    std::string missing = decoder.find(&program);
    if (!missing.empty()) {
        if (testsupport::underCi()) FAIL() << missing;
        GTEST_SKIP() << missing;
    }
    for (const DecoderPicture &p : decoderPictures()) {
        SCOPED_TRACE(p.name);
        BitmapRun b;
        runBitmap(b, fixture::buildVoxel(p.model).bytes);
        ASSERT_EQ(b.run.status, 0) << b.run.err;
        RunResult decoded = decoder.decode(program, b.output());
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        Ppm ppm;
        ASSERT_TRUE(parsePpm(decoded.out, &ppm)) << decoded.out.substr(0, 40);
        EXPECT_TRUE(decodedIs(ppm, p.model.palette, p.width, p.height, p.painted));
    }
}

INSTANTIATE_TEST_SUITE_P(Independent, BitmapDecoder, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int> &info) {
                             return info.param == 0 ? std::string("Netpbm") : std::string("ImageMagick");
                         });

}  // namespace

namespace {

// Every one of 40 x 40 columns pointed at the same data: bytes shared by
// columns are walked once per column.
fixture::BuiltVoxel sharedColumns(const std::vector<std::uint8_t> &data, std::uint8_t sizeZ) {
    fixture::VoxelDescription model;
    fixture::SectionDescription section;
    section.sizeX = 40;
    section.sizeY = 40;
    section.sizeZ = sizeZ;
    section.rawColumns[0] = data;
    model.sections = {section};
    fixture::BuiltVoxel built = fixture::buildVoxel(model);
    for (std::size_t k = 0; k < 1600; ++k) {
        fixture::pokeInt32(built.bytes, built.startTableAt(0) + 4 * k, 0);
        fixture::pokeInt32(built.bytes, built.endTableAt(0) + 4 * k, static_cast<std::int32_t>(data.size()) - 1);
    }
    return built;
}

TEST(BitmapSharedColumns, ColumnsThatShareARealColumnArePainted) {
    // 255 runs of one voxel each: 1,275 bytes, the longest column a section
    // of 255 cells needs, shared by all 1,600 columns.
    std::vector<std::uint8_t> data;
    for (int z = 0; z < 255; ++z) data.insert(data.end(), {0, 1, 7, 0, 0});
    BitmapRun b;
    runBitmap(b, sharedColumns(data, 255).bytes);
    EXPECT_EQ(b.run.err, "");
    EXPECT_EQ(b.run.out, "Voxel section 1 saved as \"out.bmp\"\n");
    EXPECT_EQ(b.run.status, 0);
    // W = 85, H = 85 + 255 = 340, stride 256: 54 + 256 * 340 bytes.
    EXPECT_EQ(readFile(b.output()).size(), 87094u);
}

TEST(BitmapSharedColumns, ColumnsThatAllWalkTheWholeBodyAreRefused) {
    // 10,000 empty runs that every column walks: 48,000,000 bytes in all,
    // where any real section of 1,600 columns walks fewer than 3,300,000.
    std::vector<std::uint8_t> data;
    for (int i = 0; i < 10000; ++i) data.insert(data.end(), {0, 0, 0});
    BitmapRun b;
    runBitmap(b, sharedColumns(data, 1).bytes);
    EXPECT_EQ(b.run.err, "Error: voxel section 1 repeats its vspan data too often - corrupt file?\n");
    EXPECT_EQ(b.run.out, "");
    EXPECT_EQ(b.run.status, 1);
    EXPECT_FALSE(fileExists(b.output()));
}

}  // namespace
