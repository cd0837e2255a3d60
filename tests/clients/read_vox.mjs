// Reads every section's .vox back with three.js's VOXLoader and compares it
// with the model's description (models.json from client_models): the size,
// every cell in its place and every colour. The .vox keeps z up and writes
// the cell (x, y, z) at (x, sizeY - 1 - y, z); a section that uses all 256
// palette entries may show one entry as the one closest to it, as .vox has
// room for 255.
//     node read_vox.mjs FOLDER     (reads FOLDER/models.json, FOLDER/NAME-SECTION.vox)
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { VOXLoader, buildMesh } from 'three/examples/jsm/loaders/VOXLoader.js';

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

function checkSection(model, number, section) {
  const file = `${model.name}-${number}.vox`;
  const buffer = readFileSync(join(folder, file));
  const result = new VOXLoader().parse(buffer.buffer.slice(buffer.byteOffset, buffer.byteOffset + buffer.length));
  const fail = (text) => problems.push(`${file}: ${text}`);
  if (!result || result.chunks.length !== 1) return fail('VOXLoader did not find one model');
  const chunk = result.chunks[0];

  const [sizeX, sizeY, sizeZ] = section.size;
  const top = Math.max(0, ...section.cells.map((cell) => cell[2] + 1));
  const size = [Math.max(1, sizeX), Math.max(1, sizeY), Math.max(1, sizeZ, top)];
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

for (const model of models) model.sections.forEach((section, i) => checkSection(model, i + 1, section));
if (problems.length) {
  for (const problem of problems) console.error(problem);
  process.exit(1);
}
