// The page in headless Chromium, opened from file:// as a user opens it: the
// sample files picked through the file input, and every panel's text,
// picture and download checked against what the native programs give for the
// same files. No request may leave the page's folder, and the console must
// stay free of errors.
//
// usage: node page.mjs --site FOLDER --native ZARNIC HVADUMP ZARNIC-EXPORT --make-inputs PROGRAM [--screenshot PNG]
//
// The 3D view draws through WebGL2 in Chromium's software renderer.
//
// Chromium is the one on PATH, or the one CHROMIUM names. Without it, or
// without `npm ci` run in this folder, the test is skipped (exit status 77),
// unless ZARNIC_WEB_REQUIRE_BROWSER is set.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { test, after } from 'node:test';

const kSiteLimit = 500 * 1000;
const kOpenTarget = 500; // ms from picking the sample to its report and pictures

function option(flag, count = 1) {
  const argv = process.argv;
  const i = argv.indexOf(flag);
  if (i < 0) return undefined;
  return count === 1 ? argv[i + 1] : argv.slice(i + 1, i + 1 + count);
}

function skip(reason) {
  if (process.env.ZARNIC_WEB_REQUIRE_BROWSER) {
    console.error(`page test cannot run: ${reason}`);
    process.exit(1);
  }
  console.log(`page test skipped: ${reason}`);
  process.exit(77);
}

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const folder of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
      const candidate = path.join(folder, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {}
    }
  }
  return undefined;
}

const site = path.resolve(option('--site'));
const [zarnic, hvadump, zarnicExport] = option('--native', 3).map((p) => path.resolve(p));
const makeInputs = option('--make-inputs');
const screenshot = option('--screenshot');
const executablePath = findChromium();
if (!executablePath) skip('no chromium on PATH, and CHROMIUM is not set');
let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  skip(`playwright-core is not installed: run npm ci in ${path.dirname(new URL(import.meta.url).pathname)}`);
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zarnic-page-'));
after(() => fs.rmSync(scratch, { recursive: true, force: true }));
const inputs = path.join(scratch, 'inputs');
fs.mkdirSync(inputs);
assert.equal(spawnSync(makeInputs, [inputs]).status, 0);
const input = (name) => path.join(inputs, name);

// What the native program gives: its streams, status, and the named output.
function native(program, args, output) {
  const folder = fs.mkdtempSync(path.join(scratch, 'native-'));
  for (const name of fs.readdirSync(inputs)) fs.symlinkSync(input(name), path.join(folder, name));
  const run = spawnSync({ zarnic, hvadump, 'zarnic-export': zarnicExport }[program], args, { cwd: folder, encoding: 'latin1' });
  return {
    stdout: Buffer.from(run.stdout, 'latin1').toString('utf8'),
    stderr: Buffer.from(run.stderr, 'latin1').toString('utf8'),
    status: run.status,
    output: output && run.status === 0 ? fs.readFileSync(path.join(folder, output)) : undefined,
  };
}

// The pixels of a 24-bit bottom-up BMP, as RGBA rows from the top, the way a
// canvas gives them back.
function bmpPixels(bmp) {
  const at = bmp.readUInt32LE(10);
  const width = bmp.readInt32LE(18);
  const height = bmp.readInt32LE(22);
  assert.equal(bmp.readUInt16LE(28), 24);
  const stride = Math.ceil((width * 3) / 4) * 4;
  const rgba = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; ++y) {
    const row = at + (height - 1 - y) * stride;
    for (let x = 0; x < width; ++x) {
      const o = (y * width + x) * 4;
      rgba[o] = bmp[row + 3 * x + 2];
      rgba[o + 1] = bmp[row + 3 * x + 1];
      rgba[o + 2] = bmp[row + 3 * x];
      rgba[o + 3] = 255;
    }
  }
  return { width, height, rgba };
}

// The two addresses of a corruption report hang on where memory lies; the
// distance between them is the file's.
function addressesAsDistance(text) {
  return text.replace(/Segment ends at (\S+), marked to end at (\S+)/, (line, a, b) => {
    const address = (t) => BigInt(t.startsWith('0x') ? t : `0x${t}`);
    return `Segment ends at <marked + ${address(a) - address(b)}>`;
  });
}

const isRoot = process.getuid?.() === 0;
const browser = await chromium.launch({
  executablePath,
  headless: true,
  // Chromium will not start as root with its sandbox, and users are not root.
  chromiumSandbox: !isRoot,
  // WebGL2 through SwiftShader, the software renderer, on any machine.
  args: ['--disable-gpu', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
after(() => browser.close());
const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1180, height: 900 } });
const network = [];
// The page's own folder: file://, and later the local server's address.
const ownFolders = ['file:'];
const inOwnFolder = (url) => ownFolders.some((start) => url.startsWith(start));
await context.route('**/*', (route) => {
  const url = route.request().url();
  if (inOwnFolder(url)) return route.continue();
  network.push(url);
  return route.abort();
});
const page = await context.newPage();
const consoleErrors = [];
const watchConsole = (watched) => {
  watched.on('console', (message) => { if (message.type() === 'error') consoleErrors.push(message.text()); });
  watched.on('pageerror', (error) => consoleErrors.push(String(error)));
};
watchConsole(page);
page.on('request', (request) => {
  const url = request.url();
  if (!inOwnFolder(url) && !/^(blob|data):/.test(url)) network.push(url);
});

const panel = (name) => page.locator(`.panel[data-file="${name}"]`);
const waitDone = (name) => page.waitForSelector(`.panel[data-file="${name}"][data-state="done"]`);

// A .glb whose JSON chunk `edit` has changed, the binary chunk as it was.
function withJson(glb, edit) {
  const jsonLength = glb.readUInt32LE(12);
  const json = JSON.parse(glb.subarray(20, 20 + jsonLength).toString('utf8'));
  edit(json);
  const text = Buffer.from(JSON.stringify(json), 'utf8');
  const padded = Buffer.concat([text, Buffer.alloc((4 - (text.length % 4)) % 4, 0x20)]);
  const rest = glb.subarray(20 + jsonLength);
  const head = Buffer.alloc(20);
  head.write('glTF', 0, 'latin1');
  head.writeUInt32LE(2, 4);
  head.writeUInt32LE(20 + padded.length + rest.length, 8);
  head.writeUInt32LE(padded.length, 12);
  head.write('JSON', 16, 'latin1');
  return Buffer.concat([head, padded, rest]);
}

