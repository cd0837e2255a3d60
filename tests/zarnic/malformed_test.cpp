// Hostile files, run through the program as a user would: counts, offsets,
// table entries, runs and names that disagree with the bytes around them.
// Where the file's behaviour is defined the exact result is expected. Every
// other case must be refused: a message on standard error, exit status 1, no
// output file created, and an output that already exists left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "zarnic_run.h"

namespace {

// The file every case starts from, laid out by hand (file offsets):
//   0 header, 34 palette, 802 headers of "alpha" and "beta",
//   858 body of 46 bytes, 904 footer of alpha, 996 footer of beta; 1088 bytes.
// Body: alpha's start table (0, 7) at 0, end table (6, 16) at 8, data at 16:
//   column 0 = 0 2 5 . 7 . ., column 1 = 0 1 9 . .  1 1 4 . .  (17 bytes);
// beta's start table (0) at 33, end table (4) at 37, data 0 1 3 . . at 41.
VoxelDescription base() {
    SectionDescription alpha = fixture::section("alpha", 2, 1, 3);
    alpha.voxels = {{0, 0, 0, 5}, {0, 0, 1, 7}, {1, 0, 0, 9}, {1, 0, 2, 4}};
    SectionDescription beta;
    beta.name = "beta";
    beta.voxels = {{0, 0, 0, 3}};
    VoxelDescription model;
    model.sections = {alpha, beta};
    return model;
}

constexpr std::size_t kBodyAt = 858;
constexpr std::size_t kBodySize = 46;
constexpr std::size_t kFooterAt[] = {904, 996};
constexpr std::size_t kBetaStartTable = 33, kBetaEndTable = 37;

std::string summary(const std::string &sections, const std::string &bodySize) {
    return "Voxel comprises of " + sections + " section(s), total voxel data " + bodySize + " bytes\n";
}

// Both sections keep the builder's bounds and identity transform.
const std::string &kBoundsAndOffset = kDefaultBoundsReport;

std::string alphaBlock(const std::string &name = "alpha") {
    return "Section 0 \"" + name + "\"\n\tsize    : 2x1x3 voxels\n\tvspans  : 2, of which 2 contain data\n" +
           kBoundsAndOffset;
}

std::string betaBlock(const std::string &vspans = "1, of which 1") {
    return "Section 1 \"beta\"\n\tsize    : 1x1x1 voxels\n\tvspans  : " + vspans + " contain data\n" +
           kBoundsAndOffset;
}

const std::string kFullReport = summary("2", "46") + alphaBlock() + betaBlock();

std::string sectionCorrupt(int section) {
    return "Error: voxel section " + std::to_string(section) + " lies outside the file - corrupt file?\n";
}
const std::string kRecordsCorrupt = "Error: voxel records lie outside the file - corrupt file?\n";
const std::string kSaveRefused = "Error writing voxel file \"out.vxl\"\n";
const std::string kTooLarge = "Error: joined voxel would be too large\n";
const std::string kBitmapRange = "Voxel section out of range\n";
const std::string kExtractRange = "\tVoxel section out of range\n";

// ---- Spoiling the inputs

struct Inputs {
    BuiltVoxel first;   // in.vxl
    BuiltVoxel second;  // in2.vxl, the join's second input
};

using Spoil = std::function<void(Inputs &)>;

Spoil firstAt(std::size_t at, std::uint32_t value) {
    return [=](Inputs &in) { fixture::pokeUint32(in.first.bytes, at, value); };
}

Spoil secondAt(std::size_t at, std::uint32_t value) {
    return [=](Inputs &in) { fixture::pokeUint32(in.second.bytes, at, value); };
}

Spoil all(std::vector<Spoil> spoils) {
    return [=](Inputs &in) {
        for (const Spoil &spoil : spoils) spoil(in);
    };
}

// The first input's section `index` footer field, or a body byte.
std::size_t footerField(int index, std::size_t field) { return kFooterAt[index] + field; }
std::size_t bodyByte(std::size_t offset) { return kBodyAt + offset; }

// Alpha's name filled to all sixteen bytes, with no zero byte to end it.
Spoil fullName() {
    return [](Inputs &in) {
        const std::string name = "sixteen_chars_ab";
        for (std::size_t i = 0; i < name.size(); ++i) in.first.bytes[802 + i] = static_cast<std::uint8_t>(name[i]);
    };
}

// A file of one 1 x 1 x 2 section whose only column is exactly these bytes,
// the last of its body.
Spoil oneColumn(Bytes column) {
    return [=](Inputs &in) {
        SectionDescription section;
        section.name = "run";
        section.sizeZ = 2;
        section.rawColumns[0] = column;
        VoxelDescription model;
        model.sections = {section};
        in.first = buildVoxel(model);
    };
}

// ---- Expected output files

void putUint32(Bytes &bytes, std::size_t at, std::uint32_t value) { fixture::pokeUint32(bytes, at, value); }

// The header and palette of `file` with new counts.
Bytes headerWith(const Bytes &file, std::uint32_t sections, std::uint32_t footers, std::uint32_t bodySize) {
    Bytes out = slice(file, 0, 802);
    putUint32(out, fixture::kSectionCountAt, sections);
    putUint32(out, fixture::kFooterCountAt, footers);
    putUint32(out, fixture::kBodySizeAt, bodySize);
    return out;
}

// A picture file as the bitmap command stores it: 54 header bytes, then rows
// of blue-green-red pixels from the bottom up, each filled to a multiple of
// 4 bytes; every byte not painted is the background 24.
struct Paint {
    unsigned column, row;
    std::uint8_t colour;  // palette index, painted in list order
};

Bytes picture(unsigned sizeX, unsigned sizeY, unsigned sizeZ, const std::vector<Paint> &paints) {
    const unsigned width = sizeX + sizeY + 5, height = width + sizeZ;
    const unsigned stride = (3 * width + 3) / 4 * 4;
    const std::uint32_t size = 54 + stride * height;
    Bytes out(size, 24);
    std::fill(out.begin(), out.begin() + 54, 0);
    out[0] = 'B';
    out[1] = 'M';
    putUint32(out, 2, size);
    putUint32(out, 10, 54);
    putUint32(out, 14, 40);
    putUint32(out, 18, width);
    putUint32(out, 22, height);
    out[26] = 1;   // planes
    out[28] = 24;  // bits per pixel
    const auto palette = VoxelDescription::defaultPalette();
    for (const Paint &p : paints) {
        std::size_t at = 54 + std::size_t{p.row} * stride + 3 * std::size_t{p.column};
        out[at] = palette[3 * p.colour + 2];
        out[at + 1] = palette[3 * p.colour + 1];
        out[at + 2] = palette[3 * p.colour];
    }
    return out;
}

// ---- The table

struct MalformedCase {
    const char *name;
    std::vector<std::string> args;  // in.vxl and in2.vxl are the inputs; a third name is the output
    Spoil spoil;
    std::string out;
    std::string err;
    int status;
    // The file a defined success writes, from the spoiled inputs; empty for a refusal.
    std::function<Bytes(const Inputs &)> written = {};
};

void PrintTo(const MalformedCase &c, std::ostream *os) { *os << c.name; }

const std::vector<std::string> kReport = {"-i", "in.vxl"};
const std::vector<std::string> kBitmap1 = {"-b", "1", "in.vxl", "out.bmp"};
const std::vector<std::string> kBitmap2 = {"-b", "2", "in.vxl", "out.bmp"};
const std::vector<std::string> kExtract1 = {"-e", "1", "in.vxl", "out.vxl"};
const std::vector<std::string> kExtract2 = {"-e", "2", "in.vxl", "out.vxl"};
const std::vector<std::string> kResize = {"-r", "2", "in.vxl", "out.vxl"};
const std::vector<std::string> kJoin = {"-j", "in.vxl", "in2.vxl", "out.vxl"};

constexpr std::size_t kSections = fixture::kSectionCountAt, kFooters = fixture::kFooterCountAt,
                      kBody = fixture::kBodySizeAt;
constexpr std::uint32_t kMinusOne = 0xFFFFFFFFu, kLargestCount = 0x7FFFFFFF;

// Beta's picture: W = 7, H = 8, rows of 24 bytes. Its voxel (0, 0, 0) lands
// in column 1 + 0 - 0 + 2 = 3 and rows 1 + 1 + 0 + 2 = 4 and 5.
Bytes betaPicture(const Inputs &) { return picture(1, 1, 1, {{3, 4, 3}, {3, 5, 3}}); }

// Section 2 extracted: its header renumbered 0, body bytes 33 to 45, its
// footer's offsets rebased from 33, 37, 41 to 0, 4, 8; bodySize 8 + 4 + 1.
Bytes betaExtracted(const Inputs &in) {
    const Bytes &file = in.first.bytes;
    Bytes out = headerWith(file, 1, 1, 13);
    Bytes header = slice(file, 830, 28);
    putUint32(header, 16, 0);
    append(out, header);
    append(out, slice(file, kBodyAt + 33, 13));
    Bytes footer = slice(file, kFooterAt[1], 92);
    putUint32(footer, fixture::kStartOffsetAt, 0);
    putUint32(footer, fixture::kEndOffsetAt, 4);
    putUint32(footer, fixture::kDataOffsetAt, 8);
    append(out, footer);
    return out;
}

// Section 1 extracted: its header, body bytes 0 to 32 (alpha's region ends
// with column 1's last byte, end entry 16 after data offset 16), its footer.
Bytes alphaExtracted(const Inputs &in) {
    const Bytes &file = in.first.bytes;
    Bytes out = headerWith(file, 1, 1, 33);
    append(out, slice(file, 802, 28));
    append(out, slice(file, kBodyAt, 33));
    append(out, slice(file, kFooterAt[0], 92));
    return out;
}

// The first input with every bound doubled: (-2, -2, 0) to (2, 2, 4).
Bytes boundsDoubled(const Inputs &in) {
    Bytes out = in.first.bytes;
    for (std::size_t footer : kFooterAt) {
        const float min[3] = {-2, -2, 0}, max[3] = {2, 2, 4};
        for (std::size_t axis = 0; axis < 3; ++axis) {
            fixture::pokeFloat(out, footer + fixture::kMinBoundsAt + 4 * axis, min[axis]);
            fixture::pokeFloat(out, footer + fixture::kMaxBoundsAt + 4 * axis, max[axis]);
        }
    }
    return out;
}

// The first input joined with the second, both laid out as base() but for
// the second's beta, whose start offset is 0xFFFFFFF0: counts 4, 4 and 92;
// the second's sections numbered 2 and 3; its footers' offsets moved on by
// 46 in 32 bits, alpha's 0, 8, 16 to 46, 54, 62 and beta's 0xFFFFFFF0, 37,
// 41 to 30 (0x1_0000_001E cut to 32 bits), 83, 87.
Bytes joinedWithBetaNearTheTop(const Inputs &in) {
    const Bytes &a = in.first.bytes, &b = in.second.bytes;
    Bytes out = headerWith(a, 4, 4, 92);
    append(out, slice(a, 802, 56));
    Bytes headers = slice(b, 802, 56);
    putUint32(headers, 16, 2);
    putUint32(headers, 28 + 16, 3);
    append(out, headers);
    append(out, slice(a, kBodyAt, kBodySize));
    append(out, slice(b, kBodyAt, kBodySize));
    append(out, slice(a, kFooterAt[0], 184));
    Bytes footers = slice(b, kFooterAt[0], 184);
    const std::uint32_t moved[2][3] = {{46, 54, 62}, {30, 83, 87}};
    const std::size_t fields[3] = {fixture::kStartOffsetAt, fixture::kEndOffsetAt, fixture::kDataOffsetAt};
    for (std::size_t footer = 0; footer < 2; ++footer)
        for (std::size_t field = 0; field < 3; ++field) putUint32(footers, 92 * footer + fields[field], moved[footer][field]);
    append(out, footers);
    return out;
}

const std::vector<MalformedCase> kCases = {
    // sectionCount
    {"bitmap: no sections", kBitmap1, firstAt(kSections, 0), "", kBitmapRange, 1},
    {"bitmap: a negative section count", kBitmap1, firstAt(kSections, kMinusOne), "", kBitmapRange, 1},
    {"bitmap: a huge section count", kBitmap1, firstAt(kSections, kLargestCount), "", sectionCorrupt(1), 1},
    {"extract: a negative section count", kExtract1, firstAt(kSections, kMinusOne), "", kExtractRange, 1},
    {"extract: a huge section count", kExtract1, firstAt(kSections, kLargestCount), "", sectionCorrupt(1), 1},
    {"resize: no sections cannot be saved", kResize, firstAt(kSections, 0), "", kSaveRefused, 1},
    {"resize: a negative section count cannot be saved", kResize, firstAt(kSections, kMinusOne), "", kSaveRefused, 1},
    {"resize: a huge section count", kResize, firstAt(kSections, kLargestCount), "", kRecordsCorrupt, 1},
    {"join: a huge second section count", kJoin, secondAt(kSections, 0x7FFFFFF0), "", kRecordsCorrupt, 1},

    // footerCount
    {"report: no footers", kReport, firstAt(kFooters, 0), summary("2", "46"), sectionCorrupt(1), 1},
    {"report: a negative footer count", kReport, firstAt(kFooters, kMinusOne), summary("2", "46"),
     sectionCorrupt(1), 1},
    {"bitmap: no footers", kBitmap1, firstAt(kFooters, 0), "", sectionCorrupt(1), 1},
    {"bitmap: a negative footer count", kBitmap1, firstAt(kFooters, kMinusOne), "", sectionCorrupt(1), 1},
    {"bitmap: a huge footer count changes nothing the picture reads", kBitmap2, firstAt(kFooters, kLargestCount),
     "Voxel section 2 saved as \"out.bmp\"\n", "", 0, betaPicture},
    {"extract: no footers", kExtract1, firstAt(kFooters, 0), "", sectionCorrupt(1), 1},
    {"extract: a negative footer count", kExtract1, firstAt(kFooters, kMinusOne), "", sectionCorrupt(1), 1},
    {"extract: a huge footer count saves one footer", kExtract2, firstAt(kFooters, kLargestCount),
     "Saved section 2 as a new voxel file \"out.vxl\"\n", "", 0, betaExtracted},

    // bodySize, read unsigned: 0, 2^31 (negative if it were signed) and 2^32 - 1
    {"report: an empty body", kReport, firstAt(kBody, 0), summary("2", "0"), sectionCorrupt(1), 1},
    {"report: a body size of 2^31", kReport, firstAt(kBody, 0x80000000u), summary("2", "2147483648"),
     sectionCorrupt(1), 1},
    // The footers then start at the body: footer 1 is read from body byte 0
    // on, and its sizes (bytes 88 to 90) come from bytes 42 to 44 of alpha's
    // footer, within transform value 6 (0.0f) and value 7 (0.0f). A section
    // of 0 x 0 x 0 reads nothing of the body: a 5 x 5 background.
    {"bitmap: an empty body gives a 0 x 0 section that reads nothing", kBitmap1, firstAt(kBody, 0),
     "Voxel section 1 saved as \"out.bmp\"\n", "", 0, [](const Inputs &) { return picture(0, 0, 0, {}); }},
    {"bitmap: a body size of 2^31", kBitmap1, firstAt(kBody, 0x80000000u), "", sectionCorrupt(1), 1},
    {"bitmap: the largest body size", kBitmap1, firstAt(kBody, kMinusOne), "", sectionCorrupt(1), 1},
    {"extract: an empty body", kExtract1, firstAt(kBody, 0), "", sectionCorrupt(1), 1},
    {"extract: a body size of 2^31", kExtract1, firstAt(kBody, 0x80000000u), "", sectionCorrupt(1), 1},
    {"extract: the largest body size", kExtract1, firstAt(kBody, kMinusOne), "", sectionCorrupt(1), 1},
    {"resize: an empty body cannot be saved", kResize, firstAt(kBody, 0), "", kSaveRefused, 1},
    {"resize: a body size of 2^31", kResize, firstAt(kBody, 0x80000000u), "", kRecordsCorrupt, 1},
    {"resize: the largest body size", kResize, firstAt(kBody, kMinusOne), "", kRecordsCorrupt, 1},
    {"join: a second body size of 2^31", kJoin, secondAt(kBody, 0x80000000u), "", kRecordsCorrupt, 1},

    // Join sums, on each side of the largest value the header can hold
    {"join: section counts whose sum overflows", kJoin, all({firstAt(kSections, 0x40000000), secondAt(kSections, 0x40000000)}),
     "", kTooLarge, 1},
    {"join: section counts whose sum is the largest count", kJoin, firstAt(kSections, kLargestCount - 2), "",
     kRecordsCorrupt, 1},
    {"join: footer counts whose sum overflows", kJoin, firstAt(kFooters, kLargestCount - 1), "", kTooLarge, 1},
    {"join: footer counts whose sum is the largest count", kJoin, firstAt(kFooters, kLargestCount - 2), "",
     kRecordsCorrupt, 1},
    {"join: body sizes whose sum overflows", kJoin, firstAt(kBody, kMinusOne - kBodySize + 1), "", kTooLarge, 1},
    {"join: body sizes whose sum is the largest size", kJoin, firstAt(kBody, kMinusOne - kBodySize), "",
     kRecordsCorrupt, 1},
    {"join: offsets that pass 2^32 when moved wrap as stored", kJoin,
     secondAt(footerField(1, fixture::kStartOffsetAt), 0xFFFFFFF0u), "Joined voxel saved as file \"out.vxl\"\n", "",
     0, joinedWithBetaNearTheTop},

    // Footer offsets past the body (46 bytes)
    {"report: a start table past the body", kReport,
     all({firstAt(footerField(0, fixture::kStartOffsetAt), 47), firstAt(footerField(0, fixture::kEndOffsetAt), 55)}),
     summary("2", "46"), sectionCorrupt(1), 1},
    {"report: a start-table walk that ends at the body's last whole entry", kReport,
     firstAt(footerField(1, fixture::kEndOffsetAt), 45),
     // Entries at 33, 37 and 41: beta's start entry 0, its end entry 4, and
     // data bytes 0 1 3 a5; none is -1.
     summary("2", "46") + alphaBlock() + betaBlock("3, of which 3"), "", 0},
    {"report: a start-table walk one byte past the body", kReport, firstAt(footerField(1, fixture::kEndOffsetAt), 46),
     summary("2", "46") + alphaBlock(), sectionCorrupt(2), 1},
    {"report: a data offset past the body changes nothing the report reads", kReport,
     firstAt(footerField(1, fixture::kDataOffsetAt), 0xFFFFFFF0u), kFullReport, "", 0},
    {"bitmap: a start table one byte past the body", kBitmap2, firstAt(footerField(1, fixture::kStartOffsetAt), 43),
     "", sectionCorrupt(2), 1},
    {"bitmap: an end table one byte past the body", kBitmap2, firstAt(footerField(1, fixture::kEndOffsetAt), 43), "",
     sectionCorrupt(2), 1},
    {"extract: a region that starts past the body", kExtract2,
     all({firstAt(footerField(1, fixture::kStartOffsetAt), 47), firstAt(footerField(1, fixture::kEndOffsetAt), 51),
          firstAt(footerField(1, fixture::kDataOffsetAt), 55)}),
     "", sectionCorrupt(2), 1},
    {"extract: a start offset past the end offset", kExtract2, firstAt(footerField(1, fixture::kStartOffsetAt), 47),
     "", sectionCorrupt(2), 1},
    {"extract: a data offset past the body", kExtract2, firstAt(footerField(1, fixture::kDataOffsetAt), 47), "",
     sectionCorrupt(2), 1},
    {"resize: offsets past the body are carried unchanged", kResize,
     all({firstAt(footerField(1, fixture::kStartOffsetAt), 47), firstAt(footerField(1, fixture::kEndOffsetAt), 51),
          firstAt(footerField(1, fixture::kDataOffsetAt), 55)}),
     "Resized voxel saved as file \"out.vxl\"\n", "", 0, boundsDoubled},

    // Start and end entries beyond beta's 5 data bytes
    {"bitmap: a start entry one past the end entry paints nothing", kBitmap2, firstAt(bodyByte(kBetaStartTable), 5),
     "Voxel section 2 saved as \"out.bmp\"\n", "", 0, [](const Inputs &) { return picture(1, 1, 1, {}); }},
    {"bitmap: a start entry far past the data", kBitmap2,
     all({firstAt(bodyByte(kBetaStartTable), 1000), firstAt(bodyByte(kBetaEndTable), 1004)}), "", sectionCorrupt(2),
     1},
    {"bitmap: an end entry one past the data", kBitmap2, firstAt(bodyByte(kBetaEndTable), 5), "", sectionCorrupt(2),
     1},
    {"extract: an end entry far past the data", kExtract2,
     firstAt(bodyByte(kBetaEndTable), 0x7FFFFFFF), "", sectionCorrupt(2), 1},

    // Runs at the end of the body: tables of 8 bytes, then the column
    {"bitmap: a run that ends at the body's last byte", kBitmap1, oneColumn({0, 2, 1, 0xA5, 2, 0xA5, 0x5C}),
     "Voxel section 1 saved as \"out.bmp\"\n", "", 0,
     // Voxels at z = 0 and 1 in column 3, rows 4 and 5, then 5 and 6.
     [](const Inputs &) { return picture(1, 1, 2, {{3, 4, 1}, {3, 5, 1}, {3, 5, 2}, {3, 6, 2}}); }},

    // Names that fill their sixteen bytes
    {"extract: a name without a zero byte is carried", kExtract1, fullName(),
     "Saved section 1 as a new voxel file \"out.vxl\"\n", "", 0, alphaExtracted},
};

// The expected pictures come from picture(); the worked example of the
// picture format pins its arithmetic with literal bytes: a 2 x 1 x 3 section
// gives W = 8, H = 11, rows of 24 bytes and a file of 318 bytes, and pixel
// (3, 5) lies at bytes 183 to 185. Palette entry 5 of the builder's palette
// is red 5, green 250, blue 35.
TEST(MalformedFilePictures, FollowTheWorkedExample) {
    const Bytes p = picture(2, 1, 3, {{3, 5, 5}});
    ASSERT_EQ(p.size(), 318u);
    const Bytes header = {0x42, 0x4D, 0x3E, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00, 0x28,
                          0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x01, 0x00, 0x18, 0x00};
    EXPECT_EQ(slice(p, 0, 30), header);
    EXPECT_EQ(slice(p, 30, 24), Bytes(24, 0));
    EXPECT_EQ(slice(p, 182, 5), (Bytes{24, 35, 250, 5, 24}));
    EXPECT_EQ(std::count(p.begin() + 54, p.end(), 24), 318 - 54 - 3);
}

class MalformedFile : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedFile, GivesItsDefinedResultOrIsRefused) {
    const MalformedCase &c = GetParam();
    Inputs in{buildVoxel(base()), buildVoxel(base())};
    c.spoil(in);
    TempDir dir;
    testsupport::writeFile(dir.file("in.vxl"), in.first.bytes);
    testsupport::writeFile(dir.file("in2.vxl"), in.second.bytes);

    testsupport::RunResult r = runZarnicIn(dir.path(), c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    if (c.args.size() < 4) return;  // the report writes no file

    if (c.written) {
        EXPECT_EQ(testsupport::readFile(dir.file(c.args.back())), c.written(in));
        return;
    }
    // Refused: the output neither appears nor, when it was there, changes,
    // and nothing else (no temporary file) is left beside the inputs.
    expectRefusalKeepsOutput({{"in.vxl", in.first.bytes}, {"in2.vxl", in.second.bytes}}, c.args, c.err);
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedFile, testing::ValuesIn(kCases),
                         [](const auto &info) { return testName(info.param.name); });

}  // namespace
