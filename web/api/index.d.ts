// The JavaScript API of the zarnic package: a voxel model's sections, cells
// and files, and an HVA animation's matrices, from the same WebAssembly
// build as the programs.

/** One section of a model, as its footer gives it. */
export interface Section {
  /** Up to 16 bytes of the file, each as the character of the same number. */
  readonly name: string;
  /** Cells along x, y and z. */
  readonly size: readonly [number, number, number];
  /** The corners of the section's bounding box. */
  readonly min: readonly [number, number, number];
  readonly max: readonly [number, number, number];
  /** The 3 × 4 matrix, row by row. */
  readonly transform: readonly number[];
}

/**
 * A section's cells, one entry per cell in each array: rows of y, along x,
 * each column upwards in z, as the exporter takes them.
 */
export interface Cells {
  x: Uint8Array;
  y: Uint8Array;
  z: Uint8Array;
  /** The palette index. */
  colour: Uint8Array;
  /** The cell's second byte, carried as the file holds it. */
  opaque: Uint8Array;
}

/** The formats the programs write; any other is refused, with the list of these. */
export type Format = 'bmp' | 'glb' | 'vox' | 'stl' | 'ply' | (string & {});

export interface Model {
  /** Every section, counting from 0. */
  readonly sections: readonly Section[];
  /** 256 colours of three bytes each. */
  readonly palette: Uint8Array;
  /** The cells of section `index`; throws an Error naming why a section is refused. */
  cells(index: number): Cells;
  /**
   * The file of section `index`, or of the whole model for -1 where the
   * format holds one: the bytes the programs write for the same command.
   * Throws an Error whose message is the reason it is refused.
   */
  write(index: number, format: Format): Uint8Array;
  /** Gives the model's memory back. Any later call but close() throws. */
  close(): void;
}

/**
 * The model in `bytes`, a whole file. Rejects with an Error whose message is
 * the reason the file is refused, in the programs' words.
 */
export function openModel(bytes: Uint8Array): Promise<Model>;

/** An HVA animation, read whole when it is opened; nothing to close. */
export interface Animation {
  /** The path its header stores, up to 16 bytes as characters. */
  readonly path: string;
  /** The name of every section, counting from 0. */
  readonly sections: readonly string[];
  /** The frame count the header stores. */
  readonly frames: number;
  /** Every matrix, frame after frame, each frame's sections in order, 12 values each. */
  readonly matrices: Float32Array;
  /** The 3 × 4 matrix of `section` in `frame`, row by row; throws a RangeError for one the file lacks. */
  matrix(frame: number, section: number): number[];
}

/**
 * The animation in `bytes`, a whole HVA file. Rejects with an Error whose
 * message is the reason the file is refused, in hvadump's words.
 */
export function openAnimation(bytes: Uint8Array): Promise<Animation>;
