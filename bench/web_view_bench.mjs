// zarnic-export in WebAssembly, as the page runs it, and the page's 3D view:
//   export: a run from a fresh instance to its exit, the module compiled
//           once, in Node.js and in the page in Chromium, against the native
//           program's median whole-process time for the same input;
//   frame:  in the page, one frame of the 3D view of each input after an
//           arrow key, from the start of the frame to its pixels being
//           there (a one-pixel readPixels waits for the renderer), through
//           Chromium's software renderer, on the cores this process may use
//           (bench/web.sh runs it under taskset).
// Each a median over --runs runs, after a few to warm up.
//
// usage: node web_view_bench.mjs --site FOLDER --runs N [--frames-only]
//            --input NAME FILE NATIVE_MS [--input ...]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import vm from 'node:vm';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';

const argv = process.argv.slice(2);
const option = (flag, fallback) => (argv.includes(flag) ? argv[argv.indexOf(flag) + 1] : fallback);
const site = path.resolve(option('--site'));
const runs = Number(option('--runs', 21));
const framesOnly = argv.includes('--frames-only');
const inputs = [];
argv.forEach((word, i) => {
  if (word === '--input') inputs.push({ name: argv[i + 1], file: argv[i + 2], nativeMs: Number(argv[i + 3]) });
});
const warmup = 3;
const kTarget = 3;
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value) => value.toFixed(1);
const cores = os.availableParallelism?.() ?? os.cpus().length;

async function nodeRuns(bytes) {
  const source = fs.readFileSync(path.join(site, 'tools.js'), 'utf8');
  const create = vm.runInThisContext(`${source}\n;createTools`);
  const compiled = {};
  const times = [];
  for (let i = 0; i < warmup + runs; ++i) {
    let status = null;
    const started = performance.now();
    const instance = await create({
      thisProgram: 'zarnic-export', arguments: ['in.vxl', 'out.glb'], compiled,
      stdin: () => null, stdout: () => {}, stderr: () => {},
      onExit: (code) => { status = code; },
      preRun: [(module) => module.FS.writeFile('in.vxl', bytes)],
    });
    instance.FS.readFile('out.glb');
    const took = performance.now() - started;
    if (status !== 0) throw new Error(`zarnic-export exited with ${status}`);
    if (i >= warmup) times.push(took);
  }
  return median(times);
}

async function launch() {
  const require = createRequire(pathToFileURL(path.join(process.cwd(), 'web/test/package.json')));
  const driver = await import(pathToFileURL(require.resolve('playwright-core')).href);
  const chromium = driver.chromium ?? driver.default.chromium;
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true,
    chromiumSandbox: process.getuid?.() !== 0,
    args: ['--disable-gpu', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-quic',
           '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

// The export through the page's own runProgram.
async function pageRuns(page, bytes) {
  return page.evaluate(async ({ base64, runs, warmup }) => {
    const file = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const times = [];
    for (let i = 0; i < warmup + runs; ++i) {
      const started = performance.now();
      const result = await runProgram('zarnic-export', ['in.vxl', 'out.glb'], [['in.vxl', file]], ['out.glb']);
      if (result.status !== 0) throw new Error(result.stderr);
      if (i >= warmup) times.push(performance.now() - started);
    }
    return times.sort((a, b) => a - b)[Math.floor(times.length / 2)];
  }, { base64: bytes.toString('base64'), runs, warmup });
}

// One frame of the view: a callback that notes the time is queued before
// the key asks for the frame, and one that reads a pixel after it.
async function frameTimes(page, name, file) {
  await page.goto(pathToFileURL(path.join(site, 'index.html')).href);
  await page.setInputFiles('#files', [{ name, mimeType: 'application/octet-stream', buffer: fs.readFileSync(file) }]);
  await page.waitForSelector(`.panel[data-file="${name}"][data-state="done"]`, { timeout: 600000 });
  return page.evaluate(async ({ runs, warmup }) => {
    const canvas = document.querySelector('.view canvas');
    const gl = canvas.getContext('webgl2');
    const pixel = new Uint8Array(4);
    const times = [];
    for (let i = 0; i < warmup + runs; ++i) {
      const took = await new Promise((resolve) => {
        let started;
        requestAnimationFrame(() => { started = performance.now(); });
        canvas.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft' }));
        requestAnimationFrame(() => {
          gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
          resolve(performance.now() - started);
        });
      });
      if (i >= warmup) times.push(took);
    }
    return { frame: times.sort((a, b) => a - b)[Math.floor(times.length / 2)], width: canvas.width, height: canvas.height };
  }, { runs, warmup });
}

const browser = await launch();
try {
  const page = await browser.newPage({ viewport: { width: 1180, height: 900 } });
  if (!framesOnly) {
    await page.goto(pathToFileURL(path.join(site, 'index.html')).href);
    console.log('| zarnic-export, input | where | run ms | native ms | run / native | target | result |');
    console.log('|---|---|---:|---:|---:|---|---|');
    for (const { name, file, nativeMs } of inputs) {
      const bytes = fs.readFileSync(file);
      for (const [where, took] of [['Node.js', await nodeRuns(bytes)], ['Chromium, the page', await pageRuns(page, bytes)]]) {
        const ratio = took / nativeMs;
        const verdict = ratio <= kTarget ? `met, ${Math.round((1 - ratio / kTarget) * 100)}% to spare` : `**missed by ${Math.round((ratio / kTarget - 1) * 100)}%**`;
        console.log(`| ${name} | ${where} | ${ms(took)} | ${ms(nativeMs)} | **${ratio.toFixed(2)}** | ≤ ${kTarget} | ${verdict} |`);
      }
    }
    console.log();
  }
  console.log(`| 3D view, input | cores | canvas pixels | frame ms |`);
  console.log('|---|---:|---|---:|');
  for (const { name, file } of inputs) {
    const { frame, width, height } = await frameTimes(page, name, file);
    console.log(`| ${name} | ${cores} | ${width} x ${height} | ${ms(frame)} |`);
  }
} finally {
  await browser.close();
}
