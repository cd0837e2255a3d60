// zarnic -b in WebAssembly, as the page runs it: the page's module, which
// holds all three programs, compiled once, then for every run a fresh
// instance, the input written into its in-memory file system, main run to
// its exit, and the picture read back. In Node.js
// and (where playwright-core and a chromium are there) in the page itself,
// it gives the median of:
//   compile:   WebAssembly.compile alone (the engine compiles each function
//              lazily, at its first call, so this is mostly validation);
//   first run: a run that starts from the bytes, compilation included;
//   run:       a run with the module already compiled, the page's case,
// and that last against the native program's median whole-process time.
//
// In the page it also times what a user waits for: picking the two sample
// files (--sample) to their report, 3D view, pictures and dump being shown.
//
// usage: node web_bench.mjs --site FOLDER --input FILE --native-ms MS [--runs N] [--sample VXL HVA]
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';

const argv = process.argv.slice(2);
const option = (flag, fallback) => (argv.includes(flag) ? argv[argv.indexOf(flag) + 1] : fallback);
const site = path.resolve(option('--site'));
const inputPath = option('--input');
const nativeMs = Number(option('--native-ms'));
const runs = Number(option('--runs', 41));
const samples = argv.includes('--sample') ? argv.slice(argv.indexOf('--sample') + 1, argv.indexOf('--sample') + 3) : undefined;
const warmup = 5;
const kTarget = 3;
const kOpenTarget = 500; // ms from picking the sample to its report and pictures

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const ms = (value) => value.toFixed(3);

const source = fs.readFileSync(path.join(site, 'tools.js'), 'utf8');
const input = fs.readFileSync(inputPath);
const args = ['-b', 'in.vxl', 'out.bmp'];

// The WebAssembly the page's program carries, for timing its compilation alone.
const wasm = Buffer.from(/data:application\/octet-stream;base64,([A-Za-z0-9+/=]+)/.exec(source)[1], 'base64');

async function nodeTimes() {
  const compile = [];
  for (let i = 0; i < warmup + runs; ++i) {
    const started = performance.now();
    await WebAssembly.compile(wasm);
    if (i >= warmup) compile.push(performance.now() - started);
  }
  const createTools = vm.runInThisContext(`${source}\n;createTools`);
  const once = async (compiled) => {
    let status = null;
    const started = performance.now();
    const instance = await createTools({
      thisProgram: 'zarnic', arguments: args, compiled, stdin: () => null, stdout: () => {}, stderr: () => {},
      onExit: (code) => { status = code; },
      preRun: [(module) => module.FS.writeFile('in.vxl', input)],
    });
    instance.FS.readFile('out.bmp');
    const took = performance.now() - started;
    if (status !== 0) throw new Error(`zarnic -b exited with ${status}`);
    return took;
  };
  const cold = [];
  const run = [];
  for (let i = 0; i < warmup + runs; ++i) {
    const took = await once({});
    if (i >= warmup) cold.push(took);
  }
  const compiled = {};
  for (let i = 0; i < warmup + runs; ++i) {
    const took = await once(compiled);
    if (i >= warmup) run.push(took);
  }
  return { compile: median(compile), cold: median(cold), run: median(run) };
}

// What a user waits for: from picking the sample files through the file
// input to the report, both pictures and the HVA dump shown, as the driver
// sees it and by the page's own count, each time on a freshly loaded page.
async function openTimes(page) {
  const driver = [];
  const own = [];
  for (let i = 0; i < warmup + runs; ++i) {
    await page.goto(pathToFileURL(path.join(site, 'index.html')).href);
    const started = performance.now();
    await page.setInputFiles('#files', samples);
    await Promise.all(samples.map((file) =>
      page.waitForSelector(`.panel[data-file="${path.basename(file)}"][data-state="done"]`)));
    const took = performance.now() - started;
    if (i < warmup) continue;
    driver.push(took);
    own.push(await page.evaluate(() => Number(document.body.dataset.lastOpenMs)));
  }
  return { driver: median(driver), own: median(own) };
}

// The same in Chromium, through the page's own runProgram.
async function chromiumTimes() {
  let chromium;
  try {
    const require = createRequire(pathToFileURL(path.join(process.cwd(), 'web/test/package.json')));
    const driver = await import(pathToFileURL(require.resolve('playwright-core')).href);
    chromium = driver.chromium ?? driver.default.chromium;
  } catch {
    return undefined;
  }
  const executablePath = process.env.CHROMIUM || '/usr/bin/chromium';
  if (!fs.existsSync(executablePath)) return undefined;
  const browser = await chromium.launch({
    executablePath, headless: true, chromiumSandbox: process.getuid?.() !== 0,
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
  try {
    const page = await browser.newPage();
    await page.goto(pathToFileURL(path.join(site, 'index.html')).href);
    const times = await page.evaluate(async ({ wasmBase64, inputBase64, args, runs, warmup }) => {
      const bytes = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
      const code = bytes(wasmBase64);
      const file = bytes(inputBase64);
      const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
      const compile = [];
      const cold = [];
      const run = [];
      for (let i = 0; i < warmup + runs; ++i) {
        const started = performance.now();
        await WebAssembly.compile(code);
        if (i >= warmup) compile.push(performance.now() - started);
      }
      const once = async () => {
        const started = performance.now();
        const result = await runProgram('zarnic', args, [['in.vxl', file]], ['out.bmp']);
        const took = performance.now() - started;
        if (result.status !== 0) throw new Error(result.stderr);
        return took;
      };
      for (let i = 0; i < warmup + runs; ++i) {
        delete compiled.module; // the page's record of the compiled module, emptied
        const took = await once();
        if (i >= warmup) cold.push(took);
      }
      for (let i = 0; i < warmup + runs; ++i) {
        const took = await once();
        if (i >= warmup) run.push(took);
      }
      return { compile: median(compile), cold: median(cold), run: median(run) };
    }, { wasmBase64: wasm.toString('base64'), inputBase64: input.toString('base64'), args, runs, warmup });
    if (samples) times.open = await openTimes(page);
    return times;
  } finally {
    await browser.close();
  }
}

const rows = [['Node.js', await nodeTimes()]];
const inPage = await chromiumTimes();
if (inPage) rows.push(['Chromium, the page', inPage]);

console.log(`| where | compile ms | first run ms | run ms | native ms | run / native | target | result |`);
console.log(`|---|---:|---:|---:|---:|---:|---|---|`);
for (const [where, t] of rows) {
  const ratio = t.run / nativeMs;
  const verdict = ratio <= kTarget ? `met, ${Math.round((1 - ratio / kTarget) * 100)}% to spare` : `**missed by ${Math.round((ratio / kTarget - 1) * 100)}%**`;
  console.log(`| ${where} | ${ms(t.compile)} | ${ms(t.cold)} | ${ms(t.run)} | ${ms(nativeMs)} | **${ratio.toFixed(2)}** | ≤ ${kTarget} | ${verdict} |`);
}
if (inPage?.open) {
  const { driver, own } = inPage.open;
  console.log();
  console.log(`| the page in Chromium | driver ms | page's own ms | target |`);
  console.log(`|---|---:|---:|---|`);
  console.log(`| sample picked to report, 3D view drawn, pictures and dump shown | ${ms(driver)} | ${ms(own)} | < ${kOpenTarget} |`);
}
