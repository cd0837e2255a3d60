'use strict';
// The 3D view: draws the .glb file that zarnic-export wrote, reading nothing
// of it but glTF's own JSON and binary chunks. Four plain parts: the chunks
// parsed, the buffers uploaded, one shader pair, an orbit camera. No voxel is
// read here; the model's one reader and mesher are the program's.

// ---- The file's two chunks

// The JSON and the binary chunk of a glTF binary file, each checked to lie
// inside the file, or an Error saying what is wrong.
function parseGlb(bytes) {
  const data = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const word = (at) => (at + 4 <= bytes.length ? data.getUint32(at, true) : undefined);
  if (word(0) !== 0x46546c67 || word(4) !== 2) throw new Error('not a glTF 2.0 binary file');
  if (word(8) !== bytes.length) throw new Error('its length is not the file\'s');
  const chunks = [];
  for (let at = 12; at < bytes.length;) {
    const length = word(at);
    const type = word(at + 4);
    if (length === undefined || type === undefined || at + 8 + length > bytes.length) throw new Error('a chunk runs past the end');
    chunks.push({ type, bytes: bytes.subarray(at + 8, at + 8 + length) });
    at += 8 + length;
  }
  if (chunks.length === 0 || chunks[0].type !== 0x4e4f534a) throw new Error('its first chunk is not JSON');
  const json = JSON.parse(new TextDecoder().decode(chunks[0].bytes));
  const bin = chunks.length > 1 && chunks[1].type === 0x004e4942 ? chunks[1].bytes : new Uint8Array(0);
  return { json, bin };
}

// The bytes of one buffer view, inside the binary chunk.
function viewBytes(gltf, index) {
  const view = gltf.json.bufferViews?.[index];
  if (!view || view.buffer !== 0 || view.byteStride) throw new Error(`buffer view ${index} is not one this page reads`);
  const start = view.byteOffset ?? 0;
  if (!(start >= 0 && view.byteLength >= 0 && start + view.byteLength <= gltf.bin.length))
    throw new Error(`buffer view ${index} lies outside the binary chunk`);
  return gltf.bin.subarray(start, start + view.byteLength);
}

const kComponents = { SCALAR: 1, VEC2: 2, VEC3: 3 };
const kComponentBytes = { 5123: 2, 5125: 4, 5126: 4 };

// An accessor, checked to lie inside its buffer view.
function accessorOf(gltf, index, types, componentTypes) {
  const accessor = gltf.json.accessors?.[index];
  if (!accessor || !types.includes(accessor.type) || !componentTypes.includes(accessor.componentType))
    throw new Error(`accessor ${index} is not one this page reads`);
  const bytes = viewBytes(gltf, accessor.bufferView);
  const offset = accessor.byteOffset ?? 0;
  const size = accessor.count * kComponents[accessor.type] * kComponentBytes[accessor.componentType];
  if (!(offset >= 0 && accessor.count >= 0 && offset + size <= bytes.length))
    throw new Error(`accessor ${index} runs past its buffer view`);
  return { ...accessor, offset };
}

// ---- The buffers on the GPU

const kVertexShader = `#version 300 es
uniform mat4 viewProjection;
uniform mat4 model;
uniform mat3 normalMatrix;
in vec3 position;
in vec3 normal;
in vec2 texcoord;
out vec2 colourAt;
out float light;
void main() {
  // Each side its own fixed shade, so that the faces can be told apart:
  // the tops keep the palette's colour, the bottoms are darkest.
  vec3 n = normalize(normalMatrix * normal);
  light = max(n.y, 0.0) + 0.55 * max(-n.y, 0.0) + 0.8 * abs(n.x) + 0.68 * abs(n.z);
  colourAt = texcoord;
  gl_Position = viewProjection * model * vec4(position, 1.0);
}`;

const kFragmentShader = `#version 300 es
precision mediump float;
uniform sampler2D palette;
in vec2 colourAt;
in float light;
out vec4 colour;
void main() {
  colour = vec4(texture(palette, colourAt).rgb * light, 1.0);
}`;

