// The WebAssembly programs under Node.js against the native programs of the
// same tree: every case runs both in fresh folders holding the same inputs,
// and both must print the same bytes on each stream, exit with the same
// status and leave the same files, with the same bytes and permissions.
//
// usage: node same_bytes.mjs --native ZARNIC HVADUMP ZARNIC-EXPORT --wasm FOLDER --make-inputs PROGRAM
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test, after } from 'node:test';

function options(argv) {
  const at = (flag, count = 1) => {
    const i = argv.indexOf(flag);
    if (i < 0 || i + count >= argv.length) throw new Error(`missing ${flag}`);
    return argv.slice(i + 1, i + 1 + count);
  };
  const [zarnic, hvadump, zarnicExport] = at('--native', 3).map((p) => path.resolve(p));
  const [wasm] = at('--wasm').map((p) => path.resolve(p));
  const [makeInputs] = at('--make-inputs');
  return { zarnic, hvadump, 'zarnic-export': zarnicExport, wasm, makeInputs };
}

const given = options(process.argv.slice(2));
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zarnic-web-'));
after(() => fs.rmSync(scratch, { recursive: true, force: true }));

const inputs = path.join(scratch, 'inputs');
fs.mkdirSync(inputs);
const made = spawnSync(given.makeInputs, [inputs], { encoding: 'utf8' });
assert.equal(made.status, 0, made.stderr);
const inputNames = fs.readdirSync(inputs);

