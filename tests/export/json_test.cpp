// What zarnic-export writes of a model's names and numbers into the glTF
// JSON, and the ends of its limits: a model without sections, the vertex
// count where 16-bit indices stop, bounds that would carry a cell above the
// box to an infinite place, and the .vox colours at the ends of the palette.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "export_run.h"
#include "formats.h"
#include "glb_reader.h"
#include "process.h"
#include "voxel_builder.h"

using exporttest::ExportRun;
using exporttest::exportedGlb;
using fixture::SectionDescription;
using fixture::Voxel;
using fixture::VoxelDescription;

namespace {

SectionDescription cellAt(std::string name, Voxel voxel) {
    SectionDescription s = fixture::section(std::move(name), 1, 1, 1);
    s.voxels = {voxel};
    return s;
}

// ---- A model without sections ---------------------------------------------------

// A file whose header counts 0 sections, or -1, which is as few: its one
// section's records are still there, and are not looked at.
TEST(NoSections, TheWholeModelIsRefusedAndASectionIsOutOfRange) {
    VoxelDescription model;
    model.sections.push_back(cellAt("unseen", {0, 0, 0, 5}));
    struct Row {
        std::int32_t count;
        std::vector<std::string> args;
        const char *output, *err;
    } rows[] = {
        {0, {"in.vxl", "out.glb"}, "out.glb", "Error: the voxel model has no sections\n"},
        {-1, {"in.vxl", "out.glb"}, "out.glb", "Error: the voxel model has no sections\n"},
        {0, {"in.vxl", "out.stl"}, "out.stl", "Error: the voxel model has no sections\n"},
        {0, {"1", "in.vxl", "out.glb"}, "out.glb", "Voxel section out of range\n"},
        {0, {"in.vxl", "out.vox"}, "out.vox", "Error: the voxel model has no sections\n"},
        {0, {"1", "in.vxl", "out.vox"}, "out.vox", "Voxel section out of range\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.count) + " " + row.output);
        std::vector<std::uint8_t> file = fixture::buildVoxel(model).bytes;
        fixture::pokeInt32(file, fixture::kSectionCountAt, row.count);
        ExportRun w(file, row.args, row.output);
        EXPECT_EQ(w.run.status, 1);
        EXPECT_EQ(w.run.out, "");
        EXPECT_EQ(w.run.err, row.err);
        EXPECT_FALSE(w.wrote);
    }
}

// ---- Names ---------------------------------------------------------------------

// Each byte of a name is the character of that number: a quote and a
// backslash escaped, the controls as \u00XX, bytes from 0x80 up as the two
// bytes of UTF-8 they take, DEL as it is.
TEST(Names, EveryKindOfByteIsValidJsonText) {
    VoxelDescription model;
    model.sections.push_back(cellAt(std::string("a\"b\\c\x01\x1F\x7F\x80\xFF z", 12), {0, 0, 0, 5}));
    // All 16 bytes, no terminator: the name ends with the field, not with
    // the next section's header.
    model.sections.push_back(cellAt("ABCDEFGHIJKLMNOP", {0, 0, 0, 6}));
    model.sections.push_back(cellAt("QRSTUVWXYZ012345", {0, 0, 0, 7}));
    glbtest::Glb glb = exportedGlb(model);
    const std::string first = "\"name\":\"a\\\"b\\\\c\\u0001\\u001f\x7F\xC2\x80\xC3\xBF z\"";
    EXPECT_NE(glb.jsonText.find(first), std::string::npos) << glb.jsonText;
    EXPECT_NE(glb.jsonText.find("\"name\":\"ABCDEFGHIJKLMNOP\""), std::string::npos) << glb.jsonText;
    EXPECT_NE(glb.jsonText.find("\"name\":\"QRSTUVWXYZ012345\""), std::string::npos) << glb.jsonText;
    ASSERT_EQ(glb.json["nodes"].size(), 3u);
    EXPECT_EQ(glb.json["nodes"][0]["name"].string, "a\"b\\c\x01\x1F\x7F\xC2\x80\xC3\xBF z");
}

// ---- Numbers --------------------------------------------------------------------

// The bounds kept in a node's extras, as text: the shortest that reads back
// as the float, plain or with an exponent as is shorter, and the infinite
// ones as words with their signs.
TEST(Numbers, BoundsOfEveryLengthAndSignKeepTheirText) {
    const float inf = std::numeric_limits<float>::infinity();
    VoxelDescription model;
    SectionDescription s = cellAt("n", {0, 0, 0, 5});
    // 0.1f is 0.100000001490116119384765625; 17 digits tell it from its
    // neighbours as a double. 2^-10 is as short plain (0.0009765625) as
    // with an exponent (9.765625e-04): plain. The largest float needs the
    // exponent.
    s.minBounds = {123456.75f, 0.1f, 0.0009765625f};
    s.maxBounds = {1073741824.0f, std::numeric_limits<float>::max(), -0.5f};
    model.sections.push_back(s);
    SectionDescription t = cellAt("m", {0, 0, 0, 6});
    t.minBounds = {-inf, 7, 0};
    t.maxBounds = {inf, 8, 1};
    model.sections.push_back(t);
    auto warn = [](int n) {
        return "Warning: voxel section " + std::to_string(n) +
               " has bounds that cannot place it; it is written one unit per cell from the origin\n";
    };
    glbtest::Glb glb = exportedGlb(model, warn(1) + warn(2));
    EXPECT_NE(glb.jsonText.find("\"minBounds\":[123456.75,0.10000000149011612,0.0009765625]"), std::string::npos)
        << glb.jsonText;
    EXPECT_NE(glb.jsonText.find("\"maxBounds\":[1073741824,3.4028234663852886e+38,-0.5]"), std::string::npos)
        << glb.jsonText;
    EXPECT_NE(glb.jsonText.find("\"minBounds\":[\"-inf\",7,0],\"maxBounds\":[\"inf\",8,1]"), std::string::npos)
        << glb.jsonText;
}

// ---- Where cells lie ------------------------------------------------------------

// Bounds of 0 to 3e38 on a box one cell tall make each cell 3e38 high: the
// box fits in a float, but a cell at height 5 reaches 1.8e39, which does
// not. The bounds cannot place the section; it goes one unit per cell, the
// cell from 5 to 6 up (glTF's Y).
TEST(Placement, ACellAboveTheBoxThatWouldPassTheFloatsIsPlacedOneUnitPerCell) {
    VoxelDescription model;
    SectionDescription s = cellAt("tall", {0, 0, 5, 5});
    s.minBounds = {0, 0, 0};
    s.maxBounds = {1, 1, 3e38f};
    model.sections.push_back(s);
    glbtest::Glb glb = exportedGlb(
        model,
        "Warning: voxel section 1 has bounds that cannot place it; it is written one unit per cell from the origin\n");
    const glbtest::Json &primitive = glb.json["meshes"][0]["primitives"][0];
    const glbtest::Json &position = glb.json["accessors"][primitive["attributes"]["POSITION"].integer()];
    EXPECT_EQ(position["min"][1].value, 5);
    EXPECT_EQ(position["max"][1].value, 6);
    for (double v : glbtest::accessorValues(glb, primitive["attributes"]["POSITION"].integer()))
        ASSERT_TRUE(std::isfinite(v));
}

// ---- 16-bit indices -------------------------------------------------------------

// Cells on every second column touch nowhere: 6 faces, 24 corners each. A
// pair of cells of two colours side by side shows 10 faces, 40 corners, and
// they meet corner to corner. An L of three cells in one layer, two of one
// colour along x and one of another beside the first, shows 10 faces: its
// two-cell top and bottom each carry the corner where the third cell's top
// (or bottom) meets the second cell's side, so 46 corners. Every closed set
// of faces has an even number of corners, so 65,534 is the most that 16-bit
// indices take here: 2,727 single cells, the L and the pair. 2,729 single
// cells and the pair make 65,536 corners, one more than 16-bit indices may
// number (the largest value is left alone).
struct IndexCase {
    int singles;
    bool pair, ell;
    std::uint64_t corners, componentType;
};

TEST(Indices, SixtyFiveThousandFiveHundredAndThirtySixCornersTakeThirtyTwoBits) {
    const IndexCase cases[] = {
        {2730, false, false, 65520, 5123},
        {2727, true, true, 65534, 5123},
        {2729, true, false, 65536, 5125},
    };
    for (const IndexCase &c : cases) {
        SCOPED_TRACE(c.corners);
        VoxelDescription model;
        SectionDescription s = fixture::section("many", 255, 255, 1);
        for (int k = 0; k < c.singles; ++k) s.voxels.push_back({2 * (k % 120), 2 * (k / 120), 0, 7});
        if (c.pair) {
            s.voxels.push_back({0, 250, 0, 8});
            s.voxels.push_back({1, 250, 0, 9});
        }
        if (c.ell) {
            s.voxels.push_back({4, 250, 0, 8});
            s.voxels.push_back({5, 250, 0, 8});
            s.voxels.push_back({4, 251, 0, 9});
        }
        model.sections.push_back(s);
        glbtest::Glb glb = exportedGlb(model);
        const glbtest::Json &primitive = glb.json["meshes"][0]["primitives"][0];
        const glbtest::Json &position = glb.json["accessors"][primitive["attributes"]["POSITION"].integer()];
        const glbtest::Json &indices = glb.json["accessors"][primitive["indices"].integer()];
        EXPECT_EQ(position["count"].integer(), c.corners);
        EXPECT_EQ(indices["componentType"].integer(), c.componentType);
        const std::vector<double> values = glbtest::accessorValues(glb, primitive["indices"].integer());
        double most = 0;
        for (double v : values) most = std::max(most, v);
        EXPECT_EQ(most, static_cast<double>(c.corners - 1));
    }
}

// ---- .vox colours at the ends of the palette ------------------------------------

// A palette whose entries lie far apart: entry i is (i, 67i, 151i) mod 256,
// so two entries less than 3 apart in red are at least 67 apart in green.
Palette spreadPalette() {
    Palette p;
    for (int i = 0; i < 256; ++i)
        p.entries[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>((i * 67) & 255),
                        static_cast<std::uint8_t>((i * 151) & 255)};
    return p;
}

SectionCells usingAllBut(const std::vector<int> &unused) {
    SectionCells cells;
    for (int entry = 0; entry < 256; ++entry) {
        bool skip = false;
        for (int u : unused) skip = skip || u == entry;
        if (!skip) cells.colour.push_back(static_cast<std::uint8_t>(entry));
    }
    return cells;
}

TEST(VoxColours, AtTheEndsOfThePalette) {
    // Entry 0 alone unused: it is the one left out, and every other entry
    // keeps its number.
    {
        const VoxColours c = voxColours(spreadPalette(), usingAllBut({0}));
        EXPECT_FALSE(c.mergedAny);
        EXPECT_EQ(c.indexOf[0], 0);
        EXPECT_EQ(c.indexOf[1], 1);
        EXPECT_EQ(c.indexOf[255], 255);
    }
    // Entry 255 alone unused: every entry before it moves up by one.
    {
        const VoxColours c = voxColours(spreadPalette(), usingAllBut({255}));
        EXPECT_FALSE(c.mergedAny);
        EXPECT_EQ(c.indexOf[0], 1);
        EXPECT_EQ(c.indexOf[254], 255);
        EXPECT_EQ(c.indexOf[255], 0);
    }
    // Entries 0 and 255 unused: the last, 255, is left out; 0 becomes 1.
    {
        const VoxColours c = voxColours(spreadPalette(), usingAllBut({0, 255}));
        EXPECT_EQ(c.indexOf[0], 1);
        EXPECT_EQ(c.indexOf[1], 2);
        EXPECT_EQ(c.indexOf[254], 255);
        EXPECT_EQ(c.indexOf[255], 0);
    }
}

TEST(VoxColours, AllUsedMergeTheClosestPairFirstFound) {
    // Entries 0 and 1 the closest: 1 is written as 0, whose index is 1;
    // entries from 2 on keep their numbers.
    {
        Palette p = spreadPalette();
        p.entries[1] = {0, 0, 1};
        const VoxColours c = voxColours(p, usingAllBut({}));
        EXPECT_TRUE(c.mergedAny);
        EXPECT_EQ(c.kept, 0);
        EXPECT_EQ(c.merged, 1);
        EXPECT_EQ(c.indexOf[0], 1);
        EXPECT_EQ(c.indexOf[1], 1);
        EXPECT_EQ(c.indexOf[2], 2);
        EXPECT_EQ(c.indexOf[255], 255);
    }
    // Entries 254 and 255 the closest: 255 is written as 254, index 255.
    {
        Palette p = spreadPalette();
        p.entries[255] = p.entries[254];
        p.entries[255].red = static_cast<std::uint8_t>(p.entries[255].red + 1);
        const VoxColours c = voxColours(p, usingAllBut({}));
        EXPECT_EQ(c.kept, 254);
        EXPECT_EQ(c.merged, 255);
        EXPECT_EQ(c.indexOf[0], 1);
        EXPECT_EQ(c.indexOf[254], 255);
        EXPECT_EQ(c.indexOf[255], 255);
    }
    // The closest pair is (3, 200), 1 apart in green and 1 in blue, a
    // distance of 2. Later pairs as close, (9, 10), are not the first found;
    // pairs 2 apart in one of red (0, 1), green (5, 6) or blue (7, 8) alone
    // are farther, each a distance of 4.
    {
        Palette p = spreadPalette();
        auto near = [&](int to, int from, int red, int green, int blue) {
            p.entries[to] = {static_cast<std::uint8_t>(p.entries[from].red ^ red),
                             static_cast<std::uint8_t>(p.entries[from].green ^ green),
                             static_cast<std::uint8_t>(p.entries[from].blue ^ blue)};
        };
        near(200, 3, 0, 1, 1);
        near(10, 9, 0, 1, 1);
        near(1, 0, 2, 0, 0);
        near(6, 5, 0, 2, 0);
        near(8, 7, 0, 0, 2);
        const VoxColours c = voxColours(p, usingAllBut({}));
        EXPECT_EQ(c.kept, 3);
        EXPECT_EQ(c.merged, 200);
        EXPECT_EQ(c.indexOf[200], 4);
        EXPECT_EQ(c.indexOf[199], 200);
        EXPECT_EQ(c.indexOf[201], 201);
    }
}

}  // namespace
