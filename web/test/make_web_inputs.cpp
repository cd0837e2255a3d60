// Writes every input that the web tests give both the native and the
// WebAssembly programs: the sample model and animation, and files made to
// reach each message and failure path.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "export_models.h"
#include "hva_builder.h"
#include "voxel_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMiB = 1 << 20;

// The sample, grown with bytes after its footers to exactly `size` bytes.
Bytes sampleOfSize(std::size_t size) {
    Bytes bytes = fixture::buildVoxel(fixture::sampleModel()).bytes;
    bytes.resize(size, 0);
    return bytes;
}

// A one-section model whose palette differs from the sample's.
Bytes otherPalette() {
    fixture::VoxelDescription model;
    fixture::SectionDescription section;
    section.name = "post";
    section.sizeX = 2;
    section.sizeY = 2;
    section.sizeZ = 3;
    section.voxels = {{0, 0, 0, 5}, {0, 0, 1, 6}, {1, 1, 2, 7}};
    model.sections.push_back(section);
    model.palette[15] = 250;
    return fixture::buildVoxel(model).bytes;
}

// The sample, with the crate's first filled column marked to end one byte
// after it starts: its first run is read whole and stops past that end.
Bytes corruptStream() {
    fixture::BuiltVoxel built = fixture::buildVoxel(fixture::sampleModel());
    for (std::size_t k = 0;; ++k) {
        std::int32_t start = fixture::peekInt32(built.bytes, built.startTableAt(1) + 4 * k);
        if (start == -1) continue;
        fixture::pokeInt32(built.bytes, built.endTableAt(1) + 4 * k, start + 1);
        return built.bytes;
    }
}

// The sample, with the crate's vspan data said to start far beyond the body.
Bytes sectionOutside() {
    fixture::BuiltVoxel built = fixture::buildVoxel(fixture::sampleModel());
    fixture::pokeUint32(built.bytes, built.footerAt(1) + fixture::kDataOffsetAt, 0x00F00000);
    return built.bytes;
}

// The sample, with more footers than the file holds.
Bytes footersOutside() {
    fixture::BuiltVoxel built = fixture::buildVoxel(fixture::sampleModel());
    fixture::pokeInt32(built.bytes, fixture::kFooterCountAt, 40);
    return built.bytes;
}

// The sample, claiming the most sections a count can hold: joined with
// anything, the count would overflow.
Bytes tooManySections() {
    fixture::BuiltVoxel built = fixture::buildVoxel(fixture::sampleModel());
    fixture::pokeInt32(built.bytes, fixture::kSectionCountAt, 0x7FFFFFFF);
    return built.bytes;
}

// Two thousand small sections: a report of several hundred KiB.
Bytes manySections() {
    fixture::VoxelDescription model;
    for (int i = 0; i < 2000; ++i) {
        fixture::SectionDescription section;
        section.voxels = {{0, 0, 0, static_cast<std::uint8_t>(i)}};
        model.sections.push_back(section);
    }
    return fixture::buildVoxel(model).bytes;
}

// The sample with numbers of every form in its bounds and matrices: small
// and large fractions, exponents of both signs, integers past 2^53, and a
// second section whose bounds are not numbers at all.
Bytes oddNumbers() {
    fixture::VoxelDescription model = fixture::sampleModel();
    fixture::SectionDescription &first = model.sections[0];
    first.minBounds = {-0.1f, -2.2f, 1e-5f};
    first.maxBounds = {0.7f, 33333.3f, 3.4e10f};
    first.transform = {1.0f / 3, 1e-30f, -7.5e22f, 0.3f, 2.0f / 7, 1e21f, 123456789.0f, -0.0f,
                       4.2e-7f, 1.17549435e-38f, 3.40282347e38f, 5e-45f};
    fixture::SectionDescription &second = model.sections[1];
    second.minBounds[0] = fixture::bitsToFloat(0x7FC00000);
    return fixture::buildVoxel(model).bytes;
}

// A cube of 6 x 6 x 6 cells of one light grey, entry 1 (200, 200, 200), one
// unit per cell: the same from every side, so its top, its sides and its
// outline can be told apart in any view.
Bytes cube() {
    fixture::VoxelDescription model;
    fixture::setEntry(model, 1, 200, 200, 200);
    fixture::SectionDescription section = fixture::section("cube", 6, 6, 6);
    section.minBounds = {0, 0, 0};
    section.maxBounds = {6, 6, 6};
    fixture::fillCells(section, [](int, int, int) { return 1; });
    model.sections.push_back(section);
    return fixture::buildVoxel(model).bytes;
}

// A ball of radius 15 in a 32-cell grid, in bands of two light colours, so
// that faces of different sizes and colours meet all over it.
Bytes ball() {
    fixture::VoxelDescription model;
    fixture::setEntry(model, 1, 220, 220, 220);
    fixture::setEntry(model, 2, 230, 200, 160);
    fixture::SectionDescription section = fixture::section("ball", 32, 32, 32);
    section.minBounds = {-16, -16, -16};
    section.maxBounds = {16, 16, 16};
    fixture::fillCells(section, [](int x, int y, int z) {
        const double dx = x - 15.5, dy = y - 15.5, dz = z - 15.5;
        if (dx * dx + dy * dy + dz * dz > 15.0 * 15.0) return -1;
        return (z / 3) % 2 ? 2 : 1;
    });
    model.sections.push_back(section);
    return fixture::buildVoxel(model).bytes;
}

