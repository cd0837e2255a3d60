// The C interface, called as a user's program calls it: models built in
// code, every answer derived by hand from what the builder was asked for.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "helpers.h"
#include "hva_builder.h"
#include "process.h"
#include "voxel_builder.h"
#include "zarnic.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds small voxel and HVA files in memory, passes them to the zarnic C functions and compares
// the answers with values worked out from the same descriptions. Opened holds a model for the
// length of a test, while cellsOf and written turn the callback walk and the returned buffer into
// vectors that compare with one equality. Two tables drive parameterised tests: one matches the
// library's bytes against files the command-line programs write in a temporary folder, the other
// damages a built file before opening it and expects a code with its message. everythingOf gathers
// a model's whole output for the thread and silence tests at the end.
std::string testName(const char *description) {
    std::string name;
    // The cast matters because isalnum is undefined for a negative char. GoogleTest accepts
    // letters and digits in a case name, so anything else becomes an underscore.
    for (const char *p = description; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// The builder's second byte of every voxel entry it encodes itself.
constexpr unsigned char kBuilderSecondByte = 0xA5;

// Section 0 "hull", 2 x 1 x 3: column (0, 0) holds colours 5 and 6 at
// heights 0 and 1, column (1, 0) colour 7 at height 2. Section 1, whose name
// fills all 16 bytes, is 1 x 2 x 1: column (0, 1), given as raw bytes, holds
// one voxel of colour 9 with the second byte 0x42 (skip 0, count 1, the
// entry, the closing byte).
fixture::VoxelDescription twoSections() {
    fixture::VoxelDescription model;
    fixture::SectionDescription hull = fixture::section("hull", 2, 1, 3);
    hull.voxels = {{0, 0, 0, 5}, {0, 0, 1, 6}, {1, 0, 2, 7}};
    // The bounds span 2, 1 and 3 units, the same as the size in voxels, so one voxel measures one
    // unit along each axis.
    hull.minBounds = {-1, -0.5f, 0};
    hull.maxBounds = {1, 0.5f, 3};
    // Three rows of four values; the last of each row is the move, so 10, 20 and 30 sit at indices
    // 3, 7 and 11, where the test reads them back.
    hull.transform = {1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30};
    fixture::SectionDescription turret = fixture::section("turret-and-guns!", 1, 2, 1);
    // The closing byte 0x5C does not repeat the count of 1, and the tests still expect this
    // section to be read without an error.
    turret.rawColumns[1] = {0, 1, 9, 0x42, 0x5C};
    model.sections = {hull, turret};
    return model;
}

// Ties a model to a scope. The tests check code themselves, since a refused open still constructs
// the object and the destructor then passes on whatever pointer was left. Several tests hand in a
// temporary vector that is gone once the constructor returns, so the model may not depend on the
// caller's bytes afterwards. Do not copy an Opened: both copies would close the same model.
struct Opened {
    zarnic_model *model = nullptr;
    int code = -1;
    explicit Opened(const Bytes &bytes) { code = zarnic_open(bytes.data(), bytes.size(), &model); }
    ~Opened() { zarnic_close(model); }
};

// A comparable copy of what the callback receives. opaque holds the second byte of the voxel entry
// unchanged, such as 0xA5 or 0x42, and not a 0 or 1 flag.
struct Cell {
    int x, y, z, colour, opaque;
    bool operator==(const Cell &) const = default;
};

// Every cell of a section, or the code that refused it.
int cellsOf(const zarnic_model *model, int index, std::vector<Cell> *cells) {
    // The lambda captures nothing, so that it converts to a plain C function pointer; the vector
    // travels through context instead. Returning 0 keeps the walk going.
    auto keep = [](void *context, const zarnic_cell *cell) {
        static_cast<std::vector<Cell> *>(context)->push_back({cell->x, cell->y, cell->z, cell->colour, cell->opaque});
        return 0;
    };
    return zarnic_cells(model, index, keep, cells);
}

// Returns the file as a vector and the result code through the pointer, so a caller can check both
// after a refusal.
Bytes written(const zarnic_model *model, int index, const char *format, int *code) {
    // Zeroed first, so that a refusal that leaves the buffer alone gives an empty range below
    // instead of stray pointers.
    zarnic_buffer buffer{};
    *code = zarnic_write(model, index, format, &buffer);
    // The copy has to come before the free, which releases these bytes and must also reset the
    // pointer to null.
    Bytes bytes(buffer.bytes, buffer.bytes + buffer.size);
    zarnic_buffer_free(&buffer);
    EXPECT_EQ(buffer.bytes, nullptr);
    return bytes;
}

TEST(Library, ReadsTheSectionsOfAModel) {
    Opened opened(fixture::buildVoxel(twoSections()).bytes);
    ASSERT_EQ(opened.code, ZARNIC_OK);
    EXPECT_EQ(zarnic_section_count(opened.model), 2);

    zarnic_section_info info;
    ASSERT_EQ(zarnic_section(opened.model, 0, &info), ZARNIC_OK);
    EXPECT_STREQ(info.name, "hull");
    EXPECT_EQ(std::vector<int>(info.size, info.size + 3), (std::vector<int>{2, 1, 3}));
    EXPECT_EQ(std::vector<float>(info.min, info.min + 3), (std::vector<float>{-1, -0.5f, 0}));
    EXPECT_EQ(std::vector<float>(info.max, info.max + 3), (std::vector<float>{1, 0.5f, 3}));
    EXPECT_EQ(info.transform[3], 10);
    EXPECT_EQ(info.transform[7], 20);
    EXPECT_EQ(info.transform[11], 30);
    ASSERT_EQ(zarnic_section(opened.model, 1, &info), ZARNIC_OK);
    EXPECT_STREQ(info.name, "turret-and-guns!");  // all 16 bytes, and the terminator added
    EXPECT_EQ(std::vector<int>(info.size, info.size + 3), (std::vector<int>{1, 2, 1}));

    std::vector<Cell> cells;
    ASSERT_EQ(cellsOf(opened.model, 0, &cells), ZARNIC_OK);
    // The expected order is part of the check: column (0, 0) from the bottom up, then column (1,
    // 0).
    const std::vector<Cell> hull = {{0, 0, 0, 5, kBuilderSecondByte},
                                    {0, 0, 1, 6, kBuilderSecondByte},
                                    {1, 0, 2, 7, kBuilderSecondByte}};
    EXPECT_EQ(cells, hull);
    cells.clear();
    ASSERT_EQ(cellsOf(opened.model, 1, &cells), ZARNIC_OK);
    EXPECT_EQ(cells, (std::vector<Cell>{{0, 1, 0, 9, 0x42}}));

    const unsigned char *palette = zarnic_palette(opened.model);
    const auto expected = fixture::VoxelDescription::defaultPalette();
    EXPECT_EQ(std::memcmp(palette, expected.data(), 768), 0);
}

// Stopping early counts as success: the visitor's 1 is not passed on as an error code. The hull
// has three cells, so a walk that ignored the answer would leave seen at 3.
TEST(Library, AVisitThatAnswersNonZeroStopsTheWalk) {
    Opened opened(fixture::buildVoxel(twoSections()).bytes);
    int seen = 0;
    auto firstOnly = [](void *context, const zarnic_cell *) {
        ++*static_cast<int *>(context);
        return 1;
    };
    EXPECT_EQ(zarnic_cells(opened.model, 0, firstOnly, &seen), ZARNIC_OK);
    EXPECT_EQ(seen, 1);
}

// The picture is the one zarnic -b draws: 2 + 1 + 5 = 8 pixels wide, 8 + 3
// rows high, rows of 24 bytes: 54 + 24 * 11 = 318 bytes.
TEST(Library, WritesTheBitmapThatZarnicDraws) {
    const Bytes file = fixture::buildVoxel(twoSections()).bytes;
    Opened opened(file);
    int code = -1;
    const Bytes picture = written(opened.model, 0, "bmp", &code);
    ASSERT_EQ(code, ZARNIC_OK);
    ASSERT_EQ(picture.size(), 318u);
    EXPECT_EQ(picture[0], 'B');
    // A BMP header holds the length of the whole file at offset 2, right after its two letters.
    EXPECT_EQ(fixture::peekUint32(picture, 2), 318u);

    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("in.vxl"), file);
    testsupport::RunOptions options;
    options.workDir = dir.path();
    // The program counts sections from 1, so its section 1 is the library's index 0. The file
    // names are relative to workDir.
    const testsupport::RunResult run = testsupport::runProgram(ZARNIC_PATH, {"-b", "1", "in.vxl", "out.bmp"}, options);
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(testsupport::readFile(dir.file("out.bmp")), picture);
}

// zarnic_write gives the bytes each program writes for the same command.
struct SameFile {
    // Counted from 0, with -1 for the whole model. The programs count from 1 and take a missing
    // number as the whole model, so index 1 pairs with "2" and -1 with no number.
    int index;
    const char *format;
    const char *program;
    std::vector<std::string> args;  // the output is out.FORMAT
};

// There is no bitmap row for -1, because the library refuses to draw the whole model; kRefusals
// covers that.
const SameFile kSameFiles[] = {
    {1, "bmp", ZARNIC_PATH, {"-b", "2", "in.vxl"}},
    {-1, "glb", ZARNIC_EXPORT_PATH, {"in.vxl"}},
    {0, "glb", ZARNIC_EXPORT_PATH, {"1", "in.vxl"}},
    {1, "glb", ZARNIC_EXPORT_PATH, {"2", "in.vxl"}},
    {0, "vox", ZARNIC_EXPORT_PATH, {"1", "in.vxl"}},
    {1, "vox", ZARNIC_EXPORT_PATH, {"2", "in.vxl"}},
    {-1, "vox", ZARNIC_EXPORT_PATH, {"in.vxl"}},
    {-1, "stl", ZARNIC_EXPORT_PATH, {"in.vxl"}},
    {0, "stl", ZARNIC_EXPORT_PATH, {"1", "in.vxl"}},
    {-1, "ply", ZARNIC_EXPORT_PATH, {"in.vxl"}},
    {1, "ply", ZARNIC_EXPORT_PATH, {"2", "in.vxl"}},
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe a failing case,
// instead of dumping the struct's bytes.
void PrintTo(const SameFile &c, std::ostream *out) { *out << c.format << " of " << c.index; }

class WritesAsTheProgram : public testing::TestWithParam<SameFile> {};

TEST_P(WritesAsTheProgram, ByteForByte) {
    const SameFile &c = GetParam();
    const Bytes file = fixture::buildVoxel(twoSections()).bytes;
    Opened opened(file);
    int code = -1;
    const Bytes bytes = written(opened.model, c.index, c.format, &code);
    ASSERT_EQ(code, ZARNIC_OK);

    testsupport::TempDir dir;
    testsupport::writeFile(dir.file("in.vxl"), file);
    testsupport::RunOptions options;
    options.workDir = dir.path();
    std::vector<std::string> args = c.args;
    // The exporter gets no format option, so the extension of this last argument is the only thing
    // that tells its glb, vox, stl and ply runs apart.
    args.push_back(std::string("out.") + c.format);
    const testsupport::RunResult run = testsupport::runProgram(c.program, args, options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(testsupport::readFile(dir.file(args.back())), bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, WritesAsTheProgram, testing::ValuesIn(kSameFiles));

// The files' own framing, worked out from the model: a .vox file is its
// 8-byte head, the MAIN chunk's 12, SIZE's 24, XYZI's 12 + 4 + 4 per cell and
// RGBA's 12 + 1024; a glTF file states its own length after "glTF" and 2.
TEST(Library, FilesAreFramedAsTheirFormatsSay) {
    Opened opened(fixture::buildVoxel(twoSections()).bytes);
    int code = -1;
    const Bytes vox = written(opened.model, 0, "vox", &code);
    ASSERT_EQ(code, ZARNIC_OK);
    // With three cells this comes to 8 + 12 + 24 + 12 + 4 + 12 + 12 + 1024 = 1108 bytes.
    EXPECT_EQ(vox.size(), 8u + 12 + 24 + 12 + 4 + 4 * 3 + 12 + 1024);
    EXPECT_EQ(std::string(vox.begin(), vox.begin() + 4), "VOX ");
    const Bytes glb = written(opened.model, -1, "glb", &code);
    ASSERT_EQ(code, ZARNIC_OK);
    // Guards the reads below, which reach to the end of the 12-byte header: magic, version and
    // length.
    ASSERT_GE(glb.size(), 12u);
    EXPECT_EQ(std::string(glb.begin(), glb.begin() + 4), "glTF");
    EXPECT_EQ(fixture::peekUint32(glb, 4), 2u);
    EXPECT_EQ(fixture::peekUint32(glb, 8), glb.size());
}

// Each refusal: the code, its reason, and an empty buffer.
struct Refusal {
    // Also becomes the test's name through testName, so two descriptions must still differ once
    // their punctuation and spaces are underscores.
    const char *name;
    // Changes the built bytes in place, after building and before opening.
    void (*spoil)(fixture::BuiltVoxel &built);
    int index;
    const char *format;  // null: the cells are asked for
    int code;
    const char *message;
};

// Leaves the file whole, for cases where the request itself is at fault.
void keep(fixture::BuiltVoxel &) {}
// One footer for two sections: section 1 has none in the file.
void oneFooter(fixture::BuiltVoxel &b) { fixture::pokeInt32(b.bytes, fixture::kFooterCountAt, 1); }
// Section 1's start table moved past the end of the body.
void startTableOutside(fixture::BuiltVoxel &b) {
    fixture::pokeUint32(b.bytes, b.footerAt(1) + fixture::kStartOffsetAt, 0x10000);
}
// Column 1 of section 1 marked to end two bytes before it starts: nothing is
// decoded, and the column does not end where it is marked to.
void endBeforeStart(fixture::BuiltVoxel &b) { fixture::pokeInt32(b.bytes, b.endTableAt(1) + 4, -2); }

// The damage is confined to section 1, so that the test can go on to read section 0. An index of
// -1 is out of range for cells and bitmaps but accepted for glb and vox, which is why those rows
// get as far as the damaged column and report the stream error.
const Refusal kRefusals[] = {
    {"a section beyond the count", keep, 2, nullptr, ZARNIC_ERROR_OUT_OF_RANGE, "Voxel section out of range"},
    {"a negative section", keep, -1, nullptr, ZARNIC_ERROR_OUT_OF_RANGE, "Voxel section out of range"},
    {"the whole model as a bitmap", keep, -1, "bmp", ZARNIC_ERROR_OUT_OF_RANGE, "Voxel section out of range"},
    {"an unknown format", keep, 0, "png", ZARNIC_ERROR_UNKNOWN_FORMAT, "The format must be bmp, glb, vox, stl or ply"},
    {"a section without its footer", oneFooter, 1, nullptr, ZARNIC_ERROR_SECTION_CORRUPT,
     "Voxel section lies outside the file - corrupt file?"},
    {"a table outside the body", startTableOutside, 1, "bmp", ZARNIC_ERROR_SECTION_CORRUPT,
     "Voxel section lies outside the file - corrupt file?"},
    {"a column that ends before it starts", endBeforeStart, 1, nullptr, ZARNIC_ERROR_STREAM_CORRUPT,
     "Error decoding voxel stream - corrupt file?"},
    {"a column that ends before it starts, drawn", endBeforeStart, 1, "bmp", ZARNIC_ERROR_STREAM_CORRUPT,
     "Error decoding voxel stream - corrupt file?"},
    {"the whole model with such a column", endBeforeStart, -1, "glb", ZARNIC_ERROR_STREAM_CORRUPT,
     "Error decoding voxel stream - corrupt file?"},
    {"the whole model's .vox scene with such a column", endBeforeStart, -1, "vox", ZARNIC_ERROR_STREAM_CORRUPT,
     "Error decoding voxel stream - corrupt file?"},
    {"a .vox section without its footer", oneFooter, 1, "vox", ZARNIC_ERROR_SECTION_CORRUPT,
     "Voxel section lies outside the file - corrupt file?"},
};

void PrintTo(const Refusal &c, std::ostream *out) { *out << c.name; }

class Refused : public testing::TestWithParam<Refusal> {};

// Take "a column that ends before it starts": the file opens, asking for the cells of section 1
// gives the stream error and no cells, and section 0 then still yields its three.
TEST_P(Refused, WithItsCodeAndReason) {
    const Refusal &c = GetParam();
    fixture::BuiltVoxel built = fixture::buildVoxel(twoSections());
    c.spoil(built);
    Opened opened(built.bytes);
    // Opening succeeds even for the damaged files; the fault comes to light when the section is
    // asked for.
    ASSERT_EQ(opened.code, ZARNIC_OK);
    int code = -1;
    if (c.format) {
        EXPECT_EQ(written(opened.model, c.index, c.format, &code), Bytes{});
    } else {
        std::vector<Cell> cells;
        code = cellsOf(opened.model, c.index, &cells);
        EXPECT_EQ(cells, std::vector<Cell>{});  // checked whole before the first cell
    }
    EXPECT_EQ(code, c.code);
    EXPECT_STREQ(zarnic_message(code), c.message);
    // The section before it is whole all the same.
    std::vector<Cell> cells;
    EXPECT_EQ(cellsOf(opened.model, 0, &cells), ZARNIC_OK);
    EXPECT_EQ(cells.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Refused, testing::ValuesIn(kRefusals),
                         [](const auto &info) { return testName(info.param.name); });

TEST(Library, RefusesWhatIsNoVoxelFile) {
    Bytes bytes = fixture::buildVoxel(twoSections()).bytes;
    // Starts as a non-null pointer that is no model, so the null check below proves that a refused
    // open resets it.
    zarnic_model *model = reinterpret_cast<zarnic_model *>(&bytes);
    EXPECT_EQ(zarnic_open(bytes.data(), 900, &model), ZARNIC_ERROR_NOT_VOXEL);
    EXPECT_EQ(model, nullptr);
    EXPECT_STREQ(zarnic_message(ZARNIC_ERROR_NOT_VOXEL), "File is not a voxel animation");
    // The full length is given again, so the changed first byte alone causes this refusal.
    bytes[0] = 'v';
    EXPECT_EQ(zarnic_open(bytes.data(), bytes.size(), &model), ZARNIC_ERROR_NOT_VOXEL);
    EXPECT_EQ(zarnic_open(nullptr, 0, &model), ZARNIC_ERROR_INVALID_ARGUMENT);
}

// Two sections over two frames; frame f of section s is the identity moved
// by (10 f + s) along x.
hvafixture::HvaDescription twoFrames() {
    hvafixture::HvaDescription hva;
    hva.filePath = "walk.hva";
    // The second name fills its 16 bytes and leaves no room for a terminator in the file.
    hva.names = {"body", "sixteen-bytes-xx"};
    for (int f = 0; f < 2; ++f) {
        std::vector<hvafixture::Matrix> frame;
        for (int s = 0; s < 2; ++s) {
            hvafixture::Matrix m = hvafixture::kIdentity;
            // Index 3 ends the first row, the move along x. Frame 1 of section 0 gets 10 and frame
            // 0 of section 1 gets 1, so swapped indices would show.
            m[3] = static_cast<float>(10 * f + s);
            frame.push_back(m);
        }
        hva.frames.push_back(frame);
    }
    return hva;
}

TEST(LibraryHva, ReadsCountsNamesAndMatrices) {
    const Bytes bytes = hvafixture::buildHva(twoFrames());
    // A 24-byte header, two 16-byte names and four matrices of twelve 4-byte floats: 24 + 32 + 192
    // = 248.
    ASSERT_EQ(bytes.size(), 24u + 2 * 16 + 4 * 48);
    zarnic_hva *hva = nullptr;
    ASSERT_EQ(zarnic_hva_open(bytes.data(), bytes.size(), &hva), ZARNIC_OK);
    EXPECT_EQ(zarnic_hva_frame_count(hva), 2u);
    EXPECT_EQ(zarnic_hva_section_count(hva), 2);
    // Sixteen characters and the terminator that the library adds.
    char text[17];
    zarnic_hva_path(hva, text);
    EXPECT_STREQ(text, "walk.hva");
    ASSERT_EQ(zarnic_hva_section_name(hva, 1, text), ZARNIC_OK);
    EXPECT_STREQ(text, "sixteen-bytes-xx");
    EXPECT_EQ(zarnic_hva_section_name(hva, 2, text), ZARNIC_ERROR_OUT_OF_RANGE);
    float matrix[12];
    // The frame comes before the section in the arguments; the other way round, this would read a
    // move of 1 instead of 10.
    ASSERT_EQ(zarnic_hva_matrix(hva, 1, 0, matrix), ZARNIC_OK);
    EXPECT_EQ(std::vector<float>(matrix, matrix + 12), (std::vector<float>{1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, 0}));
    ASSERT_EQ(zarnic_hva_matrix(hva, 0, 1, matrix), ZARNIC_OK);
    EXPECT_EQ(matrix[3], 1);
    EXPECT_EQ(zarnic_hva_matrix(hva, 2, 0, matrix), ZARNIC_ERROR_OUT_OF_RANGE);
    EXPECT_EQ(zarnic_hva_matrix(hva, 0, -1, matrix), ZARNIC_ERROR_OUT_OF_RANGE);
    zarnic_hva_close(hva);
}

TEST(LibraryHva, RefusesASizeThatDisagreesWithTheCounts) {
    Bytes bytes = hvafixture::buildHva(twoFrames());
    zarnic_hva *hva = nullptr;
    // One byte short of the header, so the file is refused as no HVA at all before its counts can
    // matter.
    EXPECT_EQ(zarnic_hva_open(bytes.data(), 23, &hva), ZARNIC_ERROR_NOT_HVA);
    EXPECT_STREQ(zarnic_message(ZARNIC_ERROR_NOT_HVA), "File is not HVA format");
    // The header is now complete, but its counts call for 248 bytes and 249 are given, which has a
    // code of its own.
    bytes.push_back(0);
    EXPECT_EQ(zarnic_hva_open(bytes.data(), bytes.size(), &hva), ZARNIC_ERROR_HVA_SIZE_MISMATCH);
    EXPECT_STREQ(zarnic_message(ZARNIC_ERROR_HVA_SIZE_MISMATCH), "HVA size mismatch");
    EXPECT_EQ(hva, nullptr);
}

// Everything one model gives: each section's cells and files.
std::vector<Bytes> everythingOf(const Bytes &file) {
    std::vector<Bytes> results;
    Opened opened(file);
    // Starts at -1 to include the whole model, for which the cells and the bitmap are refused. Two
    // sections give three rounds of six results, 18 in all.
    for (int index = -1; index < zarnic_section_count(opened.model); ++index) {
        std::vector<Cell> cells;
        Bytes listed;
        // The code is stored with the data, so a changed refusal shows up as a difference too.
        listed.push_back(static_cast<std::uint8_t>(cellsOf(opened.model, index, &cells)));
        for (const Cell &c : cells)
            listed.insert(listed.end(), {std::uint8_t(c.x), std::uint8_t(c.y), std::uint8_t(c.z), std::uint8_t(c.colour)});
        results.push_back(listed);
        for (const char *format : {"bmp", "glb", "vox", "stl", "ply"}) {
            int code = -1;
            results.push_back(written(opened.model, index, format, &code));
            // Must follow as a separate statement, once written has set code. It also keeps two
            // empty results with different codes apart.
            results.back().push_back(static_cast<std::uint8_t>(code));
        }
    }
    return results;
}

// Each thread opens its own models and fills its own vector, sized beforehand, while the input
// bytes are only read, so the test needs no lock. State shared inside the library could mix the
// two models' results; twenty rounds each give the threads more chance to overlap. The expected
// results are made before either thread starts, and the comparison waits for both joins.
TEST(Library, TwoThreadsOnTwoModelsGiveWhatOneGives) {
    const Bytes first = fixture::buildVoxel(twoSections()).bytes;
    const Bytes second = fixture::buildVoxel(fixture::sampleModel()).bytes;
    const std::vector<Bytes> firstAlone = everythingOf(first), secondAlone = everythingOf(second);
    std::vector<std::vector<Bytes>> fromFirst(20), fromSecond(20);
    std::thread a([&] {
        for (auto &r : fromFirst) r = everythingOf(first);
    });
    std::thread b([&] {
        for (auto &r : fromSecond) r = everythingOf(second);
    });
    a.join();
    b.join();
    for (const auto &r : fromFirst) EXPECT_EQ(r, firstAlone);
    for (const auto &r : fromSecond) EXPECT_EQ(r, secondAlone);
}

// Whatever it is given, good or spoiled, the library writes nothing on
// either stream.
TEST(Library, PrintsNothing) {
    // The damaged files are prepared before capturing starts, which keeps the builders' work on
    // them out of the captured part.
    fixture::BuiltVoxel spoiled = fixture::buildVoxel(twoSections());
    endBeforeStart(spoiled);
    fixture::BuiltVoxel outside = fixture::buildVoxel(twoSections());
    startTableOutside(outside);
    Bytes hva = hvafixture::buildHva(twoFrames());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    everythingOf(fixture::buildVoxel(twoSections()).bytes);
    everythingOf(spoiled.bytes);
    everythingOf(outside.bytes);
    zarnic_model *model = nullptr;
    // Far too short to be opened. The codes here and below are ignored, since other tests check
    // them and only the output matters.
    zarnic_open(spoiled.bytes.data(), 100, &model);
    zarnic_hva *animation = nullptr;
    // One byte less than the counts call for, to take the size mismatch path.
    zarnic_hva_open(hva.data(), hva.size() - 1, &animation);
    // Both captures end before the first expectation, because a failure message printed during a
    // capture would be swallowed by it.
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
}

}  // namespace