function compileProgram(gl) {
  const shader = (type, source) => {
    const made = gl.createShader(type);
    gl.shaderSource(made, source);
    gl.compileShader(made);
    if (!gl.getShaderParameter(made, gl.COMPILE_STATUS)) throw new Error(gl.getShaderInfoLog(made));
    return made;
  };
  const program = gl.createProgram();
  const vertex = shader(gl.VERTEX_SHADER, kVertexShader);
  const fragment = shader(gl.FRAGMENT_SHADER, kFragmentShader);
  gl.attachShader(program, vertex);
  gl.attachShader(program, fragment);
  gl.bindAttribLocation(program, 0, 'position');
  gl.bindAttribLocation(program, 1, 'normal');
  gl.bindAttribLocation(program, 2, 'texcoord');
  gl.linkProgram(program);
  gl.deleteShader(vertex);
  gl.deleteShader(fragment);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) throw new Error(gl.getProgramInfoLog(program));
  return program;
}

// ---- Where each node puts its mesh

// A node's own transform as a column-major 4 x 4 matrix: its `matrix`, or
// its translation, rotation (a unit quaternion) and scale, in that order.
function nodeMatrix(node) {
  if (node.matrix) return Float64Array.from(node.matrix);
  const [tx, ty, tz] = node.translation ?? [0, 0, 0];
  const [x, y, z, w] = node.rotation ?? [0, 0, 0, 1];
  const [sx, sy, sz] = node.scale ?? [1, 1, 1];
  return Float64Array.from([
    (1 - 2 * (y * y + z * z)) * sx, 2 * (x * y + z * w) * sx, 2 * (x * z - y * w) * sx, 0,
    2 * (x * y - z * w) * sy, (1 - 2 * (x * x + z * z)) * sy, 2 * (y * z + x * w) * sy, 0,
    2 * (x * z + y * w) * sz, 2 * (y * z - x * w) * sz, (1 - 2 * (x * x + y * y)) * sz, 0,
    tx, ty, tz, 1]);
}

function multiply(a, b) {
  const product = new Float64Array(16);
  for (let column = 0; column < 4; ++column)
    for (let row = 0; row < 4; ++row)
      for (let k = 0; k < 4; ++k) product[4 * column + row] += a[4 * k + row] * b[4 * column + k];
  return product;
}

function transformPoint(m, p) {
  return [0, 1, 2].map((row) => m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row]);
}

// What turns the normals with the node: the inverse transpose of the
// matrix's 3 x 3 part (its cofactors over its determinant), so that a scale
// along one axis still leaves them at right angles to their faces. The
// determinant's sign says whether the node mirrors what it places.
function normalPart(m) {
  const a = (row, column) => m[4 * column + row];
  const cofactor = (row, column) => {
    const [r0, r1] = [0, 1, 2].filter((r) => r !== row);
    const [c0, c1] = [0, 1, 2].filter((c) => c !== column);
    return ((row + column) % 2 ? -1 : 1) * (a(r0, c0) * a(r1, c1) - a(r0, c1) * a(r1, c0));
  };
  const determinant = a(0, 0) * cofactor(0, 0) + a(0, 1) * cofactor(0, 1) + a(0, 2) * cofactor(0, 2);
  const normals = new Float32Array(9);
  const by = determinant ? 1 / determinant : 1;
  for (let column = 0; column < 3; ++column)
    for (let row = 0; row < 3; ++row) normals[3 * column + row] = cofactor(row, column) * by;
  return { normals, mirrors: determinant < 0 };
}

// Every node of the scene with the mesh it draws, placed by its own
// transform and its parents'.
function placedNodes(json) {
  const scene = json.scenes?.[json.scene ?? 0] ?? { nodes: [] };
  const placed = [];
  const visit = (index, parent, depth) => {
    const node = json.nodes?.[index];
    if (!node) throw new Error(`node ${index} is missing`);
    if (depth > 64) throw new Error('the nodes nest too deep');
    const world = multiply(parent, nodeMatrix(node));
    if (!world.every(Number.isFinite)) throw new Error(`node ${index} has a transform that is not a number`);
    if (node.mesh !== undefined) placed.push({ mesh: node.mesh, world });
    for (const child of node.children ?? []) visit(child, world, depth + 1);
  };
  const identity = Float64Array.from([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]);
  for (const index of scene.nodes ?? []) visit(index, identity, 0);
  return placed;
}

