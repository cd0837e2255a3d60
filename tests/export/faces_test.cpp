// The exporter's cells and merged faces on models small enough to count
// their faces and rectangles by hand: short columns of every height, alone
// and inside a block; runs that continue each other, leave gaps or follow
// another column's; columns that share one set of runs; and the budgets of
// cells and faces at their edges.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "cells.h"
#include "face_cover.h"
#include "formats.h"
#include "voxel_builder.h"

using fixture::SectionDescription;
using fixture::Voxel;
using fixture::VoxelDescription;

namespace {

struct Decoded {
    VoxelDocument *document = nullptr;
    ~Decoded() { releaseVoxelDocument(document); }
};

// A section of the given size with these voxels, or these raw columns.
SectionDescription sectionOf(std::uint8_t sizeX, std::uint8_t sizeY, std::uint8_t sizeZ, std::vector<Voxel> voxels,
                             std::map<int, std::vector<std::uint8_t>> raw = {}) {
    SectionDescription s = fixture::section("cells", sizeX, sizeY, sizeZ);
    s.voxels = std::move(voxels);
    s.rawColumns = std::move(raw);
    return s;
}

// Column `column`'s tables pointed at column `source`'s runs.
struct SharedColumn {
    int column, source;
};

std::vector<std::uint8_t> fileOf(const std::vector<SectionDescription> &sections,
                                 const std::vector<SharedColumn> &shared = {}) {
    VoxelDescription model;
    model.sections = sections;
    fixture::BuiltVoxel built = fixture::buildVoxel(model);
    for (const SharedColumn &s : shared) {
        for (std::size_t table : {built.startTableAt(0), built.endTableAt(0)})
            fixture::pokeUint32(built.bytes, table + 4 * static_cast<std::size_t>(s.column),
                                fixture::peekUint32(built.bytes, table + 4 * static_cast<std::size_t>(s.source)));
    }
    return built.bytes;
}

using CellMap = std::map<std::tuple<int, int, int>, int>;

CellMap cellsOf(const SectionCells &cells) {
    CellMap found;
    for (unsigned y = 0; y < cells.sizeY; ++y)
        for (unsigned x = 0; x < cells.sizeX; ++x) {
            const std::size_t column = std::size_t{y} * cells.sizeX + x;
            for (std::uint32_t r = cells.columnRuns[column]; r < cells.columnRuns[column + 1]; ++r)
                for (std::uint32_t at = cells.runs[r].first; at < cells.runs[r + 1].first; ++at)
                    found[{static_cast<int>(x), static_cast<int>(y), static_cast<int>(cells.runs[r].z + (at - cells.runs[r].first))}] =
                        cells.colour[at];
        }
    return found;
}

struct FaceCase {
    std::string name;
    std::vector<std::uint8_t> file;
    CellMap cells;  // what the section holds
    std::uint64_t faces, rects;
};

void PrintTo(const FaceCase &c, std::ostream *os) { *os << c.name; }

CellMap mapOf(const std::vector<Voxel> &voxels) {
    CellMap m;
    for (const Voxel &v : voxels) m[{v.x, v.y, v.z}] = v.colour;
    return m;
}

FaceCase plainCase(std::string name, std::uint8_t sizeX, std::uint8_t sizeY, std::uint8_t sizeZ,
                   const std::vector<Voxel> &voxels, std::uint64_t faces, std::uint64_t rects) {
    return {std::move(name), fileOf({sectionOf(sizeX, sizeY, sizeZ, voxels)}), mapOf(voxels), faces, rects};
}

std::vector<FaceCase> faceCases() {
    std::vector<FaceCase> cases;
    for (int h = 1; h <= 10; ++h) {
        const std::string height = std::to_string(h);
        std::vector<Voxel> column, striped, block, centred;
        for (int z = 0; z < h; ++z) {
            column.push_back({0, 0, z, 5});
            striped.push_back({0, 0, z, static_cast<std::uint8_t>(z % 2 ? 6 : 5)});
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 3; ++x) {
                    block.push_back({x, y, z, 5});
                    centred.push_back({x, y, z, static_cast<std::uint8_t>(x == 1 && y == 1 ? 6 : 5)});
                }
        }
        // Four sides of h faces and the two ends; one colour merges each
        // side whole, alternating colours merge nothing.
        cases.push_back(plainCase("a column of " + height, 1, 1, 10, column, 4 * h + 2, 6));
        cases.push_back(plainCase("a column of " + height + " in two colours", 1, 1, 10, striped, 4 * h + 2, 4 * h + 2));
        // 3 x 3 columns of h: 9 faces at each end, 3h on each side. The
        // middle column's cells between its ends have no open face at all.
        cases.push_back(plainCase("a block of 3 x 3 columns of " + height, 3, 3, 10, block, 18 + 12 * h, 6));
        // The middle column in another colour: each end is its one face and
        // the ring round it, a row of 3, two of 2 cells and one cell: 5
        // rectangles; each side one.
        cases.push_back(plainCase("a block of " + height + " with its middle column in another colour", 3, 3, 10,
                                  centred, 18 + 12 * h, 14));
    }
    // Column runs as the file gives them: skip, count, count entries of
    // colour and normal, count again.
    cases.push_back({"two runs that continue each other are one stretch",
                     fileOf({sectionOf(1, 1, 2, {}, {{0, {0, 1, 5, 0, 1, 0, 1, 5, 0, 1}}})}),
                     mapOf({{0, 0, 0, 5}, {0, 0, 1, 5}}), 10, 6});
    cases.push_back({"three runs of one cell each, one stretch",
                     fileOf({sectionOf(1, 1, 3, {}, {{0, {0, 1, 5, 0, 1, 0, 1, 6, 0, 1, 0, 1, 5, 0, 1}}})}),
                     mapOf({{0, 0, 0, 5}, {0, 0, 1, 6}, {0, 0, 2, 5}}), 14, 14});
    cases.push_back({"two runs with one empty cell between",
                     fileOf({sectionOf(1, 1, 3, {}, {{0, {0, 1, 5, 0, 1, 1, 1, 5, 0, 1}}})}),
                     mapOf({{0, 0, 0, 5}, {0, 0, 2, 5}}), 12, 12});
    cases.push_back({"an empty run before a run of two",
                     fileOf({sectionOf(1, 1, 3, {}, {{0, {1, 0, 0, 0, 2, 5, 0, 5, 0, 2}}})}),
                     mapOf({{0, 0, 1, 5}, {0, 0, 2, 5}}), 10, 6});
    // Two single cells on a diagonal step: the second column's run starts
    // where the first column's ends, and is its own. Nothing touches, and
    // no two faces share a plane side by side: 12 faces, 12 rectangles.
    cases.push_back(plainCase("a step up to the next column", 2, 1, 2, {{0, 0, 0, 5}, {1, 0, 1, 5}}, 12, 12));
    cases.push_back(plainCase("a step up to the next row", 1, 2, 2, {{0, 0, 0, 5}, {0, 1, 1, 5}}, 12, 12));
    // Columns z 0-3 and z 2-5 side by side: each shows 8 faces on the y
    // sides, 4 on its outer x side, 2 on its inner one, 2 ends: 32. Each
    // direction has one rectangle per column: 12.
    {
        std::vector<Voxel> v;
        for (int z = 0; z < 4; ++z) v.push_back({0, 0, z, 5});
        for (int z = 2; z < 6; ++z) v.push_back({1, 0, z, 5});
        cases.push_back(plainCase("neighbouring columns that overlap", 2, 1, 6, v, 32, 12));
    }
    // Column z 0-5 beside one of z 0-1 and z 4-5: 22 + 8 + 8 = 38 faces. The
    // y sides: the long column's and each short stretch's, 3 each; -x the
    // long one's; +x the long one's middle and the two short ones; the
    // ends: the tops at z = 6 merge, the bottoms at 0 merge, each leaving
    // the short stretches' inner ends: 3 + 3 + 1 + 3 + 2 + 2 = 14.
    {
        std::vector<Voxel> v;
        for (int z = 0; z < 6; ++z) v.push_back({0, 0, z, 5});
        for (int z : {0, 1, 4, 5}) v.push_back({1, 0, z, 5});
        cases.push_back(plainCase("a column beside two stretches", 2, 1, 6, v, 38, 14));
    }
    // Column 1 given column 0's runs: a 2 x 1 x 3 bar of 22 faces, 6
    // rectangles; the same three columns of an L.
    cases.push_back({"two columns that share their runs",
                     fileOf({sectionOf(2, 1, 3, {{0, 0, 0, 5}, {0, 0, 1, 5}, {0, 0, 2, 5}})}, {{1, 0}}),
                     mapOf({{0, 0, 0, 5}, {0, 0, 1, 5}, {0, 0, 2, 5}, {1, 0, 0, 5}, {1, 0, 1, 5}, {1, 0, 2, 5}}), 22, 6});
    cases.push_back({"an L of three columns that share their runs",
                     fileOf({sectionOf(2, 2, 1, {{0, 0, 0, 5}})}, {{1, 0}, {2, 0}}),
                     mapOf({{0, 0, 0, 5}, {1, 0, 0, 5}, {0, 1, 0, 5}}), 14, 10});
    return cases;
}

