// The JavaScript API over the library's WebAssembly build: the sample
// model's sections and cells as the fixture builder describes them, the
// reasons a file or a section is refused, and every file written byte for
// byte as the native programs write it.
//
// usage: node --test api.test.mjs, with ZARNIC_API (the folder of index.mjs),
// ZARNIC_NATIVE and ZARNIC_NATIVE_EXPORT (the native zarnic and
// zarnic-export) and ZARNIC_MAKE_INPUTS (the inputs' builder) set.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { test, after } from 'node:test';

const given = {};
for (const name of ['ZARNIC_API', 'ZARNIC_NATIVE', 'ZARNIC_NATIVE_EXPORT', 'ZARNIC_MAKE_INPUTS']) {
  if (!process.env[name]) throw new Error(`${name} is not set`);
  given[name] = path.resolve(process.env[name]);
}
const api = pathToFileURL(path.join(given.ZARNIC_API, 'index.mjs')).href;
const { openModel, openAnimation } = await import(api);

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zarnic-api-'));
after(() => fs.rmSync(scratch, { recursive: true, force: true }));
const inputs = path.join(scratch, 'inputs');
fs.mkdirSync(inputs);
const made = spawnSync(given.ZARNIC_MAKE_INPUTS, [inputs], { encoding: 'utf8' });
assert.equal(made.status, 0, made.stderr);
const input = (name) => new Uint8Array(fs.readFileSync(path.join(inputs, name)));

// The sample as the fixture builder describes it: boxes of cells, each
// box's top layer in its second colour, and every cell's second byte 0xA5.
function boxes(list) {
  const cells = [];
  for (const [x0, x1, y0, y1, z0, z1, side, top] of list)
    for (let x = x0; x <= x1; x++)
      for (let y = y0; y <= y1; y++)
        for (let z = z0; z <= z1; z++) cells.push([x, y, z, z === z1 ? top : side, 0xa5]);
  // The exporter's order: rows of y, along x, each column upwards.
  return cells.sort((a, b) => a[1] - b[1] || a[0] - b[0] || a[2] - b[2]);
}
const tank = {
  name: 'tank', size: [22, 12, 10], min: [-11, -6, 0], max: [11, 6, 10],
  transform: [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 2.5],
  cells: boxes([
    [1, 20, 0, 2, 0, 2, 1, 2], [1, 20, 9, 11, 0, 2, 1, 2], [0, 19, 3, 8, 1, 4, 3, 4],
    [6, 13, 3, 8, 5, 7, 5, 6], [14, 21, 5, 6, 6, 6, 7, 7],
  ]),
};
const crate = {
  name: 'crate', size: [4, 4, 4], min: [-2, -2, 0], max: [2, 2, 4],
  transform: [1, 0, 0, 14, 0, 1, 0, -8, 0, 0, 1, 0],
  cells: boxes([[0, 3, 0, 3, 0, 3, 8, 9]]),
};
const sampleColours = [
  [0, 0, 0], [52, 52, 56], [86, 86, 92], [78, 98, 44], [112, 138, 62],
  [92, 116, 52], [134, 162, 80], [58, 60, 48], [150, 100, 50], [196, 142, 80],
];

function cellRows(cells) {
  return Array.from(cells.x, (x, i) => [x, cells.y[i], cells.z[i], cells.colour[i], cells.opaque[i]]);
}

test('the sample model: its sections, palette and cells', async () => {
  const model = await openModel(input('tank.vxl'));
  try {
    assert.equal(tank.cells.length, 1000);
    assert.deepEqual(model.sections.map((s) => ({ ...s })),
      [tank, crate].map(({ cells, ...section }) => section));
    // What the model says of its file cannot be changed under it.
    assert.throws(() => { model.sections = []; }, TypeError);
    assert.throws(() => { model.sections[0].size[0] = 1; }, TypeError);
    assert.equal(model.palette.length, 768);
    assert.deepEqual(Array.from(model.palette.subarray(0, 30)), sampleColours.flat());
    for (const [index, section] of [[0, tank], [1, crate]]) {
      const cells = model.cells(index);
      for (const field of ['x', 'y', 'z', 'colour', 'opaque']) assert.ok(cells[field] instanceof Uint8Array, field);
      assert.deepEqual(cellRows(cells), section.cells, section.name);
    }
  } finally {
    model.close();
  }
});

// Each row: the file, and the reason for refusing it as the programs give it.
const refusedFiles = [
  ['not a voxel file', 'not-voxel.vxl', 'File is not a voxel animation'],
  ['an empty file', 'empty.vxl', 'File is not a voxel animation'],
  ['over 1 MiB', 'over-1mib.vxl', 'File is not a voxel animation'],
  ['more sections than the file holds', 'too-many-sections.vxl', 'Voxel section lies outside the file - corrupt file?'],
];
for (const [name, file, reason] of refusedFiles) {
  test(`refused: ${name}`, async () => {
    await assert.rejects(openModel(input(file)), (error) => {
      assert.ok(error instanceof Error);
      assert.equal(error.message, reason);
      return true;
    });
  });
}