// A grey block of 6 x 6 x 6 cells at the high corner of an 8-cell grid, and,
// in a second section drawn after it on the same grid, a red cell at the
// low corner: from where the view starts, looking down along (-1, -1, -2),
// the block stands between the eye and the cell; from the opposite side
// nothing does.
Bytes hiddenMarker() {
    fixture::VoxelDescription model;
    fixture::setEntry(model, 1, 160, 160, 160);
    fixture::setEntry(model, 2, 255, 0, 0);
    fixture::SectionDescription block = fixture::section("block", 8, 8, 8);
    block.minBounds = {0, 0, 0};
    block.maxBounds = {8, 8, 8};
    fixture::fillCells(block, [](int x, int y, int z) { return x >= 2 && y >= 2 && z >= 2 ? 1 : -1; });
    fixture::SectionDescription marker = block;
    marker.name = "marker";
    marker.voxels = {{0, 0, 0, 2}};
    model.sections.push_back(block);
    model.sections.push_back(marker);
    return fixture::buildVoxel(model).bytes;
}

// A section without cells, and the marker model's section after it.
Bytes emptyThenMarkers() {
    fixture::VoxelDescription model = fixture::markerModel();
    model.sections.insert(model.sections.begin(), fixture::section("void", 2, 2, 2));
    return fixture::buildVoxel(model).bytes;
}

// One section without cells.
Bytes noCells() {
    fixture::VoxelDescription model;
    model.sections.push_back(fixture::section("void", 2, 2, 2));
    return fixture::buildVoxel(model).bytes;
}

// The marker model with its section's matrix (row by row, the offset last
// in each row) in place of the identity.
Bytes markersWith(const std::array<float, 12> &transform) {
    fixture::VoxelDescription model = fixture::markerModel();
    model.sections[0].transform = transform;
    return fixture::buildVoxel(model).bytes;
}

Bytes notVoxel() {
    Bytes bytes = fixture::buildVoxel(fixture::sampleModel()).bytes;
    bytes[0] = 'v';
    return bytes;
}

Bytes hvaWithExtraByte() {
    Bytes bytes = hvafixture::sampleHvaFile();
    bytes.push_back(0);
    return bytes;
}

// An animation whose dump runs to several MiB, far more than a pipe holds.
Bytes hvaLong() {
    hvafixture::HvaDescription description;
    description.filePath = "long";
    description.names = {"body"};
    description.frames.assign(20000, {hvafixture::kIdentity});
    return hvafixture::buildHva(description);
}

Bytes hvaCut() {
    Bytes bytes = hvafixture::sampleHvaFile();
    bytes.resize(20);
    return bytes;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_web_inputs FOLDER\n");
        return 1;
    }
    const std::string folder = argv[1];
    const struct {
        const char *name;
        Bytes bytes;
    } files[] = {
        {"tank.vxl", fixture::buildVoxel(fixture::sampleModel()).bytes},
        {"tank.hva", hvafixture::sampleHvaFile()},
        {"other-palette.vxl", otherPalette()},
        {"markers.vxl", fixture::buildVoxel(fixture::markerModel()).bytes},
        // A quarter turn about z: x goes to y, y to -x.
        {"markers-turned.vxl", markersWith({0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0})},
        // x mirrored: the red cell goes to -x.
        {"markers-mirrored.vxl", markersWith({-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0})},
        {"empty-first.vxl", emptyThenMarkers()},
        {"no-cells.vxl", noCells()},
        {"cube.vxl", cube()},
        {"ball.vxl", ball()},
        {"hidden-marker.vxl", hiddenMarker()},
        {"odd-numbers.vxl", oddNumbers()},
        {"corrupt-stream.vxl", corruptStream()},
        {"section-outside.vxl", sectionOutside()},
        {"footers-outside.vxl", footersOutside()},
        {"too-many-sections.vxl", tooManySections()},
        {"not-voxel.vxl", notVoxel()},
        {"many-sections.vxl", manySections()},
        {"exactly-1mib.vxl", sampleOfSize(kMiB)},
        {"over-1mib.vxl", sampleOfSize(kMiB + 1)},
        {"2mib.vxl", sampleOfSize(2 * kMiB)},
        {"empty.vxl", {}},
        {"extra-byte.hva", hvaWithExtraByte()},
        {"cut.hva", hvaCut()},
        {"long.hva", hvaLong()},
        {"over-1mib.hva", Bytes(kMiB + 1, 0)},
    };
    for (const auto &file : files) {
        if (!fixture::writeBytes(folder + "/" + file.name, file.bytes)) {
            std::fprintf(stderr, "make_web_inputs: cannot write %s/%s\n", folder.c_str(), file.name);
            return 1;
        }
    }
    return 0;
}
