// Reads every section's .vox back with three.js's VOXLoader and compares it
// with the model's description (models.json from client_models): the size,
// every cell in its place and every colour. The .vox keeps z up and writes
// the cell (x, y, z) at (x, sizeY - 1 - y, z); a section that uses all 256
// palette entries may show one entry as the one closest to it, as .vox has
// room for 255. Then each whole model's .vox scene, model by model: one for
// each section with cells, each as its section's own file holds it, named
// after the section and placed where its bounds and offset put it.
//     node read_vox.mjs FOLDER     (reads FOLDER/models.json, FOLDER/NAME-SECTION.vox, FOLDER/NAME.vox)
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Box3 } from 'three';
import { VOXLoader, buildMesh } from 'three/examples/jsm/loaders/VOXLoader.js';
import { fileBuffer, placement } from './model_facts.mjs';

const folder = process.argv[2];
const models = JSON.parse(readFileSync(join(folder, 'models.json'), 'utf8'));
const problems = [];

function rgbOf(palette, entry) {
  return [palette[3 * entry], palette[3 * entry + 1], palette[3 * entry + 2]];
}
const distance = (a, b) => (a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2 + (a[2] - b[2]) ** 2;
const same = (a, b) => distance(a, b) === 0;

// The pairs of used entries no other pair is closer than.
function closestPairs(palette, used) {
  let best = Infinity, pairs = [];
  for (const a of used)
    for (const b of used) {
      if (b <= a) continue;
      const d = distance(rgbOf(palette, a), rgbOf(palette, b));
      if (d < best) [best, pairs] = [d, []];
      if (d === best) pairs.push([a, b]);
    }
  return pairs;
}

function readVox(file) {
  return new VOXLoader().parse(fileBuffer(join(folder, file)));
}

// A model's size: the section's, z raised to hold any cell above it, at
// least 1 along each axis.
function modelSize(section) {
  const [sizeX, sizeY, sizeZ] = section.size;
  const top = Math.max(0, ...section.cells.map((cell) => cell[2] + 1));
  return [Math.max(1, sizeX), Math.max(1, sizeY), Math.max(1, sizeZ, top)];
}

function checkSection(model, number, section) {
  const file = `${model.name}-${number}.vox`;
  const result = readVox(file);
  if (!result || result.chunks.length !== 1) return problems.push(`${file}: VOXLoader did not find one model`);
  checkChunk(file, model, section, result.chunks[0]);
}

function checkChunk(file, model, section, chunk) {
  const fail = (text) => problems.push(`${file}: ${text}`);
  const sizeY = section.size[1];
  const size = modelSize(section);
  const got = [chunk.size.x, chunk.size.y, chunk.size.z];
  if (got.join() !== size.join()) fail(`size ${got} where ${size} was expected`);

  // What the file holds: place -> colour.
  const held = new Map();
  const data = chunk.data ?? new Uint8Array(0);
  for (let i = 0; i < data.length; i += 4) {
    const [x, y, z, index] = data.subarray(i, i + 4);
    const key = `${x},${y},${z}`;
    if (index === 0) fail(`cell ${key} has colour index 0`);
    if (held.has(key)) fail(`cell ${key} is written twice`);
    const value = chunk.palette[index];
    held.set(key, [value & 0xff, (value >>> 8) & 0xff, (value >>> 16) & 0xff]);
  }
  if (held.size !== section.cells.length) fail(`${held.size} cells where ${section.cells.length} were expected`);

  const used = [...new Set(section.cells.map((cell) => cell[3]))];
  const recoloured = new Map();  // entry -> the colour it was written as
  for (const [x, y, z, entry] of section.cells) {
    const key = `${x},${sizeY - 1 - y},${z}`;
    const colour = held.get(key);
    if (!colour) {
      fail(`no cell at ${key} for the cell (${x}, ${y}, ${z})`);
      continue;
    }
    if (!same(colour, rgbOf(model.palette, entry))) recoloured.set(entry, colour);
  }
  if (used.length < 256 && recoloured.size > 0) fail(`entries ${[...recoloured.keys()]} change colour`);
  if (used.length === 256) {
    // One entry of a closest pair is written as the other.
    const pairs = closestPairs(model.palette, used);
    const [entry, colour] = [...recoloured][0] ?? [];
    const merged = recoloured.size === 1 && pairs.some(([a, b]) =>
      (entry === a && same(colour, rgbOf(model.palette, b))) || (entry === b && same(colour, rgbOf(model.palette, a))));
    if (!merged) fail(`all 256 entries used: ${recoloured.size} entries change colour, not one of the closest pair ${pairs[0]}`);
  }

  // three.js's own mesher on the cells read back: where the faces of each
  // colour are rectangles, it finds the triangles worked out by hand.
  const triangles = section.cells.length ? buildMesh(chunk).geometry.index.count / 3 : 0;
  if (section.triangles >= 0 && triangles !== section.triangles)
    fail(`three.js makes ${triangles} triangles where ${section.triangles} were worked out`);
  console.log(`${file}: ${held.size} cells of ${used.length} colours, ${got.join(' x ')}, ${triangles} triangles in three.js`);
}

// Rounded to the nearest whole number, halves to the even one.
function nearest(value) {
  const down = Math.floor(value), rest = value - down;
  return rest > 0.5 || (rest === 0.5 && down % 2 !== 0) ? down + 1 : down;
}

// The box three.js should give a scene's model, in its own axes (x, z, -y of
// the file's). The section's cell (0, 0, 0) lies at its bounds' corner plus
// its offset, in whole cells; the file turns y round, so the model's cells
// from y' = 0 lie from -(corner + sizeY) on. three.js centres a model on
// half its size where a voxel editor takes half its size rounded down, and
// the file's translation is the editor's: odd sizes lie half a cell off.
function expectedBox(section) {
  const [origin, step] = placement(section);
  const t = section.transform.map(Number);
  const corner = [0, 1, 2].map((axis) => nearest((origin[axis] + t[4 * axis + 3]) / step[axis]));
  const size = modelSize(section);
  const low = [corner[0], -corner[1] - section.size[1], corner[2]];
  const lowest = [0, 1, 2].map((axis) => low[axis] - (size[axis] % 2) / 2);
  const cells = section.cells.map(([x, y, z]) => [x, section.size[1] - 1 - y, z]);
  const min = [0, 1, 2].map((axis) => lowest[axis] + Math.min(...cells.map((c) => c[axis])));
  const max = [0, 1, 2].map((axis) => lowest[axis] + Math.max(...cells.map((c) => c[axis])) + 1);
  return { min: [min[0], min[2], -max[1]], max: [max[0], max[2], -min[1]] };
}

function checkScene(model) {
  const file = `${model.name}.vox`;
  const result = readVox(file);
  const fail = (text) => problems.push(`${file}: ${text}`);
  const withCells = model.sections.filter((section) => section.cells.length > 0);
  if (!result || !result.scene) return fail('VOXLoader found no scene');
  if (result.chunks.length !== withCells.length)
    return fail(`${result.chunks.length} models where ${withCells.length} sections have cells`);
  withCells.forEach((section, k) => checkChunk(file, model, section, result.chunks[k]));
  result.scene.updateMatrixWorld(true);
  const meshes = [];
  result.scene.traverse((object) => { if (object.isMesh) meshes.push(object); });
  if (meshes.length !== withCells.length) return fail(`${meshes.length} meshes in the scene`);
  withCells.forEach((section, k) => {
    const mesh = meshes[k];
    if (mesh.name !== section.name) fail(`model ${k} is named "${mesh.name}", not "${section.name}"`);
    const box = new Box3().setFromObject(mesh);
    const expected = expectedBox(section);
    const got = { min: box.min.toArray(), max: box.max.toArray() };
    if ([...got.min, ...got.max].some((v, i) => Math.abs(v - [...expected.min, ...expected.max][i]) > 1e-6))
      fail(`${section.name} spans ${got.min} to ${got.max}, not ${expected.min} to ${expected.max}`);
  });
  console.log(`${file}: a scene of ${meshes.length} models, named and placed by their sections`);
}

for (const model of models) {
  model.sections.forEach((section, i) => checkSection(model, i + 1, section));
  checkScene(model);
}
if (problems.length) {
  for (const problem of problems) console.error(problem);
  process.exit(1);
}