test('refused: what is not a Uint8Array', async () => {
  for (const bytes of [undefined, 'Voxel Animation', [1, 2, 3], new ArrayBuffer(4)])
    await assert.rejects(openModel(bytes), TypeError);
});

// Each row: the file, the call on its model, and the reason it gives.
// Indices past what a C int holds are out of range too, not wrapped round
// to a section.
const refusedCalls = [
  ['a section past the last', 'tank.vxl', (m) => m.cells(2), 'Voxel section out of range'],
  ['a section before the first', 'tank.vxl', (m) => m.cells(-1), 'Voxel section out of range'],
  ['section 2^32, which would wrap to 0', 'tank.vxl', (m) => m.cells(2 ** 32), 'Voxel section out of range'],
  ['writing a section past the last', 'tank.vxl', (m) => m.write(2, 'bmp'), 'Voxel section out of range'],
  ['a picture of the whole model', 'tank.vxl', (m) => m.write(-1, 'bmp'), 'Voxel section out of range'],
  ['a format no program writes', 'tank.vxl', (m) => m.write(0, 'gltf'), 'The format must be bmp, glb, vox, stl or ply'],
  ['a format whose name goes on past a zero', 'tank.vxl', (m) => m.write(0, 'bmp\0.gltf'), 'The format must be bmp, glb, vox, stl or ply'],
  ['the cells of a corrupt column', 'corrupt-stream.vxl', (m) => m.cells(1), 'Error decoding voxel stream - corrupt file?'],
  ['the picture of a corrupt column', 'corrupt-stream.vxl', (m) => m.write(1, 'bmp'), 'Error decoding voxel stream - corrupt file?'],
  ['a section whose data lies outside the file', 'section-outside.vxl', (m) => m.cells(1),
   'Voxel section lies outside the file - corrupt file?'],
];
for (const [name, file, call, reason] of refusedCalls) {
  test(`refused: ${name}`, async () => {
    const model = await openModel(input(file));
    try {
      assert.throws(() => call(model), { message: reason });
      // A refused section leaves the others as they were.
      assert.equal(model.cells(0).x.length, 1000);
    } finally {
      model.close();
    }
  });
}

test('a closed model refuses every call, and closes again quietly', async () => {
  const model = await openModel(input('tank.vxl'));
  model.close();
  model.close();
  assert.throws(() => model.cells(0), { message: 'The model is closed' });
  assert.throws(() => model.write(0, 'vox'), { message: 'The model is closed' });
  assert.throws(() => model.cells(0.5), { message: 'The model is closed' });
});

test('a section index that is no integer', async () => {
  const model = await openModel(input('tank.vxl'));
  try {
    for (const index of [0.5, NaN, '1', undefined]) assert.throws(() => model.cells(index), TypeError);
  } finally {
    model.close();
  }
});

// Each row: the file, the call's section and format, and the native command
// that writes the same file as out.EXT (section numbers count from 1 there).
const sameFiles = [
  ['tank.vxl', -1, 'glb', ['zarnic-export', 'tank.vxl', 'out.glb']],
  ['tank.vxl', 1, 'glb', ['zarnic-export', '2', 'tank.vxl', 'out.glb']],
  ['tank.vxl', 0, 'vox', ['zarnic-export', '1', 'tank.vxl', 'out.vox']],
  ['tank.vxl', 1, 'vox', ['zarnic-export', '2', 'tank.vxl', 'out.vox']],
  ['tank.vxl', -1, 'vox', ['zarnic-export', 'tank.vxl', 'out.vox']],
  ['tank.vxl', 0, 'bmp', ['zarnic', '-b', 'tank.vxl', 'out.bmp']],
  ['tank.vxl', 1, 'bmp', ['zarnic', '-b', '2', 'tank.vxl', 'out.bmp']],
  ['tank.vxl', -1, 'stl', ['zarnic-export', 'tank.vxl', 'out.stl']],
  ['tank.vxl', 1, 'ply', ['zarnic-export', '2', 'tank.vxl', 'out.ply']],
  ['markers.vxl', -1, 'glb', ['zarnic-export', 'markers.vxl', 'out.glb']],
  ['odd-numbers.vxl', -1, 'glb', ['zarnic-export', 'odd-numbers.vxl', 'out.glb']],
  ['many-sections.vxl', -1, 'glb', ['zarnic-export', 'many-sections.vxl', 'out.glb']],
];
const native = { zarnic: given.ZARNIC_NATIVE, 'zarnic-export': given.ZARNIC_NATIVE_EXPORT };
for (const [file, index, format, [program, ...args]] of sameFiles) {
  test(`write(${index}, '${format}') of ${file}: the bytes of ${program} ${args.join(' ')}`, async () => {
    const folder = fs.mkdtempSync(path.join(scratch, 'native-'));
    fs.copyFileSync(path.join(inputs, file), path.join(folder, file));
    const run = spawnSync(native[program], args, { cwd: folder, encoding: 'latin1' });
    assert.equal(run.status, 0, run.stderr);
    const expected = fs.readFileSync(path.join(folder, `out.${format}`));
    const model = await openModel(input(file));
    try {
      const written = model.write(index, format);
      assert.ok(written instanceof Uint8Array);
      assert.ok(Buffer.from(written).equals(expected), `${written.length} bytes, the program's ${expected.length}`);
    } finally {
      model.close();
    }
  });
}

