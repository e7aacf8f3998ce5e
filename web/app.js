// The page: files in by drop or chooser, each converted by its first bytes in the converter's Web
// Worker, the results listed with the command line's messages and offered as downloads, and the
// model shown in the 3-D view. window.gmfkit is the same conversion for scripts (see README.md).
import { makeZip } from './zip.js';
import { ModelView } from './view.js';

const worker = new Worker('worker.js');
let nextId = 1;
const pending = new Map();
let startInfo;
const started = new Promise((resolve) => (startInfo = resolve));

worker.onmessage = (event) => {
  const { id, ready, progress, result, error } = event.data;
  if (ready) {
    startInfo(ready);
    return;
  }
  const job = pending.get(id);
  if (!job) return;
  if (progress) {
    job.onProgress?.(progress);
    return;
  }
  pending.delete(id);
  if (error) job.reject(new Error(error));
  else job.resolve(result);
};
worker.onerror = (event) => {
  for (const job of pending.values()) job.reject(new Error('the converter stopped: ' + event.message));
  pending.clear();
};

// bytes is the caller's own copy: it is handed to the worker, not copied again (a large document's
// copy costs as much as its compile).
function ask(op, name, bytes, files = [], onProgress) {
  return new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject, onProgress });
    worker.postMessage({ id, op, name, bytes, files }, [bytes.buffer]);
  });
}

// What a file is by its first bytes, as the command line's drop mode tells it: a GMF file by "GMI"
// or "GMA", a glTF by "glTF" or a JSON object with an "asset" member among its first bytes, or by
// its name (.glb, .gltf) when the bytes say no GMF file.
const decoder = new TextDecoder('latin1');
export function kindOf(name, head) {
  const text = decoder.decode(head.subarray(0, 4096));
  if (text.startsWith('GMI')) return 'binary';
  if (text.startsWith('GMA') || text.startsWith('\u00ef\u00bb\u00bfGMA')) return 'document';
  if (text.startsWith('glTF')) return 'gltf';
  const json = text.replace(/^\u00ef\u00bb\u00bf/, '').replace(/^[ \t\r\n]*/, '');
  if (json.startsWith('{') && json.includes('"asset"')) return 'gltf';
  if (/\.(glb|gltf)$/i.test(name)) return 'gltf';
  return 'other';
}

// Bitmaps, buffers and whatever a maps/ folder holds serve the models beside them.
function isSupportFile(path) {
  return /(^|\/)maps\//i.test(path) || /\.(bmp|tga|png|jpe?g|dds|bin)$/i.test(path);
}

function folderOf(path) {
  const at = path.lastIndexOf('/');
  return at < 0 ? '' : path.slice(0, at + 1);
}

// The files a model's export or a glTF's import may read: those in its folder and below it.
function filesBeside(path, all) {
  const folder = folderOf(path);
  return all.filter((f) => f.path !== path && f.path.startsWith(folder) && isSupportFile(f.path))
    .map((f) => ({ name: f.path, bytes: f.bytes }));
}

// The command line's rule: one run never converts both forms of one model (one edit would be lost
// when the results are copied back).
function modelOf(path, kind) {
  const folder = folderOf(path);
  const file = path.slice(folder.length);
  if (kind === 'document') {
    const at = file.indexOf('_txt');
    return at < 0 ? null : (folder + file.slice(0, at) + '.gmf').toLowerCase();
  }
  const at = file.toLowerCase().indexOf('.gmf');
  return (folder + (at < 0 ? file : file.slice(0, at)) + '.gmf').toLowerCase();
}

function pairsRefused(items) {
  const why = new Map();
  const byModel = new Map();
  for (const item of items) {
    if (item.kind !== 'binary' && item.kind !== 'document') continue;
    const model = modelOf(item.path, item.kind);
    if (!model) continue;
    const other = byModel.get(model);
    if (other && other.kind !== item.kind) {
      const [b, d] = other.kind === 'binary' ? [other, item] : [item, other];
      const text = `${b.path} and ${d.path} are the two forms of one model; convert one of them`;
      why.set(b, text);
      why.set(d, text);
    } else byModel.set(model, item);
  }
  return why;
}

