// The inputs that cost each command the most, each a file of just under
// 1 MiB, built with the project's own fixture builders. The whole-process
// runs and the micro-benchmarks use the same bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

// (a) One section of 67 x 30 x 255 cells in which every column is a single
// run of 255 voxels: 512,550 voxels, the most that fit in a file.
std::vector<std::uint8_t> mostVoxelsFile();
constexpr unsigned kMostVoxelsSizeX = 67, kMostVoxelsSizeY = 30, kMostVoxelsSizeZ = 255;

// (b) One section of 255 x 255 x 255 cells, the largest picture: the two
// tables alone take 520,200 bytes, and every column holds one short run at
// a height that moves with x and y, so the whole picture gets painted.
std::vector<std::uint8_t> largestPictureFile();

// (c) 4,000 sections whose footers all point at the same tables, spanning
// the whole body (about 568 KB), as a report walks them: taken literally,
// the walk reads the body once per section.
std::vector<std::uint8_t> sharedTablesFile();
constexpr int kSharedTablesSections = 4000;

// (d) One section over 21,844 frames: rotation matrices, with translations
// between -128 and 128 in the fourth column.
std::vector<std::uint8_t> rotationsHvaFile();

// (e) The same shape with random bit patterns of finite floats, so that many
// elements print with 10 to 39 integer digits.
std::vector<std::uint8_t> randomBitsHvaFile();

constexpr unsigned kHvaFrames = 21844;

// (i) A height field: one section of 160 x 160 columns, each a single run
// from the ground up of 3 to 9 cells (about 6), coloured in five bands of
// height. Unlike (a) and (b), neighbouring faces share a colour, so the
// export's merging does real work: the common shape of a landscape.
std::vector<std::uint8_t> terrainFile();
constexpr unsigned kTerrainSize = 160;

// The matrix block of an HVA image alone: the float bytes that a plain
// float dump is given as its floor.
std::vector<std::uint8_t> hvaMatrixBytes(const std::vector<std::uint8_t> &hva);

}  // namespace bench