test('models are independent: closing one leaves another whole', async () => {
  const first = await openModel(input('tank.vxl'));
  const second = await openModel(input('markers.vxl'));
  const before = second.write(-1, 'glb');
  first.close();
  assert.deepEqual(second.write(-1, 'glb'), before);
  second.close();
});

// The sample animation as the fixture builder describes it: over four
// frames the tank moves forward a quarter unit a frame, and the crate turns
// on the spot by 30 degrees a frame, its cosines and sines written out.
test('the sample animation: its path, names and every matrix', async () => {
  const cos = [1, 0.8660254, 0.5, 0], sin = [0, 0.5, 0.8660254, 1];
  const frames = [0, 1, 2, 3].map((f) => [
    [1, 0, 0, 0.25 * f, 0, 1, 0, 0, 0, 0, 1, 0],
    [cos[f], 0 - sin[f], 0, 0, sin[f], cos[f], 0, 0, 0, 0, 1, 0].map(Math.fround),
  ]);
  const animation = await openAnimation(input('tank.hva'));
  assert.equal(animation.path, 'demo_tank');
  assert.deepEqual(animation.sections, ['tank', 'crate']);
  assert.equal(animation.frames, 4);
  assert.deepEqual(Array.from(animation.matrices), frames.flat(2));
  for (let f = 0; f < 4; f++)
    for (let s = 0; s < 2; s++) assert.deepEqual(animation.matrix(f, s), frames[f][s], `frame ${f}, section ${s}`);
  for (const [f, s] of [[4, 0], [0, 2], [-1, 0], [0.5, 0]]) assert.throws(() => animation.matrix(f, s), RangeError);
});

// Each row: the file, and the reason for refusing it as hvadump gives it.
const refusedAnimations = [
  ['shorter than its header', 'cut.hva', 'File is not HVA format'],
  ['an empty file', 'empty.vxl', 'File is not HVA format'],
  ['over 1 MiB', 'over-1mib.hva', 'File is not HVA format'],
  ['one byte longer than its counts say', 'extra-byte.hva', 'HVA size mismatch'],
];
for (const [name, file, reason] of refusedAnimations) {
  test(`refused animation: ${name}`, async () => {
    await assert.rejects(openAnimation(input(file)), { message: reason });
  });
}

// A library may not touch its caller's process: it reads no arguments, adds
// no listeners, sets no exit status and ends nothing, even when it refuses.
test('the caller\'s process is left alone', () => {
  const script = `
    Object.defineProperty(process, 'argv', { get() { throw new Error('read process.argv'); } });
    process.exit = process.reallyExit = process.abort = () => { throw new Error('ended the process'); };
    const events = ['uncaughtException', 'unhandledRejection', 'exit', 'beforeExit', 'SIGINT', 'SIGPIPE', 'warning'];
    const count = () => events.map((e) => process.listenerCount(e)).join(' ');
    const before = count();
    const { openModel } = await import(${JSON.stringify(api)});
    await openModel(new Uint8Array(3)).then(() => { throw new Error('opened a 3-byte file'); }, () => {});
    const model = await openModel(new Uint8Array(await (await import('node:fs')).promises.readFile(${JSON.stringify(path.join(inputs, 'tank.vxl'))})));
    model.write(-1, 'glb');
    try { model.cells(5); } catch {}
    model.close();
    console.log(count() === before ? 'no new listeners' : 'listeners ' + before + ' became ' + count(), process.exitCode);
  `;
  const run = spawnSync(process.execPath, ['--input-type=module', '-e', script, 'extra', 'arguments'], { encoding: 'utf8' });
  assert.equal(run.stderr, '');
  assert.equal(run.stdout, 'no new listeners undefined\n');
  assert.equal(run.status, 0);
});
