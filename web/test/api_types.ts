// The API's declarations as a TypeScript user meets them, compiled with
// --strict and never run: every line must type-check, and each line after
// an expect-error comment must be refused, or tsc fails.
import { openModel, openAnimation, type Cells, type Model, type Section } from 'zarnic';

declare const bytes: Uint8Array;

const model: Model = await openModel(bytes);
const first: Section = model.sections[0];
const name: string = first.name;
const [sizeX, sizeY, sizeZ]: readonly [number, number, number] = first.size;
const corner: number = first.min[0] + first.max[2] + first.transform[11];
const cells: Cells = model.cells(0);
const colours: Uint8Array = cells.colour;
const heights: Uint8Array = cells.z;
const palette: Uint8Array = model.palette;
const picture: Uint8Array = model.write(0, 'bmp');
const whole: Uint8Array = model.write(-1, 'glb');
const other: Uint8Array = model.write(0, 'png');
model.close();

const animation = await openAnimation(bytes);
const path: string = animation.path;
const names: readonly string[] = animation.sections;
const frames: number = animation.frames;
const all: Float32Array = animation.matrices;
const matrix: number[] = animation.matrix(0, 0);

// @ts-expect-error: the file is bytes, not a name
await openModel('tank.vxl');
// @ts-expect-error: a format needs its section
model.write('glb');
// @ts-expect-error: the sections cannot be replaced
model.sections = [];
// @ts-expect-error: a section's name is read only
first.name = 'other';
// @ts-expect-error: openModel gives a promise, not the model
openModel(bytes).cells(0);

export { name, sizeX, sizeY, sizeZ, corner, colours, heights, palette, picture, whole, other, path, names, frames, all, matrix };