// Every primitive of the scene's nodes as a vertex array ready to draw, with
// the node's transform, the buffer views they read uploaded once each, and
// the box they fill where the nodes put them. The palette picture is
// decoded by the browser from its PNG bytes. A file that fails part way
// takes what was made for it along: a page shown one broken file after
// another would otherwise keep every one's buffers.
async function uploadScene(gl, gltf) {
  const scenery = { draws: [], buffers: [], texture: null, low: [Infinity, Infinity, Infinity], high: [-Infinity, -Infinity, -Infinity] };
  try {
    await fillScene(gl, gltf, scenery);
  } catch (error) {
    gl.bindVertexArray(null);
    releaseScene(gl, scenery);
    throw error;
  }
  return scenery;
}

// Each WebGL object is listed in `scenery` as soon as it is made, before
// anything that can fail, so that releaseScene finds it.
async function fillScene(gl, gltf, scenery) {
  const json = gltf.json;
  const uploaded = new Map(); // buffer view -> WebGL buffer
  const bufferFor = (index, target) => {
    if (!uploaded.has(index)) {
      const bytes = viewBytes(gltf, index);
      const buffer = gl.createBuffer();
      scenery.buffers.push(buffer);
      uploaded.set(index, buffer);
      gl.bindBuffer(target, buffer);
      gl.bufferData(target, bytes, gl.STATIC_DRAW);
    }
    return uploaded.get(index);
  };
  let image;
  for (const { mesh, world } of placedNodes(json)) {
    const { normals, mirrors } = normalPart(world);
    for (const primitive of json.meshes?.[mesh]?.primitives ?? []) {
      const position = accessorOf(gltf, primitive.attributes.POSITION, ['VEC3'], [5126]);
      const normal = accessorOf(gltf, primitive.attributes.NORMAL, ['VEC3'], [5126]);
      const texcoord = accessorOf(gltf, primitive.attributes.TEXCOORD_0, ['VEC2'], [5126]);
      const indices = accessorOf(gltf, primitive.indices, ['SCALAR'], [5123, 5125]);
      if (normal.count !== position.count || texcoord.count !== position.count)
        throw new Error('a primitive\'s attributes differ in length');
      const vertexArray = gl.createVertexArray();
      // WebGL checks every index against the vertices when it draws.
      scenery.draws.push({ vertexArray, count: indices.count, type: indices.componentType, offset: indices.offset,
                           model: Float32Array.from(world), normals, mirrors });
      gl.bindVertexArray(vertexArray);
      [position, normal, texcoord].forEach((accessor, location) => {
        gl.bindBuffer(gl.ARRAY_BUFFER, bufferFor(accessor.bufferView, gl.ARRAY_BUFFER));
        gl.enableVertexAttribArray(location);
        gl.vertexAttribPointer(location, kComponents[accessor.type], gl.FLOAT, false, 0, accessor.offset);
      });
      gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, bufferFor(indices.bufferView, gl.ELEMENT_ARRAY_BUFFER));
      gl.bindVertexArray(null);
      // The corners of the primitive's box, where the node puts them.
      const box = [position.min, position.max];
      for (let corner = 0; box.every((end) => end?.length === 3) && corner < 8; ++corner) {
        const placed = transformPoint(world, [0, 1, 2].map((axis) => box[(corner >> axis) & 1][axis]));
        for (let axis = 0; axis < 3; ++axis) {
          scenery.low[axis] = Math.min(scenery.low[axis], placed[axis]);
          scenery.high[axis] = Math.max(scenery.high[axis], placed[axis]);
        }
      }
      const texture = json.materials?.[primitive.material]?.pbrMetallicRoughness?.baseColorTexture;
      const source = json.images?.[json.textures?.[texture?.index]?.source];
      if (!source || source.mimeType !== 'image/png') throw new Error('a primitive has no palette picture');
      image ??= viewBytes(gltf, source.bufferView);
    }
  }
  if (image) {
    // The colours as stored: no colour space conversion, no premultiplying.
    const picture = await createImageBitmap(new Blob([image], { type: 'image/png' }),
                                            { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    scenery.texture = gl.createTexture();
    gl.bindTexture(gl.TEXTURE_2D, scenery.texture);
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
    try {
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, gl.RGBA, gl.UNSIGNED_BYTE, picture);
    } finally {
      picture.close();
    }
    // One texel per colour, never blended with its neighbours.
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  }
  if (!scenery.low.every(Number.isFinite)) {
    scenery.low = [-1, -1, -1];
    scenery.high = [1, 1, 1];
  }
}