// Converts one file by its first bytes: a binary gives its document, a document its binary, a glTF
// the game's file (with its bitmaps as files: maps/NAME.bmp); asExport gives a binary's or a
// document's .glb instead. files: what lies beside it ({name, bytes}), for bitmaps and buffers.
async function convertOne(name, bytes, { asExport = false, files = [], onProgress } = {}) {
  const kind = kindOf(name, bytes);
  if (kind === 'gltf') return ask('import', name, bytes, files, onProgress);
  if (asExport && (kind === 'binary' || kind === 'document')) return ask('export', name, bytes, files, onProgress);
  return ask('convert', name, bytes, [], onProgress);
}

function asBytes(data) {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  throw new TypeError('bytes must be a Uint8Array or an ArrayBuffer');
}

window.gmfkit = {
  // -> Promise<{name, bytes, messages, files}>; options: {export: true} for a .glb, {files} beside it.
  async convert(name, bytes, options = {}) {
    const copy = asBytes(bytes).slice();
    const r = await convertOne(name, copy, { asExport: !!options.export, files: options.files || [] });
    return { name: r.name, bytes: r.bytes, messages: r.messages, files: r.files, ok: r.ok,
      milliseconds: r.milliseconds, heapBytes: r.heapBytes };
  },
  ready: started,
};

// ---- the page ----

const list = document.getElementById('results');
const status = document.getElementById('status');
const exportBox = document.getElementById('export');
const zipButton = document.getElementById('download-all');
const view = new ModelView(document.getElementById('view'), document.getElementById('view-note'));
let outputs = [];  // {path, bytes} of the last run, for the zip

started.then((info) => {
  status.textContent = `gmfkit ${info.version}, ${info.threads === 1 ? 'one thread' : info.threads + ' threads'}` +
    (self.crossOriginIsolated ? '' : ' (serve the page cross-origin isolated for threads)') + ': ready';
  document.body.dataset.ready = 'yes';
});

function download(name, bytes) {
  const url = URL.createObjectURL(new Blob([bytes]));
  const a = document.createElement('a');
  a.href = url;
  a.download = name.slice(name.lastIndexOf('/') + 1);
  a.textContent = 'Download ' + a.download;
  return a;
}

function row(path) {
  const li = document.createElement('li');
  const title = document.createElement('div');
  title.className = 'title';
  title.textContent = path;
  const state = document.createElement('span');
  state.className = 'state';
  const bar = document.createElement('progress');
  bar.max = 100;
  bar.hidden = true;
  title.append(' ', state, bar);
  const messages = document.createElement('pre');
  messages.className = 'messages';
  li.append(title, messages);
  list.append(li);
  return { li, state, bar, messages };
}

function showMessages(r, lines, failed) {
  r.messages.textContent = lines.join('\n');
  r.messages.hidden = lines.length === 0;
  if (failed) r.li.classList.add('failed');
}

async function gather(dataTransferItems) {
  const out = [];
  const walk = async (entry, prefix) => {
    if (entry.isFile) {
      const file = await new Promise((ok, fail) => entry.file(ok, fail));
      out.push({ path: prefix + file.name, file });
    } else if (entry.isDirectory) {
      const reader = entry.createReader();
      for (;;) {
        const batch = await new Promise((ok, fail) => reader.readEntries(ok, fail));
        if (batch.length === 0) break;
        for (const e of batch) await walk(e, prefix + entry.name + '/');
      }
    }
  };
  const entries = [...dataTransferItems].map((i) => i.webkitGetAsEntry?.()).filter(Boolean);
  for (const e of entries) await walk(e, '');
  return out;
}