// Each row: the program, its arguments, and what else the run needs. Every
// input named in the arguments is copied into the run's folder beforehand.
const cases = [
  // The command line
  ['usage text', 'zarnic', []],
  ['flag required', 'zarnic', ['tank.vxl', 'out.vxl']],
  ['a flag of three letters is no flag', 'zarnic', ['-ix', 'tank.vxl']],
  ['unknown flag', 'zarnic', ['-q', 'tank.vxl', 'out.vxl']],
  ['too many arguments', 'zarnic', ['-e', '1', 'tank.vxl', 'a.vxl', 'b.vxl']],
  ['bitmap without an output', 'zarnic', ['-b', 'tank.vxl']],
  ['join without an output', 'zarnic', ['-j', 'tank.vxl', 'tank.vxl']],
  ['rescale without an output', 'zarnic', ['-r', '2', 'tank.vxl']],
  // Loading
  ['report', 'zarnic', ['tank.vxl']],
  ['report by flag, upper case', 'zarnic', ['-I', 'tank.vxl']],
  ['missing input', 'zarnic', ['no-such.vxl']],
  ['not a voxel file', 'zarnic', ['not-voxel.vxl']],
  ['empty file', 'zarnic', ['empty.vxl']],
  ['exactly 1 MiB loads', 'zarnic', ['exactly-1mib.vxl']],
  ['over 1 MiB is refused', 'zarnic', ['over-1mib.vxl']],
  ['a section outside the file', 'zarnic', ['section-outside.vxl']],
  ['report on a closed standard output', 'zarnic', ['tank.vxl'], { stdout: '/dev/full' }],
  // Bitmap
  ['bitmap of section 1', 'zarnic', ['-b', 'tank.vxl', 'tank.bmp']],
  ['bitmap of section 2', 'zarnic', ['-b', '2', 'tank.vxl', 'crate.bmp']],
  ['bitmap section 0', 'zarnic', ['-b', '0', 'tank.vxl', 'x.bmp']],
  ['bitmap section 3 of 2', 'zarnic', ['-b', '3', 'tank.vxl', 'x.bmp']],
  ['bitmap of a corrupt stream', 'zarnic', ['-b', '2', 'corrupt-stream.vxl', 'x.bmp']],
  ['bitmap of a section outside the file', 'zarnic', ['-b', '2', 'section-outside.vxl', 'x.bmp']],
  ['bitmap into a missing folder', 'zarnic', ['-b', 'tank.vxl', 'no-such-folder/x.bmp']],
  ['bitmap onto a folder', 'zarnic', ['-b', 'tank.vxl', '.']],
  ['bitmap replacing a file keeps its mode', 'zarnic', ['-b', 'tank.vxl', 'tank.hva'], { modes: { 'tank.hva': 0o600 } }],
  // A new file gets 0666 less the umask of whoever started the program.
  ['bitmap under umask 022', 'zarnic', ['-b', 'tank.vxl', 'tank.bmp'], { umask: 0o022, created: { 'tank.bmp': '644' } }],
  ['bitmap under umask 077', 'zarnic', ['-b', 'tank.vxl', 'tank.bmp'], { umask: 0o077, created: { 'tank.bmp': '600' } }],
  ['extract under umask 077', 'zarnic', ['-e', '2', 'tank.vxl', 'crate.vxl'], { umask: 0o077, created: { 'crate.vxl': '600' } }],
  // Extract
  ['extract section 2', 'zarnic', ['-e', '2', 'tank.vxl', 'crate.vxl']],
  ['extract the first section', 'zarnic', ['-e', 'tank.vxl', 'first.vxl']],
  ['extract section 9 of 2', 'zarnic', ['-e', '9', 'tank.vxl', 'x.vxl']],
  ['extract a section outside the file', 'zarnic', ['-e', '2', 'section-outside.vxl', 'x.vxl']],
  ['extract into a missing folder', 'zarnic', ['-e', '2', 'tank.vxl', 'no-such-folder/x.vxl']],
  ['extract over its own input', 'zarnic', ['-e', '2', 'tank.vxl', 'tank.vxl']],
  // Rescale
  ['rescale by 2', 'zarnic', ['-r', '2', 'tank.vxl', 'x2.vxl']],
  ['rescale by 0.3', 'zarnic', ['-r', '0.3', 'tank.vxl', 'small.vxl']],
  ['rescale by 1e39 overflows', 'zarnic', ['-r', '1e39', 'tank.vxl', 'huge.vxl']],
  ['rescale by 0', 'zarnic', ['-r', '0', 'tank.vxl', 'x.vxl']],
  ['rescale by -2.5', 'zarnic', ['-r', '-2.5', 'tank.vxl', 'x.vxl']],
  ['rescale by text', 'zarnic', ['-r', 'big', 'tank.vxl', 'x.vxl']],
  ['rescale with footers outside the file', 'zarnic', ['-r', '2', 'footers-outside.vxl', 'x.vxl']],
  // Join
  ['join a file with itself', 'zarnic', ['-j', 'tank.vxl', 'tank.vxl', 'twice.vxl']],
  ['join with another palette warns', 'zarnic', ['-j', 'tank.vxl', 'other-palette.vxl', 'joined.vxl']],
  ['join too large', 'zarnic', ['-j', 'too-many-sections.vxl', 'tank.vxl', 'x.vxl']],
  ['join with footers outside the file', 'zarnic', ['-j', 'tank.vxl', 'footers-outside.vxl', 'x.vxl']],
  ['join warning and success line, in order on one stream', 'zarnic', ['-j', 'tank.vxl', 'other-palette.vxl', 'joined.vxl'], { oneStream: true }],
  ['join with a missing second input', 'zarnic', ['-j', 'tank.vxl', 'no-such.vxl', 'x.vxl']],
  ['join into a missing folder', 'zarnic', ['-j', 'tank.vxl', 'tank.vxl', 'no-such-folder/x.vxl']],
  // hvadump
  ['hvadump without a file', 'hvadump', []],
  ['hvadump with two files', 'hvadump', ['tank.hva', 'tank.hva']],
  ['hvadump report', 'hvadump', ['tank.hva']],
  ['hvadump of a missing file', 'hvadump', ['no-such.hva']],
  ['hvadump of a cut file', 'hvadump', ['cut.hva']],
  ['hvadump of a file one byte too long', 'hvadump', ['extra-byte.hva']],
  ['hvadump of a file over 1 MiB', 'hvadump', ['over-1mib.hva']],
  ['hvadump of an empty file', 'hvadump', ['empty.vxl']],
  ['hvadump of a voxel file', 'hvadump', ['tank.vxl']],
  ['hvadump on a closed standard output', 'hvadump', ['tank.hva'], { stdout: '/dev/full' }],
  ['hvadump into a pipe closed early', 'hvadump', ['long.hva'], { closedPipe: true }],
  ['report into a pipe closed early', 'zarnic', ['many-sections.vxl'], { closedPipe: true }],
  // zarnic-export: every number of the glTF JSON and every byte of both formats
  ['export usage text', 'zarnic-export', []],
  ['export without an output', 'zarnic-export', ['tank.vxl']],
  ['export the whole model as glTF', 'zarnic-export', ['tank.vxl', 'tank.glb']],
  ['export section 2 as glTF', 'zarnic-export', ['2', 'tank.vxl', 'crate.glb']],
  ['export the marker model', 'zarnic-export', ['markers.vxl', 'markers.glb']],
  ['export the whole model as a .vox scene', 'zarnic-export', ['tank.vxl', 'tank.vox']],
  ['export the first section as .vox', 'zarnic-export', ['1', 'tank.vxl', 'tank-1.vox']],
  ['export section 2 as .VOX', 'zarnic-export', ['2', 'tank.vxl', 'crate.VOX']],
  ['export the model as binary STL', 'zarnic-export', ['tank.vxl', 'tank.stl']],
  ['export section 2 as PLY at a tenth', 'zarnic-export', ['--scale', '0.1', '2', 'tank.vxl', 'crate.ply']],
  ['export the model as OBJ by its bounds alone', 'zarnic-export', ['--no-transform', 'tank.vxl', 'tank.obj']],
  ['export many sections as glTF', 'zarnic-export', ['many-sections.vxl', 'many.glb']],
  ['export with numbers of every form, and bounds that are none', 'zarnic-export', ['odd-numbers.vxl', 'odd.glb']],
  ['export of a corrupt stream', 'zarnic-export', ['corrupt-stream.vxl', 'x.glb']],
  ['export of a section outside the file', 'zarnic-export', ['2', 'section-outside.vxl', 'x.vox']],
  ['export to no known format', 'zarnic-export', ['tank.vxl', 'tank.gltf']],
  ['export of a section named in words', 'zarnic-export', ['two', 'tank.vxl', 'x.glb']],
  ['export of section 3 of 2', 'zarnic-export', ['3', 'tank.vxl', 'x.vox']],
  ['export of a file over 1 MiB', 'zarnic-export', ['over-1mib.vxl', 'x.glb']],
  ['export of a missing input', 'zarnic-export', ['no-such.vxl', 'x.glb']],
  ['export under umask 077', 'zarnic-export', ['tank.vxl', 'tank.glb'], { umask: 0o077, created: { 'tank.glb': '600' } }],
];