function releaseScene(gl, scenery) {
  for (const draw of scenery.draws) gl.deleteVertexArray(draw.vertexArray);
  for (const buffer of scenery.buffers) gl.deleteBuffer(buffer);
  if (scenery.texture) gl.deleteTexture(scenery.texture);
}

// ---- The orbit camera

// The start view looks from where zarnic -b looks: its picture steps one
// pixel right and one down for x, one left and one down for y, one up for z,
// a parallel projection along the section's (1, 1, 2). The export writes the
// section's x, y, z as glTF's X, Z, Y, so the eye lies along (1, 2, 1): half
// way round between X and Z, and atan(2 / sqrt 2), about 54.7 degrees, up.
const kStartYaw = Math.PI / 4;
const kStartPitch = Math.atan2(2, Math.SQRT2);
const kTurnStep = Math.PI / 12; // an arrow key turns by 15 degrees
const kZoomStep = 1.25;

function startCamera() {
  return { yaw: kStartYaw, pitch: kStartPitch, zoom: 1 };
}

// Column-major, as WebGL takes it: a parallel projection of the box's
// bounding sphere, the eye on it at yaw and pitch, looking at its centre.
function viewProjection(camera, scenery, aspect) {
  const centre = [0, 1, 2].map((a) => (scenery.low[a] + scenery.high[a]) / 2);
  const radius = Math.max(1e-6, Math.hypot(...[0, 1, 2].map((a) => scenery.high[a] - scenery.low[a])) / 2);
  const back = [Math.cos(camera.pitch) * Math.sin(camera.yaw), Math.sin(camera.pitch), Math.cos(camera.pitch) * Math.cos(camera.yaw)];
  // right = up x back, with the world's up (0, 1, 0); up = back x right.
  const right = [back[2], 0, -back[0]].map((v) => v / Math.hypot(back[2], back[0]));
  const up = [back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2], back[0] * right[1] - back[1] * right[0]];
  // The whole sphere fits the shorter side at zoom 1.
  const half = (1.05 * radius) / camera.zoom;
  const sx = 1 / (aspect >= 1 ? half * aspect : half);
  const sy = 1 / (aspect >= 1 ? half : half / aspect);
  // Depth: the sphere maps into -1..1, nearest first.
  const sz = -1 / (1.05 * radius);
  const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  const m = new Float32Array(16);
  for (let k = 0; k < 3; ++k) {
    m[4 * k] = sx * right[k];
    m[4 * k + 1] = sy * up[k];
    m[4 * k + 2] = sz * back[k];
  }
  m[12] = -sx * dot(right, centre);
  m[13] = -sy * dot(up, centre);
  m[14] = -sz * dot(back, centre);
  m[15] = 1;
  return m;
}

// ---- The view on a canvas