// What a run block shows of one stream, 'stdout' or 'stderr', or with none
// named of both together in the order shown; '' where it printed nothing.
async function printed(area, stream) {
  const pre = area.locator('pre.printed');
  if ((await pre.count()) === 0) return '';
  return pre.first().evaluate((shown, kind) => [...shown.children]
    .filter((part) => !kind || part.classList.contains(kind)).map((part) => part.textContent).join(''), stream);
}

// Chromium's limit on several downloads from one page now and then drops
// one that a click started, however the page offered it; a click that
// starts none is tried again, twice.
async function download(link) {
  for (let attempt = 1; ; ++attempt) {
    try {
      const [saved] = await Promise.all([page.waitForEvent('download', { timeout: 5000 }), link.click()]);
      return fs.readFileSync(await saved.path());
    } catch (error) {
      if (attempt === 3 || error.name !== 'TimeoutError') throw error;
    }
  }
}

// A view's pixels as RGBA rows from the top, read back through a 2D canvas.
async function canvasRgba(canvas) {
  const { width, height, base64 } = await canvas.evaluate((view) => {
    const copy = document.createElement('canvas');
    copy.width = view.width;
    copy.height = view.height;
    const context = copy.getContext('2d');
    context.drawImage(view, 0, 0);
    const rgba = context.getImageData(0, 0, copy.width, copy.height).data;
    let text = '';
    for (let i = 0; i < rgba.length; i += 0x8000) text += String.fromCharCode(...rgba.subarray(i, i + 0x8000));
    return { width: copy.width, height: copy.height, base64: btoa(text) };
  });
  const rgba = Buffer.from(base64, 'base64');
  const at = (x, y) => rgba.subarray(4 * (y * width + x), 4 * (y * width + x) + 3);
  return { width, height, rgba, at };
}

// What a 3D view shows: its pixels (canvasRgba), with the middle of the
// pixels of each marker colour (x and y in canvas pixels, y down) and how
// many there are. Each marker is of one pure colour, dimmed on its sides.
async function viewPixels(canvas) {
  const { width, height, rgba } = await canvasRgba(canvas);
  const kinds = {
    white: (r, g, b) => r > 120 && Math.abs(r - g) < 8 && Math.abs(g - b) < 8,
    red: (r, g, b) => r > 120 && g < 30 && b < 30,
    green: (r, g, b) => g > 120 && r < 30 && b < 30,
    blue: (r, g, b) => b > 120 && r < 30 && g < 30,
  };
  const markers = {};
  for (const [kind, test] of Object.entries(kinds)) {
    let count = 0, x = 0, y = 0;
    for (let i = 0; i < rgba.length; i += 4) {
      if (!test(rgba[i], rgba[i + 1], rgba[i + 2])) continue;
      ++count;
      x += (i / 4) % width;
      y += Math.floor(i / 4 / width);
    }
    markers[kind] = { count, x: x / count, y: y / count };
  }
  let sum = 0;
  for (let i = 0; i < rgba.length; ++i) sum = (sum * 31 + rgba[i]) >>> 0;
  return { width, height, markers, sum };
}

// Waits until the view has drawn every change asked of it so far.
const settled = (target) => target.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

// The pixels of a PNG the page offers, as the browser decodes it.
function pngPixels(link) {
  return link.evaluate(async (a) => {
    const img = new Image();
    img.src = a.href;
    await img.decode();
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(img, 0, 0);
    return { width: canvas.width, height: canvas.height,
             rgba: Array.from(context.getImageData(0, 0, canvas.width, canvas.height).data) };
  });
}

// The picture as the browser decoded it, read back through a canvas.
function canvasPixels(img) {
  return img.evaluate((image) => {
    const canvas = document.createElement('canvas');
    canvas.width = image.naturalWidth;
    canvas.height = image.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(image, 0, 0);
    return { width: canvas.width, height: canvas.height,
             rgba: Array.from(context.getImageData(0, 0, canvas.width, canvas.height).data) };
  });
}

// The view's background, (0.17, 0.18, 0.2) of full brightness, is darker
// than any face the models below show.
const isModel = ([r, g, b]) => r + g + b > 3 * 80;

// The box around every pixel of the model: left, top, right, bottom.
function modelBox(shot) {
  const box = { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity };
  for (let y = 0; y < shot.height; ++y)
    for (let x = 0; x < shot.width; ++x) {
      if (!isModel(shot.at(x, y))) continue;
      box.left = Math.min(box.left, x);
      box.right = Math.max(box.right, x);
      box.top = Math.min(box.top, y);
      box.bottom = Math.max(box.bottom, y);
    }
  return box;
}

// Pixels that stand alone much darker than all eight of their neighbours:
// the background seen through a crack between two faces.
function cracks(shot) {
  const light = (x, y) => { const [r, g, b] = shot.at(x, y); return r + g + b; };
  let found = 0;
  for (let y = 1; y + 1 < shot.height; ++y)
    for (let x = 1; x + 1 < shot.width; ++x) {
      const here = light(x, y);
      let darker = true;
      for (let dy = -1; dy <= 1 && darker; ++dy)
        for (let dx = -1; dx <= 1 && darker; ++dx)
          if ((dx || dy) && light(x + dx, y + dy) < here + 3 * 40) darker = false;
      if (darker) ++found;
    }
  return found;
}

// Opens one of the inputs, waits for its view to be drawn, runs `check` on
// the view's canvas, and closes the panel again, whatever the check found.
async function viewing(name, check) {
  await page.setInputFiles('#files', [input(name)]);
  await waitDone(name);
  await settled(page);
  try {
    await check(panel(name).locator('.view canvas'));
  } finally {
    await panel(name).locator('button.close').click();
  }
}

