// Writes every input that the web tests give both the native and the
// WebAssembly programs: the sample model and animation, and files made to
// reach each message and failure path.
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
