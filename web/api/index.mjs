// The library for JavaScript, in Node.js and in a browser: a voxel model's
// sections, its cells and its files, and an HVA animation's matrices, from
// the same WebAssembly build of the library that the programs are made of.
//
//   const model = await openModel(bytes);
//   model.sections[0].name;
//   const { x, y, z, colour } = model.cells(0);
//   const glb = model.write(-1, 'glb');
//   model.close();
//
//   const animation = await openAnimation(bytes);
//   animation.matrix(frame, section);
//
// Everything here goes through the library's functions; nothing decodes a
// byte of a file itself. One instance of the library serves every model.
import createLibrary from './libzarnic.mjs';

let library; // a promise of the one instance, made on first use

function loadLibrary() {
  if (!library) library = createLibrary();
  return library;
}

// Sizes and offsets of the library's records in WebAssembly's 32-bit memory;
// cells.cpp asserts the same ones when it is compiled.
const kSectionInfoSize = 104;
const kCellSize = 5;
const kNameSize = 17;
const kSizeAt = 20, kMinAt = 32, kMaxAt = 44, kTransformAt = 56;

// The library's codes that this file gives itself.
const kNoMemory = 2;
const kUnknownFormat = 7;
const kClosed = 'The model is closed';

// Room in the library's memory that `use` may fill, freed afterwards however
// `use` ends. The views of that memory are taken again after every call
// into it, which may have grown it.
function withMemory(z, size, use) {
  const at = z._malloc(Math.max(size, 1));
  if (!at) throw refusal(z, kNoMemory);
  try {
    return use(at);
  } finally {
    z._free(at);
  }
}

function view(z) {
  return new DataView(z.HEAPU8.buffer);
}

// The library refuses with a code; the reason is in the programs' words.
function refusal(z, code) {
  const at = z._zarnic_message(code);
  const bytes = z.HEAPU8;
  let end = at;
  while (bytes[end] !== 0) end++;
  return new Error(latin1(bytes.subarray(at, end)));
}

// Names are bytes; each becomes the character of the same number, so none is
// lost or changed.
function latin1(bytes) {
  let text = '';
  for (const byte of bytes) text += String.fromCharCode(byte);
  return text;
}

// The zero-terminated text of at most `size` bytes at `at`.
function text(z, at, size) {
  const bytes = z.HEAPU8.subarray(at, at + size);
  const end = bytes.indexOf(0);
  return latin1(end < 0 ? bytes : bytes.subarray(0, end));
}

function floats(data, at, count) {
  const values = [];
  for (let i = 0; i < count; i++) values.push(data.getFloat32(at + 4 * i, true));
  return values;
}

function readSection(z, model, index) {
  return withMemory(z, kSectionInfoSize, (info) => {
    const code = z._zarnic_section(model, index, info);
    if (code !== 0) throw refusal(z, code);
    const data = view(z);
    return Object.freeze({
      name: text(z, info, kNameSize),
      size: Object.freeze([0, 1, 2].map((i) => data.getInt32(info + kSizeAt + 4 * i, true))),
      min: Object.freeze(floats(data, info + kMinAt, 3)),
      max: Object.freeze(floats(data, info + kMaxAt, 3)),
      transform: Object.freeze(floats(data, info + kTransformAt, 12)),
    });
  });
}

// A section number as the library takes it, a C int. Numbers past what an
// int holds are out of range for any model, and stay so: they are held at
// the ends of int's range rather than wrapped round into it.
function sectionIndex(index) {
  if (!Number.isInteger(index)) throw new TypeError(`a section index must be an integer, not ${String(index)}`);
  return Math.min(Math.max(index, -0x80000000), 0x7fffffff);
}

// A model that is never closed is closed when it is collected.
const forgotten = new FinalizationRegistry(({ z, model }) => z._zarnic_close(model));

class Model {
  #z;
  #model;
  #token = {};