class Faces : public testing::TestWithParam<FaceCase> {};

TEST_P(Faces, AreTheOpenFacesCoveredOnceEach) {
    const FaceCase &c = GetParam();
    Decoded d;
    d.document = loadVoxelDocumentFromBytes(c.file.data(), c.file.size());
    ASSERT_NE(d.document, nullptr);
    SectionCells cells;
    WalkBudget left;
    ASSERT_EQ(readSectionCells(d.document, 1, &cells, &left), 0);
    EXPECT_EQ(cellsOf(cells), c.cells);
    EXPECT_EQ(left.cells, kMostCells - c.cells.size());
    EXPECT_EQ(countSectionFaces(cells), c.faces);
    std::vector<FaceRect> rects;
    std::uint64_t facesLeft = kMostFaceRects;
    ASSERT_TRUE(mergeSectionFaces(cells, &rects, &facesLeft));
    EXPECT_EQ(rects.size(), c.rects);
    EXPECT_EQ(facesLeft, kMostFaceRects - c.faces);
    EXPECT_EQ(facecover::problem(cells, rects), "");
}

std::string rowName(const std::string &name) {
    std::string out;
    for (char ch : name) out += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return out;
}

INSTANTIATE_TEST_SUITE_P(Cases, Faces, testing::ValuesIn(faceCases()),
                         [](const auto &info) { return rowName(info.param.name); });

