// The formats without node transforms, STL, PLY and OBJ: every section's
// polygons with its transform applied to each point, composed in memory.
//
// Axes: STL and PLY keep z up and turn y round, as .vox does; OBJ has y up,
// with the section's x, y, z as its X, Z, Y, as glTF has. Either mapping has
// determinant -1, which keeps the model as the bitmap command shows it and
// not its mirror image, and turns each polygon's winding round, which the
// triangles undo (and undo again where the section's matrix mirrors too).
#include "baked.h"

#include <cmath>
#include <cstring>

namespace {

struct Point3 {
    float at[3];
};

// A point of the section's grid where the output places it.
Point3 placedPoint(const SectionMesh &mesh, const GridPoint &p, bool yUp) {
    double s[3], q[3];
    for (int axis = 0; axis < 3; ++axis) s[axis] = planeOf(mesh.placement, axis, p.at[axis]);
    for (int i = 0; i < 3; ++i)
        q[i] = mesh.transform.linear[i][0] * s[0] + mesh.transform.linear[i][1] * s[1] +
               mesh.transform.linear[i][2] * s[2] + mesh.transform.offset[i];
    // 0 - y rather than -y: a plane at 0 stays +0, not -0.
    if (yUp) return Point3{{static_cast<float>(q[0]), static_cast<float>(q[2]), static_cast<float>(q[1])}};
    return Point3{{static_cast<float>(q[0]), static_cast<float>(0.0 - q[1]), static_cast<float>(q[2])}};
}

// Calls `each(mesh, rect, polygon, points, turned)` for every rectangle of
// every section in order, with its polygon's placed points; `turned` says
// whether the polygon's triangles are to be written in reverse.
template <typename Each>
void forEachPolygon(const ModelMesh &model, bool yUp, Each each) {
    FacePolygon polygon;
    std::vector<Point3> points;
    for (const SectionMesh &mesh : model.sections) {
        const bool turned = !mirrors(mesh.transform);
        for (std::size_t r = 0; r < mesh.rectCount; ++r) {
            const FaceRect &rect = model.rects[mesh.firstRect + r];
            polygonOf(rect, mesh.sides, r, &polygon);
            points.clear();
            for (const GridPoint &p : polygon.points) points.push_back(placedPoint(mesh, p, yUp));
            each(mesh, rect, polygon, points, turned);
        }
    }
}

void putLe32(std::vector<std::uint8_t> &out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void putFloat(std::vector<std::uint8_t> &out, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putLe32(out, bits);
}

std::uint64_t countTriangles(const ModelMesh &model) {
    std::uint64_t triangles = 0;
    for (const SectionMesh &mesh : model.sections)
        for (std::size_t r = 0; r < mesh.rectCount; ++r) triangles += polygonSize(mesh.sides, r) - 2;
    return triangles;
}

std::uint64_t countPoints(const ModelMesh &model) {
    std::uint64_t points = 0;
    for (const SectionMesh &mesh : model.sections)
        for (std::size_t r = 0; r < mesh.rectCount; ++r) points += polygonSize(mesh.sides, r);
    return points;
}

// A name that an OBJ line can hold: printable ASCII, no spaces.
std::string objName(const SectionMesh &mesh) {
    std::string name;
    if (mesh.header)
        for (std::size_t i = 0; i < sizeof mesh.header->name && mesh.header->name[i] != 0; ++i) {
            const std::uint8_t c = mesh.header->name[i];
            name += c > 0x20 && c < 0x7F ? static_cast<char>(c) : '_';
        }
    if (name.empty()) name = "section-" + std::to_string(mesh.number);
    return name;
}

}  // namespace

bool stlBytes(const ModelMesh &model, std::vector<std::uint8_t> *out) {
    const std::uint64_t triangles = countTriangles(model);
    if (84 + 50 * triangles > 0xFFFFFFFFull) return false;
    out->clear();
    out->reserve(static_cast<std::size_t>(84 + 50 * triangles));
    // A header that does not begin with "solid", which would read as text.
    // Copied into the header's 80 bytes rather than inserted: GCC 12 at
    // -O3 takes a range insert into the freshly reserved vector for an
    // overflow.
    const char title[] = "zarnic-export binary STL";
    out->resize(80, ' ');
    std::memcpy(out->data(), title, sizeof title - 1);
    putLe32(*out, static_cast<std::uint32_t>(triangles));
    forEachPolygon(model, false, [&](const SectionMesh &, const FaceRect &, const FacePolygon &polygon,
                                     const std::vector<Point3> &points, bool turned) {
        const std::vector<std::uint32_t> &t = polygon.triangles;
        for (std::size_t k = 0; k + 2 < t.size(); k += 3) {
            const Point3 &a = points[t[k]], &b = points[turned ? t[k + 2] : t[k + 1]],
                         &c = points[turned ? t[k + 1] : t[k + 2]];
            double u[3], v[3], n[3];
            for (int i = 0; i < 3; ++i) u[i] = double{b.at[i]} - a.at[i], v[i] = double{c.at[i]} - a.at[i];
            n[0] = u[1] * v[2] - u[2] * v[1];
            n[1] = u[2] * v[0] - u[0] * v[2];
            n[2] = u[0] * v[1] - u[1] * v[0];
            const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            for (double component : n) putFloat(*out, static_cast<float>(length > 0 ? component / length : 0.0) + 0.0f);
            for (const Point3 *p : {&a, &b, &c})
                for (float value : p->at) putFloat(*out, value);
            out->push_back(0);
            out->push_back(0);
        }
    });
    return true;
}

bool plyBytes(const ModelMesh &model, const Palette &palette, std::vector<std::uint8_t> *out) {
    const std::uint64_t points = countPoints(model), triangles = countTriangles(model);
    if (points > 0x7FFFFFFFull) return false;
    std::string header =
        "ply\nformat binary_little_endian 1.0\ncomment zarnic-export\nelement vertex " + std::to_string(points) +
        "\nproperty float x\nproperty float y\nproperty float z\nproperty uchar red\nproperty uchar green\n"
        "property uchar blue\nelement face " +
        std::to_string(triangles) + "\nproperty list uchar int vertex_indices\nend_header\n";
    out->clear();
    out->reserve(static_cast<std::size_t>(header.size() + 15 * points + 13 * triangles));
    out->insert(out->end(), header.begin(), header.end());
    forEachPolygon(model, false, [&](const SectionMesh &, const FaceRect &rect, const FacePolygon &,
                                     const std::vector<Point3> &placed, bool) {
        const PaletteEntry &colour = palette.entries[rect.colour];
        for (const Point3 &p : placed) {
            for (float value : p.at) putFloat(*out, value);
            out->insert(out->end(), {colour.red, colour.green, colour.blue});
        }
    });
    std::uint32_t first = 0;
    forEachPolygon(model, false, [&](const SectionMesh &, const FaceRect &, const FacePolygon &polygon,
                                     const std::vector<Point3> &placed, bool turned) {
        const std::vector<std::uint32_t> &t = polygon.triangles;
        for (std::size_t k = 0; k + 2 < t.size(); k += 3) {
            out->push_back(3);
            putLe32(*out, first + t[k]);
            putLe32(*out, first + (turned ? t[k + 2] : t[k + 1]));
            putLe32(*out, first + (turned ? t[k + 1] : t[k + 2]));
        }
        first += static_cast<std::uint32_t>(placed.size());
    });
    return true;
}

std::string objText(const ModelMesh &model, const std::string &materialFile) {
    std::string text = "# zarnic-export\nmtllib " + materialFile + "\n";
    std::uint64_t first = 1;
    const SectionMesh *current = nullptr;
    int colour = -1;
    forEachPolygon(model, true, [&](const SectionMesh &mesh, const FaceRect &rect, const FacePolygon &polygon,
                                    const std::vector<Point3> &placed, bool turned) {
        if (&mesh != current) {
            current = &mesh;
            colour = -1;
            text += "o " + objName(mesh) + "\n";
        }
        if (rect.colour != colour) {
            colour = rect.colour;
            text += "usemtl colour-" + std::to_string(colour) + "\n";
        }
        for (const Point3 &p : placed) {
            text += 'v';
            for (float value : p.at) {
                text += ' ';
                text += numberText(value);
            }
            text += '\n';
        }
        const std::vector<std::uint32_t> &t = polygon.triangles;
        for (std::size_t k = 0; k + 2 < t.size(); k += 3) {
            const std::uint32_t order[3] = {t[k], turned ? t[k + 2] : t[k + 1], turned ? t[k + 1] : t[k + 2]};
            text += 'f';
            for (std::uint32_t i : order) text += ' ' + std::to_string(first + i);
            text += '\n';
        }
        first += placed.size();
    });
    return text;
}

std::string mtlText(const ModelMesh &model, const Palette &palette) {
    bool used[256] = {};
    for (const SectionMesh &mesh : model.sections)
        for (std::size_t r = 0; r < mesh.rectCount; ++r) used[model.rects[mesh.firstRect + r].colour] = true;
    std::string text = "# zarnic-export\n";
    for (int entry = 0; entry < 256; ++entry) {
        if (!used[entry]) continue;
        const PaletteEntry &c = palette.entries[entry];
        text += "newmtl colour-" + std::to_string(entry) + "\nKd " + numberText(c.red / 255.0) + ' ' +
                numberText(c.green / 255.0) + ' ' + numberText(c.blue / 255.0) + "\n";
    }
    return text;
}
