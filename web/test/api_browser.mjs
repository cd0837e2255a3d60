// The JavaScript API in headless Chromium: a page under the site's own
// Content-Security-Policy imports index.mjs, opens the sample model and
// animation, and writes a picture, which must be the native program's bytes.
// No request may leave the API's folder, and the console must stay free of
// errors.
//
// usage: node api_browser.mjs --api FOLDER --native ZARNIC --make-inputs PROGRAM
//
// Chromium is the one on PATH, or the one CHROMIUM names. Without it, or
// without `npm ci` run in this folder, the test is skipped (exit status 77),
// unless ZARNIC_WEB_REQUIRE_BROWSER is set.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test, after } from 'node:test';

function option(flag) {
  const i = process.argv.indexOf(flag);
  if (i < 0 || i + 1 >= process.argv.length) throw new Error(`missing ${flag}`);
  return path.resolve(process.argv[i + 1]);
}

function skip(reason) {
  if (process.env.ZARNIC_WEB_REQUIRE_BROWSER) {
    console.error(`API browser test cannot run: ${reason}`);
    process.exit(1);
  }
  console.log(`API browser test skipped: ${reason}`);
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

const api = option('--api');
const zarnic = option('--native');
const makeInputs = option('--make-inputs');
const executablePath = findChromium();
if (!executablePath) skip('no chromium on PATH, and CHROMIUM is not set');
let chromium;
try {
  ({ chromium } = await import('playwright-core'));
} catch {
  skip(`playwright-core is not installed: run npm ci in ${path.dirname(new URL(import.meta.url).pathname)}`);
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zarnic-api-browser-'));
after(() => fs.rmSync(scratch, { recursive: true, force: true }));
assert.equal(spawnSync(makeInputs, [scratch]).status, 0);
const native = spawnSync(zarnic, ['-b', '2', 'tank.vxl', 'crate.bmp'], { cwd: scratch, encoding: 'latin1' });
assert.equal(native.status, 0, native.stderr);

// The page and the API's folder, served from one made-up origin by the
// browser's own request handling: a module script needs http(s), not file://.
const origin = 'http://zarnic.test';
const csp = "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; img-src blob:; " +
            "connect-src 'none'; form-action 'none'; base-uri 'none'";
const served = {
  '/index.html': ['text/html', `<!doctype html><meta http-equiv="Content-Security-Policy" content="${csp}"><title>API</title>`],
};
for (const name of fs.readdirSync(api)) served[`/api/${name}`] = ['text/javascript', fs.readFileSync(path.join(api, name))];

const isRoot = process.getuid?.() === 0;
const browser = await chromium.launch({
  executablePath,
  headless: true,
  // Chromium will not start as root with its sandbox, and users are not root.
  chromiumSandbox: !isRoot,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
});
after(() => browser.close());
const context = await browser.newContext();
const elsewhere = [];
await context.route('**/*', (route) => {
  const url = new URL(route.request().url());
  const file = url.origin === origin && served[url.pathname];
  if (!file) {
    elsewhere.push(url.href);
    return route.abort();
  }
  return route.fulfill({ status: 200, contentType: file[0], body: file[1] });
});
const page = await context.newPage();
const consoleErrors = [];
page.on('console', (message) => { if (message.type() === 'error') consoleErrors.push(message.text()); });
page.on('pageerror', (error) => consoleErrors.push(String(error)));
page.on('request', (request) => {
  if (!request.url().startsWith(`${origin}/`) && !/^(blob|data):/.test(request.url())) elsewhere.push(request.url());
});
await page.goto(`${origin}/index.html`);

test('the API in a browser: the sample model, a refusal, the animation and a picture', async () => {
  const bytes = (name) => Array.from(fs.readFileSync(path.join(scratch, name)));
  const seen = await page.evaluate(async ([model, animation]) => {
    const { openModel, openAnimation } = await import('/api/index.mjs');
    const opened = await openModel(new Uint8Array(model));
    const refused = await openModel(new Uint8Array(3)).then(() => 'opened', (error) => error.message);
    const hva = await openAnimation(new Uint8Array(animation));
    const seen = {
      sections: opened.sections.map((s) => [s.name, ...s.size]),
      cells: opened.cells(1).colour.length,
      refused,
      animation: [hva.path, ...hva.sections, hva.frames],
      bmp: Array.from(opened.write(1, 'bmp')),
    };
    opened.close();
    return seen;
  }, [bytes('tank.vxl'), bytes('tank.hva')]);
  assert.deepEqual(seen.sections, [['tank', 22, 12, 10], ['crate', 4, 4, 4]]);
  assert.equal(seen.cells, 64);
  assert.equal(seen.refused, 'File is not a voxel animation');
  assert.deepEqual(seen.animation, ['demo_tank', 'tank', 'crate', 4]);
  assert.ok(Buffer.from(seen.bmp).equals(fs.readFileSync(path.join(scratch, 'crate.bmp'))), 'the picture is not zarnic -b 2\'s');
  assert.deepEqual(elsewhere, []);
  assert.deepEqual(consoleErrors, []);
});