// ---- Budgets across sections -------------------------------------------------

// Two sections of one cell each: 6 faces each. The faces one export may hold
// are shared by its sections: 12 fit both, 11 refuse the second whole.
TEST(FaceBudget, IsSharedBySectionsSideBySide) {
    const std::vector<std::uint8_t> file = fileOf({sectionOf(1, 1, 1, {{0, 0, 0, 5}}), sectionOf(1, 1, 1, {{0, 0, 0, 6}})});
    Decoded d;
    d.document = loadVoxelDocumentFromBytes(file.data(), file.size());
    ASSERT_NE(d.document, nullptr);
    for (std::uint64_t budget : {12, 11}) {
        SCOPED_TRACE(budget);
        WalkBudget left;
        std::uint64_t facesLeft = budget;
        std::vector<FaceRect> rects;
        SectionCells cells;
        ASSERT_EQ(readSectionCells(d.document, 1, &cells, &left), 0);
        ASSERT_TRUE(mergeSectionFaces(cells, &rects, &facesLeft));
        EXPECT_EQ(facesLeft, budget - 6);
        ASSERT_EQ(readSectionCells(d.document, 2, &cells, &left), 0);
        EXPECT_EQ(mergeSectionFaces(cells, &rects, &facesLeft), budget == 12);
        EXPECT_EQ(rects.size(), budget == 12 ? 12u : 6u);
        EXPECT_EQ(facesLeft, budget == 12 ? 0u : 5u);
        for (std::size_t r = 6; r < rects.size(); ++r) EXPECT_EQ(rects[r].colour, 6);
    }
}

// A model of many sections side by side: each section's rectangles go after
// those before it, and the list makes room for them by at least doubling.
// Made room for each section exactly, the list would be copied whole once a
// section, and a model of tens of thousands of small sections would take
// minutes. 4,096 sections of one cell: 24,576 rectangles, at most 13 lists
// (6, 12, ... 24,576), and each section's six in its own colour.
TEST(FaceRoom, SectionsSideBySideEachTakeTheirPlaceAndTheListGrowsByDoubling) {
    const std::vector<std::uint8_t> file =
        fileOf({sectionOf(1, 1, 1, {{0, 0, 0, 5}}), sectionOf(1, 1, 1, {{0, 0, 0, 6}})});
    Decoded d;
    d.document = loadVoxelDocumentFromBytes(file.data(), file.size());
    ASSERT_NE(d.document, nullptr);
    SectionCells cells[2];
    WalkBudget left;
    ASSERT_EQ(readSectionCells(d.document, 1, &cells[0], &left), 0);
    ASSERT_EQ(readSectionCells(d.document, 2, &cells[1], &left), 0);
    std::vector<FaceRect> rects;
    std::uint64_t facesLeft = kMostFaceRects;
    const FaceRect *before = nullptr;
    int lists = 0;
    for (int section = 0; section < 4096; ++section) {
        ASSERT_TRUE(mergeSectionFaces(cells[section % 2], &rects, &facesLeft));
        ASSERT_EQ(rects.size(), 6u * (section + 1));
        if (rects.data() != before) ++lists;
        before = rects.data();
    }
    EXPECT_LE(lists, 13);
    for (std::size_t r = 0; r < rects.size(); ++r) {
        ASSERT_EQ(rects[r].colour, (r / 6) % 2 == 0 ? 5 : 6) << r;
        ASSERT_EQ(rects[r].x1 - rects[r].x0 + rects[r].y1 - rects[r].y0 + rects[r].z1 - rects[r].z0, 3u) << r;
    }
}

