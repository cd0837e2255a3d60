'use strict';
// The page is a thin shell over the three programs: it writes the files the
// user picked into a program's in-memory file system, runs one command line
// as a user would type it, and shows what came back. Every text from a file
// or a program goes in through textContent, never as markup. The 3D view
// (view.js) draws the .glb file that zarnic-export wrote.

// The three programs are one module (tools.js), compiled once; every command
// gets a fresh instance of it, told which program to be by its argv[0].
const compiled = {};
// Each 3D view's canvas and its view, released with what shows it.
const views = new WeakMap();
const loaded = new Map(); // file name -> { bytes, panel, kind }
const kPicturesAtOnce = 16;
let fieldsMade = 0; // for the ids that tie labels to their fields

// Runs `program args...` in a fresh instance whose working folder holds
// `files` (name -> bytes). Resolves to what it printed and its exit status;
// the files named in `outputs` are read back only when it succeeded. What
// it printed is kept twice: each stream whole, and both together in the
// order the program wrote them, as a terminal shows them.
async function runProgram(program, args, files, outputs = []) {
  const bytes = { stdout: [], stderr: [] };
  const order = []; // [stream, bytes] for each stretch of one stream
  const put = (stream, byte) => {
    bytes[stream].push(byte);
    if (order.at(-1)?.[0] !== stream) order.push([stream, []]);
    order.at(-1)[1].push(byte);
  };
  let status = null;
  const instance = await createTools({
    thisProgram: program,
    arguments: args,
    compiled,
    stdin: () => null,
    stdout: (byte) => put('stdout', byte),
    stderr: (byte) => put('stderr', byte),
    onExit: (code) => { status = code; },
    preRun: [(module) => {
      module.FS.mkdir('/files');
      module.FS.chdir('/files');
      for (const [name, bytes] of files) module.FS.writeFile(name, bytes);
    }],
  });
  const text = (list) => new TextDecoder().decode(Uint8Array.from(list));
  const result = {
    status,
    stdout: text(bytes.stdout),
    stderr: text(bytes.stderr),
    printed: order.map(([stream, list]) => ({ stream, text: text(list) })),
    files: new Map(),
  };
  if (status === null) {
    const note = `(${program} stopped without an exit status)\n`;
    result.stderr += note;
    result.printed.push({ stream: 'stderr', text: note });
  }
  if (status === 0) {
    for (const name of outputs) result.files.set(name, instance.FS.readFile(name));
  }
  return result;
}

// ---- Small builders

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// A word of the command line as a shell would need it typed.
function typed(word) {
  return /^[\w.,/+=:@%-]+$/.test(word) ? word : `'${word.replace(/'/g, "'\\''")}'`;
}

// What a run printed: the command line, then its output and its messages
// in the order it wrote them, the messages marked.
function runBlock(program, args, result) {
  const block = element('div', 'run');
  block.append(element('p', 'command', `$ ${[program, ...args].map(typed).join(' ')}`));
  if (result.printed.length) {
    const printed = element('pre', 'printed');
    for (const { stream, text } of result.printed) printed.append(element('span', stream, text));
    if (!result.stdout) printed.classList.add('messages-only');
    block.append(scrollable(printed, result.stderr ? 'Output and messages' : 'Output'));
  }
  return block;
}

// A long text can be scrolled by keyboard too.
function scrollable(pre, label) {
  pre.tabIndex = 0;
  pre.setAttribute('aria-label', label);
  return pre;
}

function downloadLink(name, bytes, type) {
  return blobLink(name, new Blob([bytes], { type }));
}

function blobLink(name, blob) {
  const link = element('a', 'download', `Download ${name} (${blob.size.toLocaleString('en')} bytes)`);
  link.href = URL.createObjectURL(blob);
  link.download = name;
  return link;
}