// Makes `canvas` a 3D view. Returns null where WebGL2 is missing; otherwise
// { show(glbBytes), reset(), release() }. It draws only when something changed.
function createView(canvas) {
  let gl = null;
  try {
    gl = canvas.getContext('webgl2', { antialias: false, alpha: false, preserveDrawingBuffer: true });
  } catch {}
  if (!gl) return null;
  const program = compileProgram(gl);
  const viewProjectionAt = gl.getUniformLocation(program, 'viewProjection');
  const modelAt = gl.getUniformLocation(program, 'model');
  const normalMatrixAt = gl.getUniformLocation(program, 'normalMatrix');
  let camera = startCamera();
  let scenery = null;
  let pending = 0;
  let frames = 0;

  const draw = () => {
    pending = 0;
    gl.viewport(0, 0, canvas.width, canvas.height);
    gl.clearColor(0.17, 0.18, 0.2, 1);
    gl.clear(gl.COLOR_BUFFER_BIT | gl.DEPTH_BUFFER_BIT);
    if (scenery) {
      gl.enable(gl.DEPTH_TEST);
      gl.enable(gl.CULL_FACE);
      gl.useProgram(program);
      gl.uniformMatrix4fv(viewProjectionAt, false, viewProjection(camera, scenery, canvas.width / canvas.height));
      gl.activeTexture(gl.TEXTURE0);
      gl.bindTexture(gl.TEXTURE_2D, scenery.texture);
      for (const d of scenery.draws) {
        gl.uniformMatrix4fv(modelAt, false, d.model);
        gl.uniformMatrix3fv(normalMatrixAt, false, d.normals);
        // A mirroring node turns its triangles' winding round with it.
        gl.frontFace(d.mirrors ? gl.CW : gl.CCW);
        gl.bindVertexArray(d.vertexArray);
        gl.drawElements(gl.TRIANGLES, d.count, d.type, d.offset);
      }
      gl.bindVertexArray(null);
    }
    canvas.dataset.frames = ++frames;
  };
  const redraw = () => {
    if (!pending) pending = requestAnimationFrame(draw);
  };

  // Drawn sharp at any pixel ratio: the canvas holds one pixel per device pixel.
  const resize = (width, height) => {
    if (width > 0 && height > 0 && (canvas.width !== width || canvas.height !== height)) {
      canvas.width = width;
      canvas.height = height;
      redraw();
    }
  };
  // (The device pixel box that ResizeObserver can give is not scaled in
  // every Chromium, so the CSS size is scaled here.)
  const observer = new ResizeObserver(([entry]) => {
    resize(Math.round(entry.contentRect.width * devicePixelRatio), Math.round(entry.contentRect.height * devicePixelRatio));
  });
  observer.observe(canvas);

  const turn = (yaw, pitch) => {
    camera.yaw += yaw;
    camera.pitch = Math.max(-1.55, Math.min(1.55, camera.pitch + pitch));
    redraw();
  };
  const zoom = (factor) => {
    camera.zoom = Math.max(0.2, Math.min(40, camera.zoom * factor));
    redraw();
  };
  const reset = () => {
    camera = startCamera();
    redraw();
  };

  canvas.addEventListener('keydown', (event) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const actions = {
      // As a drag that way would: the model's near side follows the arrow.
      ArrowLeft: () => turn(kTurnStep, 0), ArrowRight: () => turn(-kTurnStep, 0),
      ArrowUp: () => turn(0, -kTurnStep), ArrowDown: () => turn(0, kTurnStep),
      '+': () => zoom(kZoomStep), '=': () => zoom(kZoomStep), '-': () => zoom(1 / kZoomStep),
      Home: reset, 0: reset,
    };
    const action = actions[event.key];
    if (!action) return;
    event.preventDefault();
    action();
  });

  // One pointer turns; two (a pinch) zoom by the change of their distance.
  const pointers = new Map();
  const spread = () => {
    const [a, b] = [...pointers.values()];
    return Math.hypot(a.x - b.x, a.y - b.y);
  };
  canvas.addEventListener('pointerdown', (event) => {
    canvas.setPointerCapture(event.pointerId);
    pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
  });
  canvas.addEventListener('pointermove', (event) => {
    const last = pointers.get(event.pointerId);
    if (!last) return;
    if (pointers.size === 1) {
      turn(-(event.clientX - last.x) * 0.01, (event.clientY - last.y) * 0.01);
      last.x = event.clientX;
      last.y = event.clientY;
    } else if (pointers.size === 2) {
      const before = spread();
      last.x = event.clientX;
      last.y = event.clientY;
      if (before > 0) zoom(spread() / before);
    }
  });
  const lift = (event) => pointers.delete(event.pointerId);
  canvas.addEventListener('pointerup', lift);
  canvas.addEventListener('pointercancel', lift);
  canvas.addEventListener('wheel', (event) => {
    event.preventDefault();
    zoom(Math.exp(-event.deltaY * 0.002));
  }, { passive: false });

  return {
    // Replaces what the view shows; drawn at once, so the caller may read it.
    // Resolves to the number of primitives drawn: 0 for a file without cells.
    async show(bytes) {
      const next = await uploadScene(gl, parseGlb(bytes));
      if (scenery) releaseScene(gl, scenery);
      scenery = next;
      camera = startCamera();
      if (pending) cancelAnimationFrame(pending);
      draw();
      return scenery.draws.length;
    },
    reset,
    release() {
      observer.disconnect();
      if (pending) cancelAnimationFrame(pending);
      if (scenery) releaseScene(gl, scenery);
      scenery = null;
      gl.deleteProgram(program);
    },
  };
}