// Runs one case in a fresh folder; returns what a user could observe.
function run(kind, program, args, extra) {
  const folder = fs.mkdtempSync(path.join(scratch, `${kind}-`));
  for (const arg of args) {
    if (inputNames.includes(arg)) {
      fs.copyFileSync(path.join(inputs, arg), path.join(folder, arg));
      fs.chmodSync(path.join(folder, arg), extra.modes?.[arg] ?? 0o644);
    }
  }
  let command =
    kind === 'native'
      ? [given[program], args]
      : [process.execPath, [path.join(given.wasm, `${program}.js`), ...args]];
  // Both streams into one pipe, so the order of their lines shows.
  if (extra.oneStream) command = ['bash', ['-c', '"$@" 2>&1', 'bash', command[0], ...command[1]]];
  // The reader takes one byte and goes; the program's own status is the one kept.
  if (extra.closedPipe)
    command = ['bash', ['-c', '"$@" | head -c 1 >/dev/null; exit "${PIPESTATUS[0]}"', 'bash', command[0], ...command[1]]];
  const stdio = ['ignore', extra.stdout ? fs.openSync(extra.stdout, 'w') : 'pipe', 'pipe'];
  const previousMask = extra.umask === undefined ? undefined : process.umask(extra.umask);
  let result;
  try {
    result = spawnSync(command[0], command[1], { cwd: folder, stdio, maxBuffer: 64 << 20 });
  } finally {
    if (previousMask !== undefined) process.umask(previousMask);
    if (typeof stdio[1] === 'number') fs.closeSync(stdio[1]);
  }
  const files = {};
  for (const name of fs.readdirSync(folder).sort()) {
    const stat = fs.statSync(path.join(folder, name));
    files[name] = stat.isFile()
      ? { mode: (stat.mode & 0o7777).toString(8), sha256: createHash('sha256').update(fs.readFileSync(path.join(folder, name))).digest('hex') }
      : 'folder';
  }
  return {
    status: result.status,
    signal: result.signal,
    stdout: result.stdout ? result.stdout.toString('latin1') : '',
    stderr: addressesAsDistance(result.stderr.toString('latin1')),
    files,
  };
}