// Each budget at its edge, on a section of 2 x 1 columns whose first holds
// cells at heights 0 and 2: 2 columns and 2 runs are 4 steps, 2 cells, 2
// stretches. A budget of exactly that is enough; one less of any refuses
// the section and names that budget, as does a budget smaller than the
// columns alone.
struct BudgetCase {
    const char *name;
    WalkBudget budget;
    BudgetPassed passed;
};

TEST(Budgets, EachIsEnoughExactlyAndRefusesOneLess) {
    const BudgetCase cases[] = {
        {"exactly enough", {4, 2, 2}, BudgetPassed::none},
        {"a step less", {3, 2, 2}, BudgetPassed::steps},
        {"fewer steps than columns", {1, 2, 2}, BudgetPassed::steps},
        {"no steps", {0, 2, 2}, BudgetPassed::steps},
        {"a cell less", {4, 1, 2}, BudgetPassed::cells},
        {"a stretch less", {4, 2, 1}, BudgetPassed::stretches},
    };
    const std::vector<std::uint8_t> file = fileOf({sectionOf(2, 1, 3, {{0, 0, 0, 5}, {0, 0, 2, 6}})});
    Decoded d;
    d.document = loadVoxelDocumentFromBytes(file.data(), file.size());
    ASSERT_NE(d.document, nullptr);
    for (const BudgetCase &c : cases) {
        SCOPED_TRACE(c.name);
        WalkBudget left = c.budget;
        SectionCells cells;
        CellsRefusal why;
        EXPECT_EQ(readSectionCells(d.document, 1, &cells, &left, &why), c.passed == BudgetPassed::none ? 0 : 1);
        EXPECT_EQ(why.walk, WalkResult::ok);
        EXPECT_EQ(why.passed, c.passed);
        if (c.passed == BudgetPassed::none) {
            EXPECT_EQ(left.steps, 0u);
            EXPECT_EQ(left.cells, 0u);
            EXPECT_EQ(left.stretches, 0u);
            EXPECT_EQ(cells.colour.size(), 2u);
            EXPECT_EQ(cells.runs.size(), 3u);  // two stretches and the end
        }
    }
}

// 255 x 255 columns sharing one column of 255 cells hold exactly the most
// cells an export takes, 255^3; a second section of one more cell passes it.
TEST(CellBudget, SharedColumnsFillItExactlyAndOneMoreIsRefused) {
    std::vector<Voxel> column;
    for (int z = 0; z < 255; ++z) column.push_back({0, 0, z, 5});
    std::vector<SharedColumn> shared;
    for (int k = 1; k < 255 * 255; ++k) shared.push_back({k, 0});
    const std::vector<std::uint8_t> file =
        fileOf({sectionOf(255, 255, 255, column), sectionOf(1, 1, 1, {{0, 0, 0, 6}})}, shared);
    Decoded d;
    d.document = loadVoxelDocumentFromBytes(file.data(), file.size());
    ASSERT_NE(d.document, nullptr);
    WalkBudget left;
    SectionCells cells;
    ASSERT_EQ(readSectionCells(d.document, 1, &cells, &left), 0);
    EXPECT_EQ(cells.colour.size(), kMostCells);
    EXPECT_EQ(left.cells, 0u);
    // A full box: 6 x 255 x 255 faces, 6 rectangles.
    std::vector<FaceRect> rects;
    std::uint64_t facesLeft = kMostFaceRects;
    ASSERT_TRUE(mergeSectionFaces(cells, &rects, &facesLeft));
    EXPECT_EQ(rects.size(), 6u);
    EXPECT_EQ(kMostFaceRects - facesLeft, 6u * 255 * 255);
    // The walk prints nothing and says which budget it would pass; the
    // program's report of that names the budget.
    ExportReport report;
    testing::internal::CaptureStderr();
    const int refused = readSectionCells(d.document, 2, &cells, &left, &report.cells);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(report.cells.walk, WalkResult::ok);
    EXPECT_EQ(report.cells.passed, BudgetPassed::cells);
    report.stop = ExportStop::budget;
    testing::internal::CaptureStderr();
    EXPECT_EQ(failExport(report), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Error: the voxel sections hold more than 16581375 cells - corrupt file?\n");
}

}  // namespace