export async function run(files) {
  list.textContent = '';
  outputs = [];
  zipButton.hidden = true;
  const all = await Promise.all(files.map(async (f) => {
    try {
      const bytes = new Uint8Array(await f.file.arrayBuffer());
      return { path: f.path, bytes, kind: kindOf(f.path, bytes) };
    } catch (error) {
      // Gone since it was chosen, or larger than the browser gives a page.
      return { path: f.path, bytes: new Uint8Array(), kind: 'unreadable', why: `cannot read ${f.path}: ${error.message}` };
    }
  }));
  all.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  // A file dropped by itself is converted or refused in words; what a dropped folder holds besides
  // models and what serves them is passed over, as a folder run of the command line passes it over.
  const work = all.filter((f) => f.kind !== 'other' || (!isSupportFile(f.path) && !f.path.includes('/')));
  const asExport = exportBox.checked;
  // An export converts neither form: both may be exported side by side.
  const refused = asExport ? new Map() : pairsRefused(work);
  let viewed = false;
  let failures = 0;
  status.textContent = `converting ${work.length} file${work.length === 1 ? '' : 's'}`;
  for (const item of work) {
    const r = row(item.path);
    if (item.kind === 'unreadable' || refused.has(item)) {
      showMessages(r, [item.why || refused.get(item)], true);
      r.state.textContent = 'not converted';
      ++failures;
      continue;
    }
    r.state.textContent = 'converting';
    r.bar.hidden = false;
    let result;
    try {
      result = await convertOne(item.path, item.bytes.slice(), {
        asExport,
        files: filesBeside(item.path, all),
        onProgress: (p) => {
          r.bar.value = p.percent;
          r.state.textContent = `${p.phase} ${p.percent}%`;
        },
      });
    } catch (error) {
      result = { ok: false, name: '', bytes: new Uint8Array(), messages: [error.message], files: [] };
    }
    r.bar.hidden = true;
    showMessages(r, result.messages, !result.ok && !result.partial);
    if (!result.ok && !result.partial) {
      r.state.textContent = 'failed';
      ++failures;
      continue;
    }
    const folder = folderOf(item.path);
    r.state.textContent = (result.partial ? 'stopped: ' : '→ ') + result.name +
      ` (${result.bytes.length.toLocaleString()} bytes, ${Math.round(result.milliseconds)} ms)`;
    r.li.dataset.output = folder + result.name;
    r.li.querySelector('.title').append(' ', download(result.name, result.bytes));
    outputs.push({ path: folder + result.name, bytes: result.bytes });
    for (const f of result.files) outputs.push({ path: folder + f.name, bytes: f.bytes });
    if (!viewed && result.ok) {
      viewed = true;
      show(item, result, all).catch((e) => view.note('the view could not show it: ' + e.message));
    }
  }
  if (outputs.length > 1) zipButton.hidden = false;
  status.textContent = `${work.length - failures} converted, ${failures} failed`;
  document.body.dataset.done = String(Number(document.body.dataset.done || 0) + 1);
}

// The 3-D view shows the model from its export (a .glb the export made, or one made for the view).
async function show(item, result, all) {
  let glb;
  if (/\.glb$/i.test(result.name)) glb = result.bytes;
  else {
    // A binary or document dropped, or the game's file a glTF gave (with its bitmaps).
    const source = item.kind === 'gltf' ? { name: folderOf(item.path) + result.name, bytes: result.bytes } : item;
    const beside = item.kind === 'gltf'
      ? result.files.map((f) => ({ name: folderOf(item.path) + f.name, bytes: f.bytes }))
      : filesBeside(item.path, all);
    const e = await ask('export', source.name ?? source.path, (source.bytes).slice(), beside);
    if (!e.ok) throw new Error(e.messages.join('; '));
    glb = e.bytes;
  }
  await view.show(glb);
}

zipButton.addEventListener('click', () => {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(makeZip(outputs));
  a.download = 'gmfkit.zip';
  a.click();
});

const zone = document.getElementById('drop');
// From the keyboard, the drop zone opens the file chooser.
zone.addEventListener('keydown', (e) => {
  if (e.target === zone && (e.key === 'Enter' || e.key === ' ')) {
    e.preventDefault();
    document.getElementById('choose-files').click();
  }
});
zone.addEventListener('dragover', (e) => {
  e.preventDefault();
  zone.classList.add('over');
});
zone.addEventListener('dragleave', () => zone.classList.remove('over'));
zone.addEventListener('drop', async (e) => {
  e.preventDefault();
  zone.classList.remove('over');
  const files = await gather(e.dataTransfer.items);
  if (files.length === 0 && e.dataTransfer.files.length) {
    for (const f of e.dataTransfer.files) files.push({ path: f.name, file: f });
  }
  run(files);
});
for (const id of ['choose-files', 'choose-folder']) {
  document.getElementById(id).addEventListener('change', (e) => {
    const files = [...e.target.files].map((f) => ({ path: f.webkitRelativePath || f.name, file: f }));
    e.target.value = '';
    run(files);
  });
}
