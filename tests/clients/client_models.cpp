// Writes the models that the real clients read back, as voxel files, and a
// description of each (its sections' sizes, bounds and cells, its palette and
// the triangle counts worked out by hand) in models.json, all taken from the
// fixture's descriptions, never from what the exporter writes:
//     client_models FOLDER
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "export_models.h"
#include "voxel_builder.h"

namespace {

using fixture::SectionDescription;
using fixture::VoxelDescription;

// Cells at (x, y, z) with x + y + z even, none touching another: every face
// shows, nothing merges, and the 4096 cells need more vertices than 16-bit
// indices reach.
VoxelDescription checkerModel() {
    VoxelDescription model;
    SectionDescription section = fixture::section("checker", 32, 32, 8);
    section.minBounds = {-8, -8, 0};
    section.maxBounds = {8, 8, 4};
    fillCells(section, [](int x, int y, int z) { return (x + y + z) % 2 == 0 ? 20 + z : -1; });
    model.sections.push_back(section);
    return model;
}

// The sections a client meets less often: one without cells, one with cells
// above its z size, one whose bounds are not finite and one whose x extent
// is negative (both placed one unit per cell, with a warning).
VoxelDescription oddSectionsModel() {
    VoxelDescription model;
    SectionDescription empty;
    empty.name = "empty";
    empty.sizeX = empty.sizeY = empty.sizeZ = 3;
    model.sections.push_back(empty);

    SectionDescription tall = fixture::section("above its size", 2, 2, 2);
    tall.voxels = {{1, 1, 0, 30}, {1, 1, 5, 31}, {0, 0, 1, 32}};
    model.sections.push_back(tall);

    SectionDescription notFinite;
    notFinite.name = "not finite";
    notFinite.sizeX = notFinite.sizeY = notFinite.sizeZ = 2;
    notFinite.minBounds = {-1, std::nanf(""), 0};
    notFinite.voxels = {{1, 0, 1, 40}};
    model.sections.push_back(notFinite);

    SectionDescription backwards;
    backwards.name = "backwards";
    backwards.sizeX = 3;
    backwards.sizeY = backwards.sizeZ = 1;
    backwards.minBounds = {2, 0, 0};
    backwards.maxBounds = {-2, 1, 1};
    backwards.transform = {0, -1, 0, 3, 1, 0, 0, -2, 0, 0, 1, 0.5f};
    backwards.voxels = {{0, 0, 0, 50}, {1, 0, 0, 50}};
    model.sections.push_back(backwards);
    return model;
}

// The solid box, its transform a scale of 2 along x and 1.5 along z: its
// faces' areas and its volume change, its triangles do not.
VoxelDescription scaledBox() {
    VoxelDescription model = fixture::solidBoxModel();
    model.sections[0].transform = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.5f, 0};
    return model;
}

struct ClientModel {
    const char *name;
    VoxelDescription model;
    // Triangles of each section, worked out by hand; -1 where nobody did.
    std::vector<long> triangles;
};

std::vector<ClientModel> clientModels() {
    return {
        // Four lone cells, 12 triangles each.
        {"markers", fixture::markerModel(), {48}},
        // Six rectangles, scaled along x and z.
        {"box", scaledBox(), {12}},
        // 256 tops, 256 bottoms and 16 faces on each of the four sides, no
        // two of one colour.
        {"all-colours", fixture::allColoursModel(), {2 * (256 + 256 + 4 * 16)}},
        {"checker", checkerModel(), {12 * 32 * 32 * 8 / 2}},
        // Nothing; three lone cells; one; a row of two, merged into a box.
        {"odd", oddSectionsModel(), {0, 36, 12, 12}},
        // The tank is left to the counts of the file itself; the crate's top
        // layer has a colour of its own: one rectangle on the top, one on the
        // bottom and two on each side.
        {"tank", fixture::sampleModel(), {-1, 2 * (1 + 1 + 4 * 2)}},
    };
}

// JSON has no word for the values that are not finite: bounds go as text,
// which every reader parses as a number.
std::string number(float value) {
    char text[32];
    if (std::isnan(value)) return "\"nan\"";
    if (std::isinf(value)) return value > 0 ? "\"inf\"" : "\"-inf\"";
    std::snprintf(text, sizeof text, "\"%.9g\"", static_cast<double>(value));
    return text;
}

bool describeSection(const SectionDescription &section, long triangles, std::string *json) {
    if (!section.rawColumns.empty()) {
        std::fprintf(stderr, "client_models: section %s gives raw columns\n", section.name.c_str());
        return false;
    }
    // Two voxels in one place would leave the cell to whichever is painted
    // last: the description would not say what the file holds.
    std::set<std::tuple<int, int, int>> seen;
    std::string cells;
    for (const fixture::Voxel &voxel : section.voxels) {
        if (!seen.insert({voxel.x, voxel.y, voxel.z}).second) {
            std::fprintf(stderr, "client_models: section %s fills (%d, %d, %d) twice\n", section.name.c_str(),
                         voxel.x, voxel.y, voxel.z);
            return false;
        }
        char cell[64];
        std::snprintf(cell, sizeof cell, "%s[%d,%d,%d,%d]", cells.empty() ? "" : ",", voxel.x, voxel.y, voxel.z,
                      voxel.colour);
        cells += cell;
    }
    char size[64];
    std::snprintf(size, sizeof size, "[%d,%d,%d]", section.sizeX, section.sizeY, section.sizeZ);
    *json += "{\"name\":\"" + section.name + "\",\"size\":" + size;
    *json += ",\"minBounds\":[" + number(section.minBounds[0]) + "," + number(section.minBounds[1]) + "," +
             number(section.minBounds[2]) + "]";
    *json += ",\"maxBounds\":[" + number(section.maxBounds[0]) + "," + number(section.maxBounds[1]) + "," +
             number(section.maxBounds[2]) + "]";
    std::string transform;
    for (float value : section.transform) {
        if (!transform.empty()) transform.push_back(',');
        transform.append(number(value));
    }
    *json += ",\"transform\":[" + transform + "]";
    *json += ",\"triangles\":" + std::to_string(triangles) + ",\"cells\":[" + cells + "]}";
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fputs("usage: client_models FOLDER\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    std::string json = "[";
    for (const ClientModel &entry : clientModels()) {
        const std::string path = folder + "/" + entry.name + ".vxl";
        if (!fixture::writeBytes(path, fixture::buildVoxel(entry.model).bytes)) {
            std::fprintf(stderr, "client_models: cannot write %s\n", path.c_str());
            return 1;
        }
        if (json.size() > 1) json += ",\n";
        json += "{\"name\":\"" + std::string(entry.name) + "\",\"file\":\"" + entry.name + ".vxl\",\"palette\":[";
        for (std::size_t i = 0; i < entry.model.palette.size(); ++i) {
            if (i) json += ",";
            json += std::to_string(entry.model.palette[i]);
        }
        json += "],\"sections\":[";
        for (std::size_t i = 0; i < entry.model.sections.size(); ++i) {
            if (i) json += ",";
            const long triangles = i < entry.triangles.size() ? entry.triangles[i] : -1;
            if (!describeSection(entry.model.sections[i], triangles, &json)) return 1;
        }
        json += "]}";
    }
    json += "]\n";
    if (!fixture::writeBytes(folder + "/models.json", std::vector<std::uint8_t>(json.begin(), json.end()))) {
        std::fprintf(stderr, "client_models: cannot write %s/models.json\n", folder.c_str());
        return 1;
    }
    return 0;
}