function stem(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

function setStatus(text) {
  document.getElementById('status').textContent = text;
}

// Replaces what a result area showed, freeing the downloads it offered.
function replaceContent(area, ...nodes) {
  for (const link of area.querySelectorAll('a.download')) URL.revokeObjectURL(link.href);
  for (const img of area.querySelectorAll('img')) URL.revokeObjectURL(img.src);
  for (const canvas of area.querySelectorAll('canvas')) views.get(canvas)?.release();
  area.replaceChildren(...nodes);
}

// ---- Panels

function panelShell(name, kind) {
  const panel = element('section', `panel ${kind}`);
  panel.dataset.file = name;
  const heading = element('h2', '', name);
  heading.id = `panel-${document.querySelectorAll('.panel').length + 1}-${Date.now()}`;
  panel.setAttribute('aria-labelledby', heading.id);
  const close = element('button', 'close', 'Close');
  close.type = 'button';
  close.setAttribute('aria-label', `Close ${name}`);
  close.addEventListener('click', () => {
    replaceContent(panel);
    panel.remove();
    loaded.delete(name);
    refreshJoinChoices();
  });
  const top = element('div', 'panel-top');
  top.append(heading, close);
  panel.append(top);
  return panel;
}

async function hvaPanel(name, bytes, panel) {
  const args = [name];
  const result = await runProgram('hvadump', args, [[name, bytes]]);
  panel.append(runBlock('hvadump', args, result));
}

async function voxelPanel(name, bytes, panel) {
  const args = [name];
  const report = await runProgram('zarnic', args, [[name, bytes]]);
  panel.append(runBlock('zarnic', args, report));
  // The report's first line says how many sections there are; without it
  // the file did not load, and nothing can be made of it.
  const summary = /^Voxel comprises of (\d+) section/.exec(report.stdout);
  const count = report.status === 0 && summary ? Number(summary[1]) : 0;
  if (!summary) return;
  const sections = sectionLines(report.stdout);
  panel.append(await viewBlock(name, bytes, count, sections));
  if (count > 0) panel.append(await picturesBlock(name, bytes, count, sections));
  const entry = loaded.get(name);
  if (entry && entry.panel === panel) entry.usable = true;
  panel.append(actionsBlock(name, bytes));
}

// Each section's first line as the report printed it, in the report's order,
// which is the order -b counts in: 'Section 0 "tank"' is zarnic -b 1.
function sectionLines(report) {
  return [...report.matchAll(/^(Section -?\d+ "[^]*?")\n\tsize    : /gm)].map((found) => found[1]);
}

// The 3D view of the whole model or of one chosen section, drawn from the
// .glb file that `zarnic-export` wrote, which can be downloaded beside it.
async function viewBlock(name, bytes, count, sections) {
  const block = element('div', 'view-block');
  block.append(element('h3', '', '3D view'));
  const form = element('form', 'view-choice');
  const choice = element('select');
  choice.id = `field-${++fieldsMade}`;
  const label = element('label', '', 'Show');
  label.htmlFor = choice.id;
  choice.append(Object.assign(element('option', '', 'the whole model'), { value: '' }));
  for (let n = 1; n <= count; ++n)
    choice.append(Object.assign(element('option', '', `${sections[n - 1] || `Section ${n}`} (zarnic-export ${n})`), { value: n }));
  form.append(label, choice);
  form.addEventListener('submit', (event) => event.preventDefault());

  const run = element('div', 'view-run');
  run.setAttribute('aria-live', 'polite');
  const figure = element('figure', 'view');
  const canvas = element('canvas');
  canvas.tabIndex = 0;
  canvas.setAttribute('role', 'img');
  const help = element('figcaption', 'view-help',
    'Drag or use the arrow keys to turn; the wheel, a pinch, + and - zoom; Home or 0 brings back the start view.');
  help.id = `help-${fieldsMade}`;
  canvas.setAttribute('aria-describedby', help.id);
  const reset = element('button', 'reset', 'Reset view');
  reset.type = 'button';
  const view = createView(canvas);
  if (view) {
    views.set(canvas, view);
    reset.addEventListener('click', () => view.reset());
    const controls = element('div', 'view-controls');
    controls.append(reset, help);
    figure.append(canvas, controls);
  } else {
    figure.append(element('p', 'no-webgl', 'This browser has no WebGL2, so the 3D view cannot be drawn.'));
  }
  block.append(form, run, figure);

  // The last choice wins, however long an earlier one takes.
  let latest = 0;
  const show = async () => {
    const mine = ++latest;
    const section = choice.value;
    const output = section ? `${stem(name)}-${section}.glb` : `${stem(name)}.glb`;
    const args = section ? [section, name, output] : [name, output];
    const result = await runProgram('zarnic-export', args, [[name, bytes]], [output]);
    if (mine !== latest) return;
    const shown = runBlock('zarnic-export', args, result);
    const glb = result.files.get(output);
    const link = glb ? downloadLink(output, glb, 'model/gltf-binary') : null;
    if (link) shown.append(link);
    replaceContent(run, shown);
    figure.hidden = !glb && Boolean(view);
    if (!glb) return;
    if (view) {
      const what = section ? choice.selectedOptions[0].textContent : 'the whole model';
      canvas.setAttribute('aria-label', `3D view of ${name}, ${what}`);
      try {
        if (await view.show(glb) === 0) {
          figure.hidden = true;
          shown.append(element('p', 'nothing', `Nothing to draw: ${what} has no cells.`));
        }
      } catch (error) {
        figure.hidden = true;
        shown.append(element('pre', 'stderr', `The page could not draw ${output}: ${error.message}`));
      }
    }
    // The other formats once the view is drawn, beside the .glb.
    const others = await otherFormats(name, bytes, section);
    if (mine === latest) link.after(others);
    else replaceContent(others);
  };
  choice.addEventListener('change', show);
  await show();
  return block;
}

// The same choice in the other formats the export writes, for printing and
// for voxel editors: a download of each, or the messages of the export that
// refused it. A section's own .vox is offered beside its picture.
const kOtherFormats = [
  { extension: 'stl', type: 'model/stl' },
  { extension: 'vox', type: 'application/octet-stream', wholeOnly: true },
];

async function otherFormats(name, bytes, section) {
  const offered = element('div', 'other-formats');
  for (const { extension, type, wholeOnly } of kOtherFormats) {
    if (wholeOnly && section) continue;
    const output = section ? `${stem(name)}-${section}.${extension}` : `${stem(name)}.${extension}`;
    const args = section ? [section, name, output] : [name, output];
    const result = await runProgram('zarnic-export', args, [[name, bytes]], [output]);
    offered.append(result.status === 0 ? downloadLink(output, result.files.get(output), type)
                                       : runBlock('zarnic-export', args, result));
  }
  return offered;
}

// Every section's picture, made by `zarnic -b N`, in batches.
async function picturesBlock(name, bytes, count, sections) {
  const block = element('div', 'pictures-block');
  block.append(element('h3', '', 'Pictures'));
  const zoomLabel = element('label', 'zoom');
  const zoom = element('input');
  Object.assign(zoom, { type: 'range', min: 1, max: 16, value: 4 });
  const zoomShown = element('output', '', '4×');
  zoomLabel.append('Zoom ', zoom, ' ', zoomShown);
  const grid = element('div', 'pictures');
  const resize = (img) => {
    img.width = img.naturalWidth * zoom.valueAsNumber;
    img.height = img.naturalHeight * zoom.valueAsNumber;
  };
  zoom.addEventListener('input', () => {
    zoomShown.textContent = `${zoom.value}×`;
    for (const img of grid.querySelectorAll('img')) resize(img);
  });
  const more = element('button', 'more');
  more.type = 'button';
  block.append(zoomLabel, grid, more);

  let next = 1;
  const showBatch = async () => {
    more.disabled = true;
    const last = Math.min(count, next + kPicturesAtOnce - 1);
    for (; next <= last; ++next) grid.append(await pictureFigure(name, bytes, next, sections[next - 1], resize));
    more.hidden = next > count;
    more.disabled = false;
    more.textContent = `Show sections ${next} to ${Math.min(count, next + kPicturesAtOnce - 1)} of ${count}`;
  };
  more.addEventListener('click', showBatch);
  await showBatch();
  return block;
}

// The caption names the section as the report does, and the command that
// drew it, which counts from 1: the two numberings side by side.
async function pictureFigure(name, bytes, section, reportLine, resize) {
  const output = `${stem(name)}-${section}.bmp`;
  const args = ['-b', String(section), name, output];
  const result = await runProgram('zarnic', args, [[name, bytes]], [output]);
  const figure = element('figure', 'picture');
  figure.dataset.section = section;
  const caption = element('figcaption');
  const title = `${reportLine || `Section ${section}`} (zarnic -b ${section})`;
  caption.append(element('span', 'section', title));
  if (result.status === 0) {
    const bmp = result.files.get(output);
    const img = element('img');
    img.alt = `${title} of ${name}`;
    img.addEventListener('load', () => resize(img));
    img.src = URL.createObjectURL(new Blob([bmp], { type: 'image/bmp' }));
    await img.decode().catch(() => {});
    figure.append(img);
    caption.append(element('span', 'stdout', result.stdout), downloadLink(output, bmp, 'image/bmp'));
    const png = await pngOf(img);
    if (png) caption.append(blobLink(`${stem(name)}-${section}.png`, png));
    caption.append(await voxDownload(name, bytes, section));
  } else {
    caption.append(runBlock('zarnic', args, result));
  }
  figure.append(caption);
  return figure;
}

// The picture the program drew, as PNG: the browser's own decoding of the
// BMP, drawn on a canvas pixel for pixel.
async function pngOf(img) {
  if (!img.naturalWidth || !img.naturalHeight) return null;
  const canvas = element('canvas');
  canvas.width = img.naturalWidth;
  canvas.height = img.naturalHeight;
  canvas.getContext('2d').drawImage(img, 0, 0);
  return new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
}

// The section as a .vox file, or the messages of the export that refused it.
async function voxDownload(name, bytes, section) {
  const output = `${stem(name)}-${section}.vox`;
  const args = [String(section), name, output];
  const result = await runProgram('zarnic-export', args, [[name, bytes]], [output]);
  return result.status === 0 ? downloadLink(output, result.files.get(output), 'application/octet-stream')
                             : runBlock('zarnic-export', args, result);
}

// Extract, rescale and join: each a small form whose result replaces the last.
function actionsBlock(name, bytes) {
  const block = element('div', 'actions');
  block.append(element('h3', '', 'Convert'));
  const result = element('div', 'action-result');
  result.setAttribute('aria-live', 'polite');

  const extract = actionForm('extract', 'Extract section', { type: 'number', value: 1, size: 4 });
  const rescale = actionForm('rescale', 'Rescale by', { type: 'text', value: '2', inputMode: 'decimal', size: 6 });
  const join = actionForm('join', 'Join with', null);
  join.field.classList.add('join-choice');
  join.field.dataset.self = name;
  join.field.addEventListener('change', () => { join.field.dataset.chosen = join.field.value; });

  const act = async (args, output, files) => {
    const run = await runProgram('zarnic', args, files, [output]);
    const shown = runBlock('zarnic', args, run);
    if (run.status === 0) shown.append(downloadLink(output, run.files.get(output), 'application/octet-stream'));
    replaceContent(result, shown);
  };
  extract.form.addEventListener('submit', (event) => {
    event.preventDefault();
    const output = `${stem(name)}-section-${extract.field.value}.vxl`;
    act(['-e', extract.field.value, name, output], output, [[name, bytes]]);
  });
  rescale.form.addEventListener('submit', (event) => {
    event.preventDefault();
    const output = `${stem(name)}-rescaled.vxl`;
    act(['-r', rescale.field.value, name, output], output, [[name, bytes]]);
  });
  join.form.addEventListener('submit', (event) => {
    event.preventDefault();
    const other = join.field.value;
    const output = `${stem(name)}-joined.vxl`;
    const files = other === name ? [[name, bytes]] : [[name, bytes], [other, loaded.get(other).bytes]];
    act(['-j', name, other, output], output, files);
  });
  block.append(extract.form, rescale.form, join.form, result);
  return block;
}

// A form with one labelled field (a text or number input, or a choice) and a
// button, the two held together so that a narrow screen wraps only the label.
function actionForm(action, labelText, inputProperties) {
  const form = element('form', `action ${action}`);
  const field = inputProperties ? Object.assign(element('input'), inputProperties) : element('select');
  field.name = action;
  field.required = true;
  field.id = `field-${++fieldsMade}`;
  const label = element('label', '', labelText);
  label.htmlFor = field.id;
  const button = element('button', '', labelText.split(' ')[0]);
  button.type = 'submit';
  const together = element('span', 'field-and-button');
  together.append(field, button);
  form.append(label, together);
  return { form, field };
}

// Every join choice lists the other voxel files that loaded, then its own
// file, and starts on the one the user chose or else on the first other.
// With no other file it is disabled: a file joined with itself is seldom meant.
function refreshJoinChoices() {
  const names = [...loaded.keys()].filter((n) => loaded.get(n).kind === 'voxel' && loaded.get(n).usable);
  for (const select of document.querySelectorAll('select.join-choice')) {
    const self = select.dataset.self;
    const others = names.filter((n) => n !== self);
    const options = others.map((n) => element('option', '', n));
    const itself = element('option', '', others.length ? `${self} (itself)` : 'no other voxel file is open');
    itself.value = self;
    select.replaceChildren(...options, itself);
    const chosen = select.dataset.chosen;
    select.value = chosen === self || others.includes(chosen) ? chosen : (others[0] ?? self);
    select.disabled = others.length === 0;
    select.form.querySelector('button').disabled = others.length === 0;
  }
}

// ---- Opening files

async function openFiles(fileList) {
  const files = [...fileList];
  if (files.length === 0) return;
  setStatus(`Opening ${files.length} file${files.length === 1 ? '' : 's'}…`);
  const started = performance.now();
  const panels = document.getElementById('panels');
  const entries = await Promise.all(files.map(async (file) => ({ name: file.name, bytes: new Uint8Array(await file.arrayBuffer()) })));
  // The voxel files are all listed before any panel is built, so each join
  // choice can offer the others.
  const jobs = [];
  for (const { name, bytes } of entries) {
    const old = loaded.get(name);
    if (old) {
      replaceContent(old.panel);
      old.panel.remove();
    }
    const kind = /\.hva$/i.test(name) ? 'hva' : 'voxel';
    const panel = panelShell(name, kind);
    panel.dataset.state = 'running';
    panels.append(panel);
    loaded.set(name, { bytes, panel, kind });
    jobs.push([name, bytes, panel, kind]);
  }
  for (const [name, bytes, panel, kind] of jobs) {
    try {
      await (kind === 'hva' ? hvaPanel : voxelPanel)(name, bytes, panel);
      panel.dataset.state = 'done';
    } catch (error) {
      panel.append(element('pre', 'stderr', `The page could not run the program: ${error}`));
      panel.dataset.state = 'failed';
    }
    refreshJoinChoices();
  }
  const took = Math.round(performance.now() - started);
  document.body.dataset.lastOpenMs = took;
  setStatus(`Opened ${files.map((f) => f.name).join(', ')} in ${took} ms.`);
}

// The module is compiled while the user picks files, and each program's
// start made ready: a command line of each that only prints a message is
// enough.
runProgram('zarnic', [], []);
runProgram('hvadump', [], []);
runProgram('zarnic-export', [], []);

// The sample that every download carries, which sample.js holds as text.
function sampleAsFiles() {
  return sampleFiles.map(([name, hex]) => new File([Uint8Array.from(hex.match(/../g), (byte) => parseInt(byte, 16))], name));
}
document.getElementById('open-sample').addEventListener('click', () => openFiles(sampleAsFiles()));

const picker = document.getElementById('files');
picker.addEventListener('change', () => {
  openFiles(picker.files);
  picker.value = '';
});

// Files may be dropped anywhere on the page.
const drop = document.getElementById('drop');
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('dragging');
});
document.addEventListener('dragleave', (event) => {
  if (event.relatedTarget === null) drop.classList.remove('dragging');
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('dragging');
  openFiles(event.dataTransfer.files);
});