  constructor(z, model, sections, palette) {
    this.#z = z;
    this.#model = model;
    Object.defineProperty(this, 'sections', { value: sections, enumerable: true });
    Object.defineProperty(this, 'palette', { value: palette, enumerable: true });
    forgotten.register(this, { z, model }, this.#token);
  }

  #open() {
    if (!this.#model) throw new Error(kClosed);
    return this.#z;
  }

  // The cells of section `index` (from 0), in the order the exporter takes
  // them: rows of y, along x, each column upwards in z.
  cells(index) {
    const z = this.#open();
    return withMemory(z, 8, (out) => {
      const code = z._zarnic_js_cells(this.#model, sectionIndex(index), out);
      if (code !== 0) throw refusal(z, code);
      const data = view(z);
      const at = data.getUint32(out, true);
      const count = data.getUint32(out + 4, true);
      try {
        const records = z.HEAPU8.subarray(at, at + kCellSize * count);
        const cells = { x: new Uint8Array(count), y: new Uint8Array(count), z: new Uint8Array(count),
                        colour: new Uint8Array(count), opaque: new Uint8Array(count) };
        for (let i = 0, r = 0; i < count; i++, r += kCellSize) {
          cells.x[i] = records[r];
          cells.y[i] = records[r + 1];
          cells.z[i] = records[r + 2];
          cells.colour[i] = records[r + 3];
          cells.opaque[i] = records[r + 4];
        }
        return cells;
      } finally {
        z._free(at);
      }
    });
  }

  // The file of section `index`, or of the whole model for -1 where the
  // format holds one, in `format` ('bmp', 'glb', 'vox', 'stl', 'ply'): the
  // bytes the programs write for the same command.
  write(index, format) {
    const z = this.#open();
    if (typeof format !== 'string') throw new TypeError('a format is a string such as "glb"');
    // The library reads the name up to its first zero byte: a name that
    // holds one names no format, whatever comes before it.
    if (format.includes('\0')) throw refusal(z, kUnknownFormat);
    const name = new TextEncoder().encode(format);
    return withMemory(z, 8 + name.length + 1, (out) => {
      const at = out + 8;
      z.HEAPU8.set(name, at);
      z.HEAPU8[at + name.length] = 0;
      const code = z._zarnic_write(this.#model, sectionIndex(index), at, out);
      if (code !== 0) throw refusal(z, code);
      const data = view(z);
      const bytes = z.HEAPU8.slice(data.getUint32(out, true), data.getUint32(out, true) + data.getUint32(out + 4, true));
      z._zarnic_buffer_free(out);
      return bytes;
    });
  }

  // Gives the model's memory back; closing it again does nothing.
  close() {
    if (!this.#model) return;
    forgotten.unregister(this.#token);
    this.#z._zarnic_close(this.#model);
    this.#model = 0;
  }
}

// Copies `bytes` into the library's memory and opens them there with
// `open`, which copies them again: the first copy goes at once.
function openBytes(z, bytes, open) {
  return withMemory(z, bytes.length + 4, (at) => {
    const handle = at + bytes.length;
    z.HEAPU8.set(bytes, at);
    const code = open(at, bytes.length, handle);
    if (code !== 0) throw refusal(z, code);
    return view(z).getUint32(handle, true);
  });
}

function fileBytes(bytes, what) {
  if (!(bytes instanceof Uint8Array)) throw new TypeError(`${what} takes the file as a Uint8Array`);
  return bytes;
}

// The model in `bytes`, a whole file. Throws an Error whose message is the
// reason the file is refused, as the programs word it; a section whose
// records lie outside the file refuses it too.
export async function openModel(bytes) {
  fileBytes(bytes, 'openModel');
  const z = await loadLibrary();
  const model = openBytes(z, bytes, z._zarnic_open);
  try {
    const sections = [];
    for (let i = 0, count = z._zarnic_section_count(model); i < count; i++) sections.push(readSection(z, model, i));
    const palette = z._zarnic_palette(model);
    return new Model(z, model, Object.freeze(sections), z.HEAPU8.slice(palette, palette + 768));
  } catch (error) {
    z._zarnic_close(model);
    throw error;
  }
}

// The animation in `bytes`, a whole HVA file, read at once into plain
// values: its path, its sections' names, its frame count and every matrix.
// Throws an Error whose message is the reason the file is refused.
export async function openAnimation(bytes) {
  fileBytes(bytes, 'openAnimation');
  const z = await loadLibrary();
  const hva = openBytes(z, bytes, z._zarnic_hva_open);
  try {
    return readAnimation(z, hva);
  } finally {
    z._zarnic_hva_close(hva);
  }
}

function readAnimation(z, hva) {
  // The library gives the count as an unsigned long, 32 bits here.
  const frames = z._zarnic_hva_frame_count(hva) >>> 0;
  const count = z._zarnic_hva_section_count(hva);
  const names = [];
  // With no sections the file holds no matrices, whatever its frame count.
  const matrices = new Float32Array(count > 0 ? frames * count * 12 : 0);
  const path = withMemory(z, kNameSize, (at) => {
    z._zarnic_hva_path(hva, at);
    const path = text(z, at, kNameSize);
    for (let s = 0; s < count; s++) {
      const code = z._zarnic_hva_section_name(hva, s, at);
      if (code !== 0) throw refusal(z, code);
      names.push(text(z, at, kNameSize));
    }
    return path;
  });
  withMemory(z, 48, (at) => {
    for (let f = 0, i = 0; i < matrices.length; f++) {
      for (let s = 0; s < count; s++, i += 12) {
        const code = z._zarnic_hva_matrix(hva, f, s, at);
        if (code !== 0) throw refusal(z, code);
        matrices.set(floats(view(z), at, 12), i);
      }
    }
  });
  return Object.freeze({
    path,
    sections: Object.freeze(names),
    frames,
    matrices,
    // The matrix of section `section` in frame `frame`, both from 0.
    matrix(frame, section) {
      if (!Number.isInteger(frame) || !Number.isInteger(section) || frame < 0 || section < 0 ||
          frame >= frames || section >= count)
        throw new RangeError(`no matrix for frame ${String(frame)}, section ${String(section)}`);
      const at = 12 * (frame * count + section);
      return Array.from(matrices.subarray(at, at + 12));
    },
  });
}