test('the page, opened from file://', async (t) => {
  await page.goto(pathToFileURL(path.join(site, 'index.html')).href);

  await t.test('by keyboard, the first stop is the file input', async () => {
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'files');
  });

  await t.test('everything the page loads stays under 500 KB', () => {
    const total = fs.readdirSync(site).reduce((sum, name) => sum + fs.statSync(path.join(site, name)).size, 0);
    console.log(`site: ${total} bytes in ${fs.readdirSync(site).length} files`);
    assert.ok(total < kSiteLimit, `${total} bytes`);
  });

  await t.test('the sample: report, dump and pictures as the native programs give them', async () => {
    const started = Date.now();
    await page.setInputFiles('#files', [input('tank.vxl'), input('tank.hva')]);
    await Promise.all([waitDone('tank.vxl'), waitDone('tank.hva')]);
    const took = Date.now() - started;
    const pageTook = await page.evaluate(() => Number(document.body.dataset.lastOpenMs));
    console.log(`picked to report and pictures shown: ${took} ms (the page's own count: ${pageTook} ms; target < ${kOpenTarget} ms)`);

    if (screenshot) {
      await page.evaluate(() => { document.activeElement.blur(); window.scrollTo(0, 0); });
      // Down to the 3D view's controls, whole.
      const bottom = await page.locator('.panel[data-file="tank.vxl"] .view-controls')
        .evaluate((controls) => Math.ceil(controls.getBoundingClientRect().bottom + 16));
      await page.screenshot({ path: screenshot, fullPage: true, clip: { x: 0, y: 0, width: 1180, height: bottom } });
      console.log(`screenshot: ${screenshot}`);
    }

    const report = native('zarnic', ['tank.vxl']);
    assert.equal(await printed(panel('tank.vxl').locator('.run').first(), 'stdout'), report.stdout);
    assert.equal(await printed(panel('tank.hva'), 'stdout'), native('hvadump', ['tank.hva']).stdout);
    assert.equal(await printed(panel('tank.hva'), 'stderr'), '');

    const figures = panel('tank.vxl').locator('figure.picture');
    assert.equal(await figures.count(), 2);
    // Each picture named as the report names its section, beside the command
    // that drew it, which counts from 1.
    const captions = ['Section 0 "tank" (zarnic -b 1)', 'Section 1 "crate" (zarnic -b 2)'];
    for (const section of [1, 2]) {
      assert.equal(await figures.nth(section - 1).locator('figcaption .section').textContent(), captions[section - 1]);
      const expected = native('zarnic', ['-b', String(section), 'tank.vxl', 'out.bmp'], 'out.bmp');
      const figure = figures.nth(section - 1);
      const shown = await canvasPixels(figure.locator('img'));
      const pixels = bmpPixels(expected.output);
      assert.equal(shown.width, pixels.width);
      assert.equal(shown.height, pixels.height);
      assert.ok(Buffer.from(shown.rgba).equals(pixels.rgba), `section ${section}: pixels differ`);
      const links = figure.locator('a.download');
      assert.deepEqual(await links.evaluateAll((list) => list.map((a) => a.download)),
                       [`tank-${section}.bmp`, `tank-${section}.png`, `tank-${section}.vox`]);
      assert.ok((await download(links.nth(0))).equals(expected.output));
      assert.equal(await figure.locator('.stdout').textContent(),
                   expected.stdout.replace('out.bmp', `tank-${section}.bmp`));
      // The PNG is the BMP's picture, pixel for pixel.
      const png = await download(links.nth(1));
      assert.ok(png.subarray(0, 8).equals(Buffer.from([137, 80, 78, 71, 13, 10, 26, 10])), 'a PNG file');
      const fromPng = await pngPixels(links.nth(1));
      assert.deepEqual([fromPng.width, fromPng.height], [pixels.width, pixels.height]);
      assert.ok(Buffer.from(fromPng.rgba).equals(pixels.rgba), `section ${section}: the PNG's pixels differ`);
      const vox = native('zarnic-export', [String(section), 'tank.vxl', `tank-${section}.vox`], `tank-${section}.vox`);
      assert.ok((await download(links.nth(2))).equals(vox.output), `tank-${section}.vox differs`);
    }
  });

  await t.test('the 3D view downloads the .glb, the .stl and the whole model\'s .vox that the native zarnic-export writes', async () => {
    const block = panel('tank.vxl').locator('.view-block');
    const run = block.locator('.view-run');
    const check = async (args, output) => {
      await run.locator('.command', { hasText: `$ zarnic-export ${args.join(' ')}` }).waitFor();
      const expected = native('zarnic-export', args, output);
      assert.equal(await printed(run, 'stdout'), expected.stdout);
      assert.equal(await printed(run, 'stderr'), '');
      // The .glb that the view draws, then the same choice in the other formats.
      await run.locator('.other-formats').waitFor();
      // The whole model's .vox too; a section's is beside its picture.
      const outputs = [output, output.replace(/\.glb$/, '.stl'), ...(args.length === 2 ? [output.replace(/\.glb$/, '.vox')] : [])];
      const links = run.locator('a.download');
      assert.deepEqual(await links.evaluateAll((list) => list.map((a) => a.download)), outputs);
      for (const [k, name] of outputs.entries()) {
        const written = native('zarnic-export', [...args.slice(0, -1), name], name).output;
        assert.ok((await download(links.nth(k))).equals(written), `${name} differs`);
      }
      assert.ok(await block.locator('canvas').isVisible());
    };
    // The choice starts on the whole model and lists the sections as the report names them.
    assert.deepEqual(await block.locator('option').allTextContents(),
                     ['the whole model', 'Section 0 "tank" (zarnic-export 1)', 'Section 1 "crate" (zarnic-export 2)']);
    await check(['tank.vxl', 'tank.glb'], 'tank.glb');
    await block.locator('select').selectOption('2');
    await check(['2', 'tank.vxl', 'tank-2.glb'], 'tank-2.glb');
    await block.locator('select').selectOption('');
    await check(['tank.vxl', 'tank.glb'], 'tank.glb');
  });

  await t.test('a .glb that fails to upload half way leaves no buffer or vertex array behind', async () => {
    const glb = native('zarnic-export', ['tank.vxl', 'tank.glb'], 'tank.glb').output;
    // The second section's primitive loses its material: its vertex array
    // and buffers are made before the view finds it has no palette picture.
    const broken = withJson(glb, (json) => { delete json.meshes[json.nodes[1].mesh].primitives[0].material; });
    const counts = await page.evaluate(async ([good, bad]) => {
      const proto = WebGL2RenderingContext.prototype;
      const live = { buffers: 0, vertexArrays: 0 };
      const kept = {};
      const count = (name, field, by) => {
        kept[name] = proto[name];
        proto[name] = function (...args) {
          live[field] += by;
          return kept[name].apply(this, args);
        };
      };
      count('createBuffer', 'buffers', 1);
      count('deleteBuffer', 'buffers', -1);
      count('createVertexArray', 'vertexArrays', 1);
      count('deleteVertexArray', 'vertexArrays', -1);
      const canvas = document.createElement('canvas');
      document.body.append(canvas);
      const view = createView(canvas);
      try {
        await view.show(new Uint8Array(good));
        const shown = { ...live };
        let failure = '';
        await view.show(new Uint8Array(bad)).catch((error) => { failure = error.message; });
        const afterFailure = { ...live };
        view.release();
        return { shown, failure, afterFailure, released: { ...live } };
      } finally {
        canvas.remove();
        Object.assign(proto, kept);
      }
    }, [[...glb], [...broken]]);
    assert.equal(counts.failure, 'a primitive has no palette picture');
    // The tank's two sections: two vertex arrays, four buffer views each.
    assert.deepEqual(counts.shown, { buffers: 8, vertexArrays: 2 });
    assert.deepEqual(counts.afterFailure, counts.shown);
    assert.deepEqual(counts.released, { buffers: 0, vertexArrays: 0 });
  });

  await t.test('the marker model: the start view as zarnic -b draws it, turned and reset by keyboard', async () => {
    await page.setInputFiles('#files', [input('markers.vxl')]);
    await waitDone('markers.vxl');
    const canvas = panel('markers.vxl').locator('canvas');
    const first = await viewPixels(canvas);
    const { white, red, green, blue } = first.markers;
    for (const [kind, marker] of Object.entries(first.markers)) assert.ok(marker.count > 20, `${kind}: ${marker.count} pixels`);
    // As in the picture: x to the right of the origin, y to its left, z above it.
    assert.ok(red.x > white.x + 10, `x marker at ${red.x}, origin at ${white.x}`);
    assert.ok(green.x < white.x - 10, `y marker at ${green.x}, origin at ${white.x}`);
    assert.ok(blue.y < white.y - 10, `z marker at ${blue.y}, origin at ${white.y}`);
    assert.ok(Math.abs(blue.x - white.x) < 5, 'z above the origin, not beside it');

    // Nothing changes, nothing is drawn.
    const frames = Number(await canvas.getAttribute('data-frames'));
    await page.waitForTimeout(300);
    assert.equal(Number(await canvas.getAttribute('data-frames')), frames);

    await canvas.focus();
    await page.keyboard.press('ArrowLeft');
    await settled(page);
    const turned = await viewPixels(canvas);
    assert.notEqual(turned.sum, first.sum, 'an arrow key turns the model');
    // Twelve steps of 15 degrees: half a turn, x and y change sides; z stays above.
    for (let i = 1; i < 12; ++i) await page.keyboard.press('ArrowLeft');
    await settled(page);
    const half = (await viewPixels(canvas)).markers;
    assert.ok(half.red.x < half.white.x - 10, `half a turn: x marker at ${half.red.x}, origin at ${half.white.x}`);
    assert.ok(half.green.x > half.white.x + 10, `half a turn: y marker at ${half.green.x}, origin at ${half.white.x}`);
    assert.ok(half.blue.y < half.white.y - 10, 'half a turn: z still above');

    await page.keyboard.press('Home');
    await settled(page);
    assert.equal((await viewPixels(canvas)).sum, first.sum, 'Home gives back the start view');
    await page.keyboard.press('+');
    await settled(page);
    const nearer = (await viewPixels(canvas)).markers;
    assert.ok(nearer.white.count > 1.3 * white.count, `+ zooms in: ${nearer.white.count} against ${white.count} pixels`);
    await page.keyboard.press('-');
    await page.keyboard.press('-');
    await settled(page);
    assert.ok((await viewPixels(canvas)).markers.white.count < 0.8 * white.count, '- zooms out');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('0');
    await settled(page);
    assert.equal((await viewPixels(canvas)).sum, first.sum, '0 gives back the start view');

    // A drag turns, the wheel zooms, and the labelled button resets.
    const box = await canvas.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + 120, box.y + box.height / 2 + 30, { steps: 4 });
    await page.mouse.up();
    await page.mouse.wheel(0, -200);
    await settled(page);
    assert.notEqual((await viewPixels(canvas)).sum, first.sum, 'a drag and the wheel change the view');
    const reset = panel('markers.vxl').locator('button.reset');
    assert.equal(await reset.textContent(), 'Reset view');
    await reset.click();
    await settled(page);
    assert.equal((await viewPixels(canvas)).sum, first.sum, 'the button gives back the start view');
    assert.match(await canvas.getAttribute('aria-label'), /^3D view of markers\.vxl, the whole model$/);
    assert.ok(await panel('markers.vxl').locator(`#${await canvas.getAttribute('aria-describedby')}`).textContent());
    await panel('markers.vxl').locator('button.close').click();
  });

  await t.test('the sample: the crate stands beside the tank, where its offset puts it', async () => {
    const shot = await canvasRgba(panel('tank.vxl').locator('.view canvas'));
    // The crate's two browns against the tank's greens and greys.
    const crate = { count: 0, x: 0 }, tank = { count: 0, x: 0 };
    for (let y = 0; y < shot.height; ++y)
      for (let x = 0; x < shot.width; ++x) {
        const [r, g, b] = shot.at(x, y);
        const kind = r > 1.2 * g && g > 1.5 * b ? crate : g > 1.1 * r && g > 1.1 * b ? tank : null;
        if (!kind) continue;
        ++kind.count;
        kind.x += x;
      }
    assert.ok(crate.count > 300 && tank.count > 3000, `crate ${crate.count}, tank ${tank.count} pixels`);
    // Its offset, 14 along x and -8 along y, puts its middle 22 / sqrt 2
    // units right of the tank's on the screen, a third of the view's width.
    const apart = (crate.x / crate.count - tank.x / tank.count) / shot.width;
    assert.ok(apart > 0.2 && apart < 0.45, `the crate ${apart} of the width right of the tank`);
  });

  await t.test('a section\'s matrix turns and mirrors it in the view', async () => {
    for (const name of ['markers-turned.vxl', 'markers-mirrored.vxl']) await viewing(name, async (canvas) => {
      const { white, red, blue } = (await viewPixels(canvas)).markers;
      // A quarter turn takes x to y, and the mirror x to -x: both put the
      // red cell left of the origin, where it is right of it unturned.
      assert.ok(red.count > 20 && red.x < white.x - 10, `${name}: red at ${red.x}, white at ${white.x}`);
      assert.ok(blue.y < white.y - 10, `${name}: z still above`);
      // The faces turned towards the eye are the ones drawn: the tops, lit
      // fully, not the insides of the bottoms.
      // The white cell's faces by their shade: its top at full light, the
      // side facing right (X) at 0.8 of it and the one facing left (Z) at
      // 0.68, whichever of the cell's own sides the matrix turned there.
      const shot = await canvasRgba(canvas);
      const shades = { top: [255, 0, 0], right: [204, 0, 0], left: [173, 0, 0] }; // level, count, sum of x
      for (let y = 0; y < shot.height; ++y)
        for (let x = 0; x < shot.width; ++x) {
          const [r, g, b] = shot.at(x, y);
          if (r !== g || g !== b) continue;
          for (const shade of Object.values(shades)) if (Math.abs(r - shade[0]) <= 2) { ++shade[1]; shade[2] += x; }
        }
      for (const [side, [, count]] of Object.entries(shades)) assert.ok(count > 20, `${name}: ${count} pixels of the white cell's ${side}`);
      assert.ok(shades.right[2] / shades.right[1] > shades.left[2] / shades.left[1] + 3, `${name}: the brighter side is not on the right`);
    });
  });

  await t.test('ArrowRight and a drag to the right turn the model the same way', () => viewing('markers.vxl', async (canvas) => {
    const where = async () => {
      const { white, red, green } = (await viewPixels(canvas)).markers;
      return { red: red.x - white.x, green: green.x - white.x };
    };
    const start = await where();
    await canvas.focus();
    await page.keyboard.press('ArrowRight');
    await settled(page);
    const keyed = await where();
    await page.keyboard.press('Home');
    const box = await canvas.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2 + 60, box.y + box.height / 2, { steps: 3 });
    await page.mouse.up();
    await settled(page);
    const dragged = await where();
    // The near side follows: turned about the upright axis from 45 degrees
    // towards x, the x marker moves out to the right and the y marker in
    // from the left, both rightwards.
    for (const [how, seen] of [['ArrowRight', keyed], ['a drag to the right', dragged]]) {
      assert.ok(seen.red > start.red + 2, `${how}: x marker from ${start.red} to ${seen.red}`);
      assert.ok(seen.green > start.green + 2, `${how}: y marker from ${start.green} to ${seen.green}`);
    }
  }));

  await t.test('the wheel away from the view zooms out, towards it zooms in', () => viewing('markers.vxl', async (canvas) => {
    const start = (await viewPixels(canvas)).markers.white.count;
    const box = await canvas.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    // A positive deltaY: the wheel rolled down, as it scrolls a page down.
    await page.mouse.wheel(0, 200);
    await settled(page);
    const out = (await viewPixels(canvas)).markers.white.count;
    assert.ok(out < 0.8 * start, `rolled down: ${out} against ${start} pixels`);
    await page.mouse.wheel(0, -400);
    await settled(page);
    const inwards = (await viewPixels(canvas)).markers.white.count;
    assert.ok(inwards > 1.3 * start, `rolled up: ${inwards} against ${start} pixels`);
  }));

  await t.test('the cube: a top brighter than its sides, and its proportions on a wide canvas', () => viewing('cube.vxl', async (canvas) => {
    // Looked at along (1, 2, 1), a cube of side 2a shows 2 sqrt 2 a wide and
    // 2 sqrt 3 a high. The top's middle lies a / sqrt 3 above the middle of
    // the outline, the sides' a / sqrt 2 to either side and a / sqrt 3 below.
    const look = async () => {
      const shot = await canvasRgba(canvas);
      const box = modelBox(shot);
      const [cx, cy] = [(box.left + box.right) / 2, (box.top + box.bottom) / 2];
      const a = (box.bottom - box.top + 1) / (2 * Math.sqrt(3));
      const at = (dx, dy) => shot.at(Math.round(cx + dx * a), Math.round(cy + dy * a))[0];
      return { shot, ratio: (box.right - box.left + 1) / (box.bottom - box.top + 1),
               top: at(0, -1 / Math.sqrt(3)), right: at(1 / Math.SQRT2, 1 / Math.sqrt(3)),
               left: at(-1 / Math.SQRT2, 1 / Math.sqrt(3)) };
    };
    const seen = await look();
    // The palette's 200 on the top; the sides dimmer.
    assert.ok(Math.abs(seen.top - 200) <= 3, `top ${seen.top}`);
    assert.ok(seen.right < seen.top - 20 && seen.left < seen.top - 20, `top ${seen.top}, sides ${seen.right} and ${seen.left}`);
    const square = Math.sqrt(2 / 3);
    assert.ok(Math.abs(seen.ratio / square - 1) < 0.04, `width / height ${seen.ratio}, not ${square}`);
    for (const shape of ['3 / 1', '1 / 2']) {
      await canvas.evaluate((view, ratio) => { view.style.aspectRatio = ratio; view.style.maxHeight = 'none'; }, shape);
      await page.waitForFunction((view) => Math.abs(view.width / view.height - view.clientWidth / view.clientHeight) < 0.01,
                                 await canvas.elementHandle());
      await settled(page);
      const wide = await look();
      assert.ok(Math.abs(wide.ratio / square - 1) < 0.04, `${shape}: width / height ${wide.ratio}, not ${square}`);
    }
  }));

  await t.test('a far marker is hidden behind a near block, and seen from the other side', () => viewing('hidden-marker.vxl', async (canvas) => {
    const { white, red } = (await viewPixels(canvas)).markers;
    assert.ok(white.count > 1000, `${white.count} pixels of the block's grey top`);
    assert.equal(red.count, 0, 'the red cell shows through the block');
    await canvas.focus();
    for (let i = 0; i < 12; ++i) await page.keyboard.press('ArrowLeft');
    await settled(page);
    const behind = (await viewPixels(canvas)).markers.red.count;
    assert.ok(behind > 20, `half a turn round: ${behind} red pixels`);
  }));

  await t.test('a model whose first section is empty: the warning before "saved", and the second drawn', () => viewing('empty-first.vxl', async (canvas) => {
    const run = panel('empty-first.vxl').locator('.view-run');
    // As a terminal shows both streams of the run.
    assert.equal(await printed(run),
                 'Warning: voxel section 1 has no cells; there is nothing of it to show\n' +
                 'Voxel model saved as "empty-first.glb"\n');
    assert.equal(await printed(run, 'stderr'), 'Warning: voxel section 1 has no cells; there is nothing of it to show\n');
    const { white, red, green, blue } = (await viewPixels(canvas)).markers;
    for (const [kind, marker] of Object.entries({ white, red, green, blue })) assert.ok(marker.count > 20, `${kind}: ${marker.count} pixels`);
    assert.ok(red.x > white.x + 10 && green.x < white.x - 10, 'the markers as in markers.vxl');
  }));

  await t.test('a model without cells: the view says there is nothing to draw', () => viewing('no-cells.vxl', async () => {
    const block = panel('no-cells.vxl').locator('.view-block');
    assert.equal(await block.locator('.view-run .nothing').textContent(), 'Nothing to draw: the whole model has no cells.');
    assert.ok(await block.locator('canvas').isHidden());
    assert.equal(await printed(block.locator('.view-run'), 'stderr'),
                 'Warning: voxel section 1 has no cells; there is nothing of it to show\n');
  }));

  await t.test('a ball, zoomed in and turned, shows no crack between its faces', () => viewing('ball.vxl', async (canvas) => {
    await canvas.focus();
    for (const key of ['+', '+', '+', '+', 'ArrowLeft', 'ArrowUp']) await page.keyboard.press(key);
    await settled(page);
    const shot = await canvasRgba(canvas);
    let covered = 0;
    for (let y = 0; y < shot.height; ++y) for (let x = 0; x < shot.width; ++x) if (isModel(shot.at(x, y))) ++covered;
    assert.ok(covered > 0.6 * shot.width * shot.height, `the ball covers ${covered} of ${shot.width * shot.height} pixels`);
    assert.equal(cracks(shot), 0);
  }));

  await t.test('zoom makes the pictures larger, pixel for pixel', async () => {
    const img = panel('tank.vxl').locator('figure.picture img').first();
    const natural = await img.evaluate((i) => i.naturalWidth);
    await panel('tank.vxl').locator('.zoom input').fill('16');
    assert.equal(await img.evaluate((i) => i.getBoundingClientRect().width), natural * 16);
    await panel('tank.vxl').locator('.zoom input').fill('4');
  });

  await t.test('join is offered only with another voxel file, and starts on it', async () => {
    // The HVA file is no voxel file to join with.
    const tankJoin = panel('tank.vxl').locator('form.join');
    assert.ok(await tankJoin.locator('select').isDisabled());
    assert.ok(await tankJoin.locator('button').isDisabled());
    await page.setInputFiles('#files', [input('other-palette.vxl')]);
    await waitDone('other-palette.vxl');
    for (const [name, other] of [['tank.vxl', 'other-palette.vxl'], ['other-palette.vxl', 'tank.vxl']]) {
      const join = panel(name).locator('form.join');
      assert.ok(await join.locator('select').isEnabled(), name);
      assert.ok(await join.locator('button').isEnabled(), name);
      assert.equal(await join.locator('select').inputValue(), other, `${name} starts on the other file`);
      assert.deepEqual(await join.locator('option').evaluateAll((list) => list.map((o) => o.value)), [other, name]);
    }
  });

  await t.test('extract, rescale and join download what the native programs write', async () => {
    const tank = panel('tank.vxl');
    const result = tank.locator('.action-result');
    const check = async (expected, output) => {
      await result.locator('a.download').waitFor();
      assert.equal(await printed(result, 'stdout'), expected.stdout);
      assert.equal(await printed(result, 'stderr'), expected.stderr);
      assert.equal(await result.locator('a.download').getAttribute('download'), output);
      assert.ok((await download(result.locator('a.download'))).equals(expected.output), `${output} differs`);
    };

    await tank.locator('form.extract input').fill('2');
    await tank.locator('form.extract button').click();
    await check(native('zarnic', ['-e', '2', 'tank.vxl', 'tank-section-2.vxl'], 'tank-section-2.vxl'), 'tank-section-2.vxl');

    await tank.locator('form.rescale input').fill('2.5');
    await tank.locator('form.rescale button').click();
    await check(native('zarnic', ['-r', '2.5', 'tank.vxl', 'tank-rescaled.vxl'], 'tank-rescaled.vxl'), 'tank-rescaled.vxl');

    await tank.locator('form.join select').selectOption('other-palette.vxl');
    await tank.locator('form.join button').click();
    const joined = native('zarnic', ['-j', 'tank.vxl', 'other-palette.vxl', 'tank-joined.vxl'], 'tank-joined.vxl');
    assert.match(joined.stderr, /palettes differ/);
    await check(joined, 'tank-joined.vxl');
  });

  await t.test('a failed command shows its messages and offers no download', async () => {
    const tank = panel('tank.vxl');
    const result = tank.locator('.action-result');
    await tank.locator('form.extract input').fill('9');
    await tank.locator('form.extract button').click();
    await result.locator('.command', { hasText: '-e 9' }).waitFor();
    assert.equal(await printed(result, 'stderr'),
                 native('zarnic', ['-e', '9', 'tank.vxl', 'tank-section-9.vxl']).stderr);
    assert.equal(await result.locator('a.download').count(), 0);
  });

  // The three programs are one module on the page, each command a fresh
  // instance of it: whatever a run left behind, in memory, in its files or in
  // its handlers, must not reach the next, whichever program that is.
  await t.test('each program run again in the same page, after the others, gives the same bytes', async () => {
    const runs = [
      ['zarnic', ['-b', '1', 'tank.vxl', 'out.bmp'], 'out.bmp'],
      ['zarnic-export', ['tank.vxl', 'out.glb'], 'out.glb'],
      ['zarnic-export', ['corrupt-stream.vxl', 'out.glb'], 'out.glb'],
      ['hvadump', ['tank.hva']],
      ['zarnic', ['-e', '9', 'tank.vxl', 'out.vxl'], 'out.vxl'],
      ['zarnic', ['-r', '2.5', 'tank.vxl', 'out.vxl'], 'out.vxl'],
      ['zarnic-export', ['2', 'tank.vxl', 'out.stl'], 'out.stl'],
      ['hvadump', []],
    ];
    const files = ['tank.vxl', 'tank.hva', 'corrupt-stream.vxl'].map((name) => [name, fs.readFileSync(input(name)).toString('base64')]);
    const rounds = await page.evaluate(async ({ runs, files }) => {
      const bytes = files.map(([name, base64]) => [name, Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))]);
      const base64Of = (list) => {
        let text = '';
        for (let i = 0; i < list.length; i += 0x8000) text += String.fromCharCode(...list.subarray(i, i + 0x8000));
        return btoa(text);
      };
      const shown = [];
      for (let round = 0; round < 2; ++round) {
        for (const [program, args, output] of runs) {
          const result = await runProgram(program, args, bytes, output ? [output] : []);
          const written = output && result.files.get(output);
          shown.push({ status: result.status, stdout: result.stdout, stderr: result.stderr,
                       output: written ? base64Of(written) : undefined });
        }
      }
      return shown;
    }, { runs, files });
    assert.equal(rounds.length, 2 * runs.length);
    for (const [k, [program, args, output]] of runs.entries()) {
      const command = [program, ...args].join(' ');
      const [first, second] = [rounds[k], rounds[runs.length + k]];
      assert.deepEqual(second, first, `${command}: the second run differs from the first`);
      const expected = native(program, args, output);
      assert.equal(first.status, expected.status, command);
      assert.equal(first.stdout, expected.stdout, command);
      assert.equal(addressesAsDistance(first.stderr), addressesAsDistance(expected.stderr), command);
      assert.equal(first.output, expected.output?.toString('base64'), command);
    }
  });

  await t.test('a corrupt file and a 2 MiB file show the programs\' messages', async () => {
    await page.setInputFiles('#files', [input('corrupt-stream.vxl'), input('2mib.vxl')]);
    await Promise.all([waitDone('corrupt-stream.vxl'), waitDone('2mib.vxl')]);

    const corrupt = panel('corrupt-stream.vxl');
    assert.equal(await printed(corrupt.locator('.run').first(), 'stdout'),
                 native('zarnic', ['corrupt-stream.vxl']).stdout);
    const broken = corrupt.locator('figure.picture').nth(1);
    assert.equal(await broken.locator('figcaption .section').textContent(), 'Section 1 "crate" (zarnic -b 2)');
    const expected = native('zarnic', ['-b', '2', 'corrupt-stream.vxl', 'corrupt-stream-2.bmp']);
    assert.match(expected.stderr, /^Error decoding voxel stream/);
    assert.equal(addressesAsDistance(await printed(broken, 'stderr')),
                 addressesAsDistance(expected.stderr));
    assert.equal(await broken.locator('img, a.download').count(), 0);
    assert.equal(await corrupt.locator('figure.picture').nth(0).locator('img').count(), 1);

    // The whole model holds the corrupt section: the export's two lines, no
    // .glb and no view; its first section alone is drawn.
    const view = corrupt.locator('.view-block');
    const refusal = native('zarnic-export', ['corrupt-stream.vxl', 'corrupt-stream.glb']);
    assert.equal(refusal.stderr.split('\n').length, 3);
    assert.equal(addressesAsDistance(await printed(view.locator('.view-run'), 'stderr')),
                 addressesAsDistance(refusal.stderr));
    assert.equal(await view.locator('a.download').count(), 0);
    assert.ok(await view.locator('canvas').isHidden());
    await view.locator('select').selectOption('1');
    await view.locator('.view-run a.download').first().waitFor();
    assert.ok(await view.locator('canvas').isVisible());
    assert.ok((await download(view.locator('a.download').first())).equals(
      native('zarnic-export', ['1', 'corrupt-stream.vxl', 'corrupt-stream-1.glb'], 'corrupt-stream-1.glb').output));

    const big = panel('2mib.vxl');
    const refused = native('zarnic', ['2mib.vxl']);
    assert.equal(refused.status, 1);
    assert.equal(await printed(big, 'stderr'), refused.stderr);
    // A file that did not load offers nothing to convert, nor is it offered to join with.
    assert.equal(await big.locator('pre .stdout, figure, form').count(), 0);
    assert.deepEqual(await panel('tank.vxl').locator('form.join option').evaluateAll((list) => list.map((o) => o.value)),
                     ['other-palette.vxl', 'corrupt-stream.vxl', 'tank.vxl']);
  });

  await t.test('a file dropped on the page opens like a picked one', async () => {
    const bytes = fs.readFileSync(input('tank.hva')).toString('base64');
    const dropped = await page.evaluateHandle((base64) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], 'dropped.hva'));
      return transfer;
    }, bytes);
    await page.dispatchEvent('#panels', 'dragover', { dataTransfer: dropped });
    await page.dispatchEvent('#panels', 'drop', { dataTransfer: dropped });
    await waitDone('dropped.hva');
    assert.equal(await printed(panel('dropped.hva'), 'stdout'),
                 native('hvadump', ['tank.hva']).stdout);
  });

  await t.test('a file name is shown as text, never as markup', async () => {
    const name = '<img src=x onerror=alert(1)>.vxl';
    await page.setInputFiles('#files', [{ name, mimeType: 'application/octet-stream', buffer: fs.readFileSync(input('tank.vxl')) }]);
    await waitDone(name.replace(/"/g, '\\"'));
    assert.equal(await panel(name).locator('h2').textContent(), name);
    assert.equal(await page.locator('img[src="x"]').count(), 0);
  });

  await t.test('by keyboard, every kind of control in a panel takes the focus', async () => {
    await page.focus('#files');
    const controls = ['button.close', 'pre.printed', 'form.view-choice select', 'canvas', 'button.reset',
                      'input[type="range"]', 'a.download', 'form.extract input',
                      'form.extract button', 'form.rescale input', 'form.join select', 'form.join button'];
    const reached = new Set();
    for (let i = 0; i < 60; ++i) {
      await page.keyboard.press('Tab');
      for (const c of await page.evaluate((list) => list.filter((c) => document.activeElement.matches(c)), controls))
        reached.add(c);
    }
    assert.deepEqual(controls.filter((c) => !reached.has(c)), []);
  });

  await t.test('at a phone\'s width nothing sticks out sideways', async () => {
    await page.setViewportSize({ width: 360, height: 740 });
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    assert.ok(overflow <= 0, `the page is ${overflow} px too wide`);
    // Every button stays on its field's line, to its right, in every panel,
    // the one with the long name that is markup included.
    const placed = await page.locator('form.action').evaluateAll((forms) => forms.map((form) => {
      const field = form.querySelector('input, select').getBoundingClientRect();
      const button = form.querySelector('button').getBoundingClientRect();
      return { form: `${form.closest('.panel').dataset.file} ${form.className}`,
               beside: button.left >= field.right && button.top < field.bottom && field.top < button.bottom };
    }));
    assert.ok(placed.length >= 9, `${placed.length} forms`);
    assert.deepEqual(placed.filter((p) => !p.beside).map((p) => p.form), []);
    // What the programs printed wraps rather than running on out of sight:
    // the panel with the long name shows it in full on several lines.
    const cut = await page.locator('pre.printed').evaluateAll((list) => list
      .filter((pre) => pre.scrollWidth > pre.clientWidth).map((pre) => pre.textContent.slice(0, 60)));
    assert.deepEqual(cut, []);
    const saved = page.locator('.panel[data-file^="<img"] .view-run pre.printed');
    assert.ok(await saved.evaluate((pre) => pre.getClientRects()[0].height > 2.5 * parseFloat(getComputedStyle(pre).lineHeight)),
              'the long line is wrapped');
    await page.setViewportSize({ width: 1180, height: 900 });
  });

  await t.test('at a pixel ratio of 2 the view has a pixel for every device pixel', async () => {
    const sharp = await browser.newContext({ deviceScaleFactor: 2, viewport: { width: 900, height: 700 } });
    try {
      const shown = await sharp.newPage();
      watchConsole(shown);
      await shown.goto(pathToFileURL(path.join(site, 'index.html')).href);
      await shown.setInputFiles('#files', [input('markers.vxl')]);
      await shown.waitForSelector('.panel[data-file="markers.vxl"][data-state="done"]');
      const canvas = shown.locator('.view canvas');
      await settled(shown);
      const css = await canvas.evaluate((c) => [c.getBoundingClientRect().width, c.getBoundingClientRect().height]);
      const drawn = await viewPixels(canvas);
      assert.ok(Math.abs(drawn.width - 2 * css[0]) <= 1 && Math.abs(drawn.height - 2 * css[1]) <= 1,
                `${drawn.width}x${drawn.height} for ${css[0]}x${css[1]} CSS pixels`);
      assert.ok(drawn.markers.red.x > drawn.markers.white.x && drawn.markers.green.x < drawn.markers.white.x);
    } finally {
      await sharp.close();
    }
  });

  await t.test('without WebGL2 the view says so in one line, and the rest of the panel works', async () => {
    const bare = await browser.newContext({ viewport: { width: 1180, height: 900 } });
    try {
      // A browser whose canvases refuse every WebGL context.
      await bare.addInitScript(() => {
        const getContext = HTMLCanvasElement.prototype.getContext;
        HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
          return /webgl/.test(kind) ? null : getContext.call(this, kind, ...rest);
        };
      });
      const shown = await bare.newPage();
      watchConsole(shown);
      await shown.goto(pathToFileURL(path.join(site, 'index.html')).href);
      await shown.setInputFiles('#files', [input('tank.vxl')]);
      await shown.waitForSelector('.panel[data-file="tank.vxl"][data-state="done"]');
      const tank = shown.locator('.panel');
      assert.equal(await tank.locator('.view-block .no-webgl').textContent(),
                   'This browser has no WebGL2, so the 3D view cannot be drawn.');
      assert.equal(await tank.locator('.view-block canvas').count(), 0);
      assert.equal(await printed(tank.locator('.run').first(), 'stdout'), native('zarnic', ['tank.vxl']).stdout);
      assert.equal(await printed(tank.locator('.view-run'), 'stdout'), 'Voxel model saved as "tank.glb"\n');
      assert.equal(await tank.locator('.view-run a.download').first().getAttribute('download'), 'tank.glb');
      assert.equal(await tank.locator('figure.picture img').count(), 2);
      assert.equal(await tank.locator('figure.picture a.download').count(), 6);
      await tank.locator('form.extract input').fill('2');
      await tank.locator('form.extract button').click();
      await tank.locator('.action-result a.download').waitFor();
    } finally {
      await bare.close();
    }
  });

  await t.test('"Open the sample" opens the sample that the page holds, with nothing fetched', async () => {
    const shown = await context.newPage();
    watchConsole(shown);
    try {
      await shown.goto(pathToFileURL(path.join(site, 'index.html')).href);
      await shown.getByRole('button', { name: 'Open the sample' }).click();
      await Promise.all(['tank.vxl', 'tank.hva'].map((name) =>
        shown.waitForSelector(`.panel[data-file="${name}"][data-state="done"]`)));
      assert.deepEqual(await shown.locator('.panel h2').allTextContents(), ['tank.vxl', 'tank.hva']);
      const tank = shown.locator('.panel[data-file="tank.vxl"]');
      const hva = shown.locator('.panel[data-file="tank.hva"]');
      assert.equal(await printed(tank.locator('.run').first(), 'stdout'), native('zarnic', ['tank.vxl']).stdout);
      assert.equal(await printed(hva.locator('.run').first(), 'stdout'), native('hvadump', ['tank.hva']).stdout);
      for (const run of [tank.locator('.run').first(), hva.locator('.run').first(), tank.locator('.view-run')])
        assert.equal(await printed(run, 'stderr'), '');
      assert.ok(await tank.locator('.view-block canvas').isVisible());
      assert.equal(await tank.locator('figure.picture img').count(), 2);
      // The bytes behind the panels are the sample's: the 3D view's file is
      // the one the native zarnic-export writes from it.
      const glb = native('zarnic-export', ['tank.vxl', 'tank.glb'], 'tank.glb').output;
      const link = tank.locator('.view-run a.download').first();
      assert.equal(await link.getAttribute('download'), 'tank.glb');
      const [saved] = await Promise.all([shown.waitForEvent('download'), link.click()]);
      assert.ok(fs.readFileSync(await saved.path()).equals(glb), 'tank.glb differs');
    } finally {
      await shown.close();
    }
  });

  await t.test('served by python3 -m http.server, the page works the same', async () => {
    const server = spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '--directory', site, '0'],
                         { stdio: ['ignore', 'pipe', 'inherit'] });
    try {
      const port = await new Promise((resolve, reject) => {
        let seen = '';
        server.stdout.on('data', (chunk) => {
          seen += chunk;
          const found = /port (\d+)/.exec(seen);
          if (found) resolve(found[1]);
        });
        server.on('exit', () => reject(new Error(`http.server ended: ${seen}`)));
      });
      const origin = `http://127.0.0.1:${port}/`;
      ownFolders.push(origin);
      const served = await context.newPage();
      watchConsole(served);
      served.on('request', (request) => { if (!inOwnFolder(request.url()) && !/^(blob|data):/.test(request.url())) network.push(request.url()); });
      await served.goto(`${origin}index.html`);
      await served.setInputFiles('#files', [input('tank.vxl')]);
      await served.waitForSelector('.panel[data-file="tank.vxl"][data-state="done"]');
      assert.equal(await printed(served.locator('.panel .run').first(), 'stdout'), native('zarnic', ['tank.vxl']).stdout);
      assert.equal(await served.locator('.panel figure.picture img').count(), 2);
      await served.close();
    } finally {
      server.kill();
    }
  });

  await t.test('no request left the page\'s folder, and the console shows no error', () => {
    assert.deepEqual(network, []);
    assert.deepEqual(consoleErrors, []);
  });
});
