// What the clients' checks in Node.js need of a model's description
// (models.json from client_models) and of the files they read, as
// model_facts.py gives the checks in Python.
import { readFileSync } from 'node:fs';

// Where the section's plane 0 lies and the step between planes, in its own
// axes, as model_facts.py's placement: from the bounds, or one unit per
// cell from the origin where they cannot place it.
export function placement(section) {
  const bounds = section.minBounds.map((low, axis) => [Number(low), Number(section.maxBounds[axis])]);
  const steps = bounds.map(([low, high], axis) => (section.size[axis] ? (high - low) / section.size[axis] : 0));
  const usable = bounds.every(([low, high]) => Number.isFinite(low) && Number.isFinite(high)) &&
    steps.every((step, axis) => step > 0 || section.size[axis] === 0);
  if (!usable) return [[0, 0, 0], [1, 1, 1]];
  return [bounds.map(([low]) => low), steps.map((step) => (step > 0 ? step : 1))];
}

// A file's bytes as the ArrayBuffer that three.js's loaders parse.
export function fileBuffer(path) {
  const buffer = readFileSync(path);
  return buffer.buffer.slice(buffer.byteOffset, buffer.byteOffset + buffer.length);
}