// The corruption report's two addresses depend on where the program's memory
// lies; the distance between them is what the file decides.
function addressesAsDistance(text) {
  return text.replace(/^Segment ends at (\S+), marked to end at (\S+)$/m, (line, stopped, marked) => {
    const distance = BigInt(normalAddress(stopped)) - BigInt(normalAddress(marked));
    return `Segment ends at <marked + ${distance}>, marked to end at <marked>`;
  });
}

function normalAddress(text) {
  assert.match(text, /^(0x)?[0-9a-fA-F]+$/, `an address as %p prints it: ${text}`);
  return text.startsWith('0x') ? text : `0x${text}`;
}

const seen = [];
for (const [name, program, args, extra = {}] of cases) {
  test(`${name}: ${program} ${args.join(' ')}`, () => {
    const native = run('native', program, args, extra);
    const wasm = run('wasm', program, args, extra);
    seen.push(`${program}: ${native.stdout}${native.stderr}`);
    assert.deepEqual(wasm, native);
    for (const [name, mode] of Object.entries(extra.created ?? {})) assert.equal(wasm.files[name]?.mode, mode, name);
  });
}

// A case that missed its path would still pass if both programs missed it
// alike: every message but the three for a failed allocation, which no
// input of at most 1 MiB provokes, must have been printed by some case.
test('the cases reach every message', () => {
  const messages = {
    zarnic: [
      'Usage: zarnic [flags] [input] [output]', 'Flag required', 'Invalid command', 'Unknown flag',
      "Couldn't open file", 'File is not a voxel animation', 'total voxel data', 'lies outside the file',
      'Voxel section out of range', '\tVoxel section out of range', 'Error decoding voxel stream at coordinate',
      'Segment ends at', 'Error writing output file', 'Error writing voxel file', 'Invalid scaling factor',
      'Warning: voxel palettes differ', 'joined voxel would be too large', 'voxel records lie outside the file',
      'Error writing to standard output', 'saved as', 'Saved section', 'Resized voxel saved', 'Joined voxel saved',
    ],
    'zarnic-export': [
      'Usage: zarnic-export', 'Voxel model saved as', 'Voxel section 2 saved as', 'Invalid section number',
      'must end in .glb, .stl, .ply, .obj or .vox', 'Voxel section out of range', 'Error decoding voxel stream', 'lies outside the file',
      "Couldn't open file", 'has bounds that cannot place it',
    ],
    hvadump: [
      'Must supply file name', "Couldn't open file", 'File is not HVA format', 'HVA size mismatch',
      'Error writing to standard output', 'HVA filepath = ',
    ],
  };
  for (const [program, texts] of Object.entries(messages)) {
    const printed = seen.filter((s) => s.startsWith(`${program}: `)).join('\n');
    for (const text of texts) assert.ok(printed.includes(text), `no case printed ${JSON.stringify(text)}`);
  }
});
