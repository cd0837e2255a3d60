// Reads each whole model's .obj (with its .mtl), .ply and .stl back with
// three.js's own loaders and compares them with the model's description
// (models.json from client_models): the triangles of the model's sections
// and each colour's area where the sections' bounds and transforms place
// them. STL has no colours: its faces' area as a whole.
//     node read_meshes.mjs FOLDER     (reads FOLDER/models.json, FOLDER/NAME.obj, .mtl, .ply, .stl)
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { ColorManagement, Vector3 } from 'three';
import { MTLLoader } from 'three/examples/jsm/loaders/MTLLoader.js';
import { OBJLoader } from 'three/examples/jsm/loaders/OBJLoader.js';
import { PLYLoader } from 'three/examples/jsm/loaders/PLYLoader.js';
import { STLLoader } from 'three/examples/jsm/loaders/STLLoader.js';
import { fileBuffer, placement } from './model_facts.mjs';

// The colours as the files give them, not turned into linear light.
ColorManagement.enabled = false;

const folder = process.argv[2];
const models = JSON.parse(readFileSync(join(folder, 'models.json'), 'utf8'));
const problems = [];

// The triangles of every section, worked out by hand, or where nobody did,
// as the model's .glb counts them.
function glbTriangles(name) {
  const data = readFileSync(join(folder, `${name}.glb`));
  const json = JSON.parse(data.subarray(20, 20 + data.readUInt32LE(12)).toString('utf8'));
  const counts = new Map();
  for (const node of json.nodes ?? []) {
    let triangles = 0;
    if (node.mesh !== undefined)
      for (const primitive of json.meshes[node.mesh].primitives) triangles += json.accessors[primitive.indices].count / 3;
    counts.set(node.extras?.section, triangles);
  }
  return counts;
}

// Each colour's area, as model_facts.py's placed_face_areas: each side of a
// filled cell that faces an empty one, a step by a step, times how much the
// matrix stretches a face across that axis (the length of the cofactor
// matrix's column; every client model's matrix is a rotation and scale).
function expectedAreas(model) {
  const areas = new Map();
  for (const section of model.sections) {
    const [, step] = placement(section);
    const t = section.transform.map(Number);
    const m = [0, 1, 2].map((i) => [0, 1, 2].map((j) => t[4 * i + j]));
    const cof = (i, j) => {
      const [r0, r1] = [0, 1, 2].filter((r) => r !== i), [c0, c1] = [0, 1, 2].filter((c) => c !== j);
      return (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) * ((i + j) % 2 ? -1 : 1);
    };
    const filled = new Set(section.cells.map(([x, y, z]) => `${x},${y},${z}`));
    for (const [x, y, z, entry] of section.cells) {
      const key = model.palette.slice(3 * entry, 3 * entry + 3).join();
      for (let axis = 0; axis < 3; ++axis) {
        const others = [0, 1, 2].filter((k) => k !== axis);
        const factor = Math.hypot(cof(0, axis), cof(1, axis), cof(2, axis));
        for (const sign of [-1, 1]) {
          const next = [x, y, z];
          next[axis] += sign;
          if (!filled.has(next.join())) areas.set(key, (areas.get(key) ?? 0) + step[others[0]] * step[others[1]] * factor);
        }
      }
    }
  }
  return areas;
}

const a = new Vector3(), b = new Vector3(), c = new Vector3();
// Adds each triangle's area of `geometry` to `areas`, under the key
// `colourOf(first corner's index)`; yields the triangles counted.
function addAreas(geometry, colourOf, areas, from = 0, count = Infinity) {
  const position = geometry.getAttribute('position');
  const index = geometry.getIndex();
  const corners = index ? index.count : position.count;
  const end = Math.min(corners, from + count);
  for (let k = from; k < end; k += 3) {
    const [i, j, l] = [k, k + 1, k + 2].map((n) => (index ? index.getX(n) : n));
    a.fromBufferAttribute(position, i);
    b.fromBufferAttribute(position, j);
    c.fromBufferAttribute(position, l);
    const area = b.clone().sub(a).cross(c.clone().sub(a)).length() / 2;
    const key = colourOf(i);
    areas.set(key, (areas.get(key) ?? 0) + area);
  }
  return (end - from) / 3;
}

const byte = (value) => Math.round(value * 255);

function compare(file, triangles, areas, expectedTriangles, expected) {
  const fail = (text) => problems.push(`${file}: ${text}`);
  if (triangles !== expectedTriangles) fail(`${triangles} triangles where the sections have ${expectedTriangles}`);
  const keys = new Set([...areas.keys(), ...expected.keys()]);
  for (const key of keys) {
    const got = areas.get(key) ?? 0, want = expected.get(key) ?? 0;
    if (Math.abs(got - want) > 1e-4 * Math.max(1, want)) fail(`colour ${key} covers ${got} where its faces take ${want}`);
  }
  console.log(`${file}: ${triangles} triangles, ${areas.size} colours of the right areas`);
}

function readObj(model) {
  const materials = new MTLLoader().parse(readFileSync(join(folder, `${model.name}.mtl`), 'utf8'), '');
  materials.preload();
  const loader = new OBJLoader();
  loader.setMaterials(materials);
  const group = loader.parse(readFileSync(join(folder, `${model.name}.obj`), 'utf8'));
  const areas = new Map();
  let triangles = 0;
  group.traverse((mesh) => {
    if (!mesh.isMesh) return;
    const list = Array.isArray(mesh.material) ? mesh.material : [mesh.material];
    const groups = mesh.geometry.groups.length ? mesh.geometry.groups : [{ start: 0, count: Infinity, materialIndex: 0 }];
    for (const part of groups) {
      const colour = list[part.materialIndex].color;
      const key = [byte(colour.r), byte(colour.g), byte(colour.b)].join();
      triangles += addAreas(mesh.geometry, () => key, areas, part.start, part.count);
    }
  });
  return [triangles, areas];
}

function readPly(model) {
  const geometry = new PLYLoader().parse(fileBuffer(join(folder, `${model.name}.ply`)));
  const colour = geometry.getAttribute('color');
  const areas = new Map();
  const colourOf = (i) => (colour ? [byte(colour.getX(i)), byte(colour.getY(i)), byte(colour.getZ(i))].join() : 'none');
  return [addAreas(geometry, colourOf, areas), areas];
}

function readStl(model) {
  const geometry = new STLLoader().parse(fileBuffer(join(folder, `${model.name}.stl`)));
  const areas = new Map();
  return [addAreas(geometry, () => 'all', areas), areas];
}

for (const model of models) {
  const counts = glbTriangles(model.name);
  const triangles = model.sections.reduce(
    (sum, section, i) => sum + (section.triangles >= 0 ? section.triangles : counts.get(i + 1) ?? 0), 0);
  const expected = expectedAreas(model);
  const total = new Map([['all', [...expected.values()].reduce((s, v) => s + v, 0)]]);
  compare(`${model.name}.obj`, ...readObj(model), triangles, expected);
  compare(`${model.name}.ply`, ...readPly(model), triangles, expected);
  compare(`${model.name}.stl`, ...readStl(model), triangles, total);
}
if (problems.length) {
  for (const problem of problems) console.error(problem);
  process.exit(1);
}
