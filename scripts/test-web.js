#!/usr/bin/env node
// The page in Debian's Chromium, headless, as a person and a script would use it: every file of the
// corpus folders converted through window.gmfkit.convert (and each binary exported) to the native
// command line's bytes and messages, files dropped on the drop zone, a model's folder chosen with the
// glTF export on and drawn in the 3-D view (a screenshot), the zip of the results, and every request
// the browser makes recorded through a proxy of this test's own: none may leave 127.0.0.1.
//
// node scripts/test-web.js --dist DIR --native build/gmfkit --chromium PATH [--threads]
//     [--screenshot FILE] [--folder MODEL-FOLDER] CORPUS...
// NODE_PATH must hold puppeteer-core. Prints "name: ok" or "name: FAILED ..." per check, then
// "N passed, N failed".
'use strict';
const { execFileSync, spawnSync } = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const argv = process.argv.slice(2);
const option = (name, fallback) => {
  const i = argv.indexOf(name);
  return i < 0 ? fallback : argv.splice(i, 2)[1];
};
const flag = (name) => {
  const i = argv.indexOf(name);
  return i >= 0 && argv.splice(i, 1).length > 0;
};
const dist = path.resolve(option('--dist'));
const native = path.resolve(option('--native'));
const chromium = option('--chromium', 'chromium');
const screenshot = option('--screenshot', '');
const threads = flag('--threads');
const chosen = option('--folder', '');  // the model folder to choose (default: the first binary's with maps/)
const corpora = argv.map((c) => path.resolve(c));

let passed = 0, failed = 0;
function check(name, ok, detail = '') {
  if (ok) ++passed;
  else ++failed;
  console.log(`${name}: ${ok ? 'ok' : 'FAILED' + (detail ? ' ' + detail : '')}`);
}
const sha = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');
const isSupport = (p) => /(^|\/)maps\//i.test(p) || /\.(bmp|tga|png|jpe?g|dds|bin)$/i.test(p);

function walk(root, dir = '') {
  const out = [];
  for (const e of fs.readdirSync(path.join(root, dir), { withFileTypes: true })) {
    const rel = dir ? dir + '/' + e.name : e.name;
    if (e.isDirectory()) out.push(...walk(root, rel));
    else if (e.isFile()) out.push(rel);
  }
  return out.sort();
}

function kindOf(file) {
  const head = Buffer.alloc(4);
  const fd = fs.openSync(file, 'r');
  const n = fs.readSync(fd, head, 0, 4, 0);
  fs.closeSync(fd);
  const t = head.subarray(0, n).toString('latin1');
  return t.startsWith('GMI') ? 'binary' : t.startsWith('GMA') || t.startsWith('\u00ef\u00bb\u00bf') ? 'document' : 'other';
}

// The command line on one file, in the corpus folder so that its messages name the file as the page does.
function runNative(corpus, args) {
  const r = spawnSync(native, args, { cwd: corpus, encoding: 'buffer' });
  const lines = r.stderr.toString('utf8').split('\n').filter((l) => l.length > 0);
  return { code: r.status, lines };
}

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'gmfkit-web-test-'));
const cases = [];  // {corpus index, rel, kind, expected: {hash|null, messages}, exportExpected}
corpora.forEach((corpus, ci) => {
  const all = walk(corpus);
  for (const rel of all.filter((f) => /\.gmf$/i.test(f))) {
    const kind = kindOf(path.join(corpus, rel));
    if (kind === 'other') continue;
    const out = path.join(scratch, 'native', String(ci), rel.replace(/\//g, '__'));
    fs.mkdirSync(path.dirname(out), { recursive: true });
    const r = runNative(corpus, [kind === 'binary' ? 'decompile' : 'compile', rel, '-o', out, '--no-backup']);
    // A stopped decompile writes what it read: the page gives the same partial document.
    const hash = fs.existsSync(out) ? sha(fs.readFileSync(out)) : null;
    const c = { ci, rel, kind, expected: { hash, messages: r.lines } };
    const folder = rel.includes('/') ? rel.slice(0, rel.lastIndexOf('/') + 1) : '';
    c.beside = all.filter((f) => f !== rel && f.startsWith(folder) && isSupport(f));
    if (kind === 'binary') {
      const glb = out + '.glb';
      const e = runNative(corpus, ['export', rel, '-o', glb]);
      c.exportExpected = { hash: e.code === 0 ? sha(fs.readFileSync(glb)) : null, messages: e.lines };
      if (e.code === 0) {
        // And that .glb imported again, beside where the binary was, so that the names agree.
        // Each in a folder of its own: models that share a bitmap would otherwise find it made.
        const place = path.join(scratch, 'import', String(cases.length));
        c.glb = rel.replace(/\.gmf$/i, '') + '.glb';
        fs.mkdirSync(path.dirname(path.join(place, c.glb)), { recursive: true });
        fs.copyFileSync(glb, path.join(place, c.glb));
        const before = new Set(walk(place));
        const i = runNative(place, ['import', c.glb, '--no-backup']);
        const made = walk(place).filter((f) => !before.has(f));
        const folder = path.dirname(c.glb) === '.' ? '' : path.dirname(c.glb) + '/';
        const game = c.glb.replace(/\.glb$/, '.gmf');
        c.importExpected = {
          hash: i.code === 0 ? sha(fs.readFileSync(path.join(place, game))) : null, messages: i.lines,
          files: made.filter((f) => f !== game).map((f) => f.slice(folder.length) + ' ' + sha(fs.readFileSync(path.join(place, f)))).sort(),
        };
        // The same as a .gltf with its .bin and pictures beside it (Blender's "glTF Separate").
        const separate = path.join(scratch, 'gltf', String(cases.length));
        c.gltf = { at: `gltf/${cases.length}/`, name: c.glb.replace(/\.glb$/, '.gltf') };
        fs.mkdirSync(path.dirname(path.join(separate, c.gltf.name)), { recursive: true });
        runNative(corpus, ['export', rel, '-o', path.join(separate, c.gltf.name)]);
        c.gltf.beside = walk(separate).filter((f) => f !== c.gltf.name);
        const g = runNative(separate, ['import', c.gltf.name, '--no-backup']);
        const after = walk(separate).filter((f) => f !== c.gltf.name && !c.gltf.beside.includes(f) && f !== game);
        c.gltfExpected = {
          hash: g.code === 0 ? sha(fs.readFileSync(path.join(separate, game))) : null, messages: g.lines,
          files: after.map((f) => f.slice(folder.length) + ' ' + sha(fs.readFileSync(path.join(separate, f)))).sort(),
        };
      }
    }
    cases.push(c);
  }
});

// The test's server and the browser's proxy in one: the page and the corpus files from 127.0.0.1,
// everything else recorded and refused.
const requests = [];  // {url, fromPage}: the page's own carry its origin as their referrer or origin
const server = http.createServer((req, res) => {
  const url = new URL(req.url, `http://${req.headers.host}`);
  const from = req.headers.referer || req.headers.origin || '';
  requests.push({ url: url.href, fromPage: url.host === `127.0.0.1:${server.address().port}` ||
    from.startsWith(`http://127.0.0.1:${server.address().port}`) });
  if (url.hostname !== '127.0.0.1' || Number(url.port) !== server.address().port) {
    res.writeHead(403).end();
    return;
  }
  let file;
  const m = url.pathname.match(/^\/corpus\/(\d+)\/(.*)$/);
  if (m) file = path.join(corpora[Number(m[1])], decodeURIComponent(m[2]));
  else if (url.pathname.startsWith('/scratch/')) file = path.join(scratch, decodeURIComponent(url.pathname.slice(9)));
  else file = path.join(dist, decodeURIComponent(url.pathname === '/' ? '/index.html' : url.pathname));
  fs.readFile(file, (error, data) => {
    if (error) {
      res.writeHead(404).end();
      return;
    }
    const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
      '.png': 'image/png' };
    const headers = { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' };
    if (threads) {
      headers['Cross-Origin-Opener-Policy'] = 'same-origin';
      headers['Cross-Origin-Embedder-Policy'] = 'require-corp';
    }
    res.writeHead(200, headers).end(data);
  });
});
server.on('connect', (req, socket) => {
  const from = req.headers.referer || req.headers.origin || '';
  requests.push({ url: 'CONNECT ' + req.url, fromPage: from.startsWith(`http://127.0.0.1:${server.address().port}`) });
  socket.end('HTTP/1.1 403 Forbidden\r\n\r\n');
});

async function main() {
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const port = server.address().port;
  const origin = `http://127.0.0.1:${port}`;
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--enable-unsafe-swiftshader', '--use-angle=swiftshader',
    '--disable-features=NetworkTimeServiceQuerying,OptimizationHints,Translate,MediaRouter',
    `--proxy-server=${origin}`, '--proxy-bypass-list=<-loopback>', '--window-size=1100,880'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: chromium, headless: true, args, ignoreDefaultArgs: ['--enable-automation'],
    userDataDir: fs.mkdtempSync(path.join(scratch, 'profile-')), protocolTimeout: 600000,
    defaultViewport: { width: 1100, height: 880 },
  });
  try {
    const page = await browser.newPage();
    const pageErrors = [];
    page.on('pageerror', (e) => pageErrors.push(String(e)));
    page.on('console', (m) => { if (m.type() === 'error') pageErrors.push(m.text()); });
    await page.goto(origin + '/', { waitUntil: 'load' });
    const info = await page.evaluate(async () => ({ ...(await window.gmfkit.ready), isolated: self.crossOriginIsolated,
      cores: navigator.hardwareConcurrency }));
    // Served cross-origin isolated, a thread per core (at most 16); served plainly, one.
    check(`the converter starts (${info.threads} thread${info.threads === 1 ? '' : 's'})`,
      info.isolated === threads && info.threads === (threads ? Math.min(16, info.cores) : 1), JSON.stringify(info));

    // Every file through window.gmfkit.convert, and every binary's export.
    let same = 0, exportsSame = 0, exportsTried = 0, backSame = 0, backTried = 0, importsSame = 0, importsTried = 0,
      separateSame = 0, separateTried = 0;
    const differ = [];
    for (const c of cases) {
      const got = await page.evaluate(async (ci, rel, beside, isBinary, glbName, gltf) => {
        const bytesOf = async (p) => new Uint8Array(await (await fetch(`/corpus/${ci}/${p}`)).arrayBuffer());
        const hex = async (b) => [...new Uint8Array(await crypto.subtle.digest('SHA-256', b))]
          .map((x) => x.toString(16).padStart(2, '0')).join('');
        const bytes = await bytesOf(rel);
        const r = await window.gmfkit.convert(rel, bytes);
        const out = { ok: r.ok, name: r.name, hash: r.bytes.length || r.ok ? await hex(r.bytes) : null, messages: r.messages };
        if (isBinary) {
          const files = [];
          for (const p of beside) files.push({ name: p, bytes: await bytesOf(p) });
          const e = await window.gmfkit.convert(rel, bytes, { export: true, files });
          out.exported = { hash: e.ok ? await hex(e.bytes) : null, messages: e.messages };
          if (e.ok && glbName) {
            // The .glb by its first bytes: the game's file again, with the bitmaps of its maps/.
            const i = await window.gmfkit.convert(glbName, e.bytes);
            const files = [];
            for (const f of i.files) files.push(f.name + ' ' + (await hex(f.bytes)));
            out.imported = { hash: i.ok ? await hex(i.bytes) : null, messages: i.messages, files: files.sort() };
          }
          if (gltf) {
            const get = async (p) => new Uint8Array(await (await fetch(`/scratch/${gltf.at}${p}`)).arrayBuffer());
            const beside = [];
            for (const p of gltf.beside) beside.push({ name: p, bytes: await get(p) });
            const i = await window.gmfkit.convert(gltf.name, await get(gltf.name), { files: beside });
            const made = [];
            for (const f of i.files) made.push(f.name + ' ' + (await hex(f.bytes)));
            out.separate = { hash: i.ok ? await hex(i.bytes) : null, messages: i.messages, files: made.sort() };
          }
          // The page's document compiled back in the page gives the binary, where it said nothing.
          if (r.ok && r.messages.length === 0) {
            const back = await window.gmfkit.convert(rel.replace(/\.gmf$/i, '_txt.gmf'), r.bytes);
            out.back = back.ok && (await hex(back.bytes)) === (await hex(bytes));
          }
        }
        return out;
      }, c.ci, c.rel, c.beside, c.kind === 'binary', c.glb || null, c.gltf || null);
      const ok = got.hash === c.expected.hash && JSON.stringify(got.messages) === JSON.stringify(c.expected.messages);
      if (ok) ++same;
      else differ.push(`${c.rel}: page ${got.hash} ${JSON.stringify(got.messages)} native ${c.expected.hash} ${JSON.stringify(c.expected.messages)}`);
      if (c.exportExpected) {
        ++exportsTried;
        if (got.exported.hash === c.exportExpected.hash &&
            JSON.stringify(got.exported.messages) === JSON.stringify(c.exportExpected.messages)) ++exportsSame;
        else differ.push(`${c.rel} (export): page ${got.exported.hash} ${JSON.stringify(got.exported.messages)} native ${c.exportExpected.hash} ${JSON.stringify(c.exportExpected.messages)}`);
      }
      if (c.importExpected) {
        ++importsTried;
        if (JSON.stringify(got.imported) === JSON.stringify(c.importExpected)) ++importsSame;
        else differ.push(`${c.glb} (import): page ${JSON.stringify(got.imported)} native ${JSON.stringify(c.importExpected)}`);
      }
      if (c.gltfExpected) {
        ++separateTried;
        if (JSON.stringify(got.separate) === JSON.stringify(c.gltfExpected)) ++separateSame;
        else differ.push(`${c.gltf.name} (import): page ${JSON.stringify(got.separate)} native ${JSON.stringify(c.gltfExpected)}`);
      }
      if (got.back !== undefined) {
        ++backTried;
        if (got.back) ++backSame;
        else differ.push(`${c.rel}: the page's document does not compile back to it in the page`);
      }
    }
    check(`window.gmfkit.convert: ${same} of ${cases.length} files give the native bytes and messages`,
      same === cases.length && cases.length > 0, '\n  ' + differ.slice(0, 5).join('\n  '));
    check(`window.gmfkit.convert with export: ${exportsSame} of ${exportsTried} binaries give the native .glb and messages`,
      exportsSame === exportsTried);
    check(`window.gmfkit.convert of those .glb: ${importsSame} of ${importsTried} give the native import's file, bitmaps and messages`,
      importsSame === importsTried, '\n  ' + differ.filter((d) => d.includes('(import)')).slice(0, 3).join('\n  '));
    check(`window.gmfkit.convert of each as a .gltf with its files beside it: ${separateSame} of ${separateTried} give the native import's`,
      separateSame === separateTried, '\n  ' + differ.filter((d) => d.includes('.gltf (import)')).slice(0, 3).join('\n  '));
    check(`compiled back in the page: ${backSame} of ${backTried} documents give their binary`, backSame === backTried);

    // An import given a bitmap of its maps/ with other pixels gives the bitmap it makes, as the
    // command line replaces it; given the same bitmap, gives nothing more, as the command line leaves it.
    const withMaps = cases.find((c) => c.importExpected && c.importExpected.files.length > 0);
    if (withMaps) {
      const [made, hash] = withMaps.importExpected.files[0].split(' ');
      const folder = withMaps.glb.includes('/') ? withMaps.glb.slice(0, withMaps.glb.lastIndexOf('/') + 1) : '';
      const got = await page.evaluate(async (ci, rel, glbName, bitmap, beside) => {
        const hex = async (b) => [...new Uint8Array(await crypto.subtle.digest('SHA-256', b))]
          .map((x) => x.toString(16).padStart(2, '0')).join('');
        const bytes = new Uint8Array(await (await fetch(`/corpus/${ci}/${rel}`)).arrayBuffer());
        const files = [];
        for (const p of beside) files.push({ name: p, bytes: new Uint8Array(await (await fetch(`/corpus/${ci}/${p}`)).arrayBuffer()) });
        const glb = (await window.gmfkit.convert(rel, bytes, { export: true, files })).bytes;
        const other = await window.gmfkit.convert(glbName, glb, { files: [{ name: bitmap, bytes: new Uint8Array([1, 2, 3]) }] });
        const made = other.files.find((f) => bitmap.endsWith(f.name));
        const same = await window.gmfkit.convert(glbName, glb, { files: [{ name: bitmap, bytes: made ? made.bytes.slice() : new Uint8Array() }] });
        return { replaced: made ? await hex(made.bytes) : null, again: same.files.length };
      }, withMaps.ci, withMaps.rel, withMaps.glb, folder + made, withMaps.beside);
      check(`an import beside a different ${made} gives the one it makes, and beside the same one nothing more`,
        got.replaced === hash && got.again === withMaps.importExpected.files.length - 1, JSON.stringify(got));
    }

    // The drop zone: a few files of each folder dropped at once, as a person drags them from a folder.
    // Three models of each folder, one form of each (both forms at once are refused, as the command
    // line refuses them).
    const dropped = [];
    corpora.forEach((_, ci) => {
      const models = new Set();
      for (const c of cases.filter((k) => k.ci === ci)) {
        const model = path.basename(c.rel).toLowerCase().replace(/_txt.*$|\.gmf$/, '');
        if (models.size < 3 && !models.has(model)) {
          models.add(model);
          dropped.push(c);
        }
      }
    });
    const before = await page.evaluate(() => Number(document.body.dataset.done || 0));
    await page.evaluate(async (files) => {
      const t = new DataTransfer();
      for (const f of files) {
        const bytes = await (await fetch(`/corpus/${f.ci}/${f.rel}`)).arrayBuffer();
        t.items.add(new File([bytes], f.rel.slice(f.rel.lastIndexOf('/') + 1)));
      }
      document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: t, bubbles: true, cancelable: true }));
    }, dropped.map((c) => ({ ci: c.ci, rel: c.rel })));
    await page.waitForFunction((n) => Number(document.body.dataset.done || 0) > n, { timeout: 300000 }, before);
    const rows = await page.evaluate(async () => Promise.all([...document.querySelectorAll('#results li')].map(async (li) => {
      const a = li.querySelector('a');
      const bytes = a ? await (await fetch(a.href)).arrayBuffer() : null;
      const hash = bytes ? [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))]
        .map((x) => x.toString(16).padStart(2, '0')).join('') : null;
      const text = li.querySelector('.messages').textContent;
      return { title: li.querySelector('.title').firstChild.textContent, hash, messages: text ? text.split('\n') : [] };
    })));
    // Dropped by their names alone, so the messages name the file by its name.
    let dropSame = 0;
    const dropDiffer = [];
    for (const c of dropped) {
      const name = c.rel.slice(c.rel.lastIndexOf('/') + 1);
      const row = rows.find((r) => r.title === name);
      const expected = c.expected.messages.map((l) => (l.startsWith(c.rel) ? name + l.slice(c.rel.length) : l));
      if (row && row.hash === c.expected.hash && JSON.stringify(row.messages) === JSON.stringify(expected)) ++dropSame;
      else dropDiffer.push(`${c.rel}: ${JSON.stringify(row)}`);
    }
    check(`the drop zone: ${dropSame} of ${dropped.length} dropped files give the native bytes and messages`,
      dropSame === dropped.length && rows.length === dropped.length, dropDiffer.join('; '));

    // The zip of the results: each file whole under its name.
    const zip = await page.evaluate(async () => {
      const { makeZip } = await import('./zip.js');
      const files = [];
      for (const li of document.querySelectorAll('#results li')) {
        const a = li.querySelector('a');
        if (a) files.push({ name: li.dataset.output, bytes: new Uint8Array(await (await fetch(a.href)).arrayBuffer()) });
      }
      const blob = makeZip(files);
      const b = new Uint8Array(await blob.arrayBuffer());
      let s = '';
      for (let i = 0; i < b.length; i += 0x8000) s += String.fromCharCode(...b.subarray(i, i + 0x8000));
      return { base64: btoa(s), names: files.map((f) => f.name) };
    });
    const zipFile = path.join(scratch, 'results.zip');
    fs.writeFileSync(zipFile, Buffer.from(zip.base64, 'base64'));
    const listed = spawnSync('python3', ['-c',
      'import sys, zipfile, hashlib; z = zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; ' +
      'print("\\n".join(i.filename + " " + hashlib.sha256(z.read(i)).hexdigest() for i in z.infolist()))', zipFile],
      { encoding: 'utf8' });
    const inZip = listed.stdout.trim().split('\n').filter(Boolean).map((l) => l.split(' '));
    const zipOk = listed.status === 0 && inZip.length === zip.names.length &&
      inZip.every(([n, h]) => rows.some((r) => r.hash === h) && zip.names.includes(n));
    check(`the zip of ${zip.names.length} results reads back whole`, zipOk, listed.stderr);

    // A model's folder chosen with the glTF export on: its .glb, and the 3-D view draws it.
    const model = chosen ? cases.find((c) => c.kind === 'binary' && path.dirname(path.join(corpora[c.ci], c.rel)) === path.resolve(chosen))
      : cases.find((c) => c.kind === 'binary' && c.beside.some((b) => /maps\//i.test(b))) ||
        cases.find((c) => c.kind === 'binary');
    if (model) {
      const folder = path.join(corpora[model.ci], path.dirname(model.rel));
      await page.click('#export');
      const n = await page.evaluate(() => Number(document.body.dataset.done || 0));
      const input = await page.$('#choose-folder');
      await input.uploadFile(folder);
      await page.waitForFunction((k) => Number(document.body.dataset.done || 0) > k, { timeout: 300000 }, n);
      await page.waitForFunction(() => document.getElementById('view').dataset.shown, { timeout: 120000 })
        .catch(() => {});
      const shown = await page.evaluate(async (name) => {
        const li = [...document.querySelectorAll('#results li')].find((l) => (l.dataset.output || '').endsWith(name));
        const a = li && li.querySelector('a');
        const bytes = a ? await (await fetch(a.href)).arrayBuffer() : null;
        const hash = bytes ? [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))]
          .map((x) => x.toString(16).padStart(2, '0')).join('') : null;
        const canvas = document.getElementById('view');
        // How much of the view is not its background.
        const copy = document.createElement('canvas');
        copy.width = canvas.width;
        copy.height = canvas.height;
        const g = copy.getContext('2d');
        g.drawImage(canvas, 0, 0);
        const px = g.getImageData(0, 0, copy.width, copy.height).data;
        let drawn = 0;
        for (let i = 0; i < px.length; i += 4) {
          if (Math.abs(px[i] - 0x20) + Math.abs(px[i + 1] - 0x24) + Math.abs(px[i + 2] - 0x2a) > 24) ++drawn;
        }
        return { hash, drawn: drawn / (px.length / 4), shown: canvas.dataset.shown || null };
      }, path.basename(model.rel).replace(/\.gmf$/i, '.glb'));
      check(`the folder ${path.dirname(model.rel)} exported from the chooser gives the native .glb`,
        shown.hash === model.exportExpected.hash, JSON.stringify(shown));
      check(`the 3-D view draws it (${(shown.drawn * 100).toFixed(1)}% of the view, ${shown.shown})`,
        shown.shown !== null && shown.drawn > 0.05);
      if (screenshot) await page.screenshot({ path: screenshot, fullPage: true });
    }
    check('no error in the page', pageErrors.length === 0, pageErrors.slice(0, 3).join('; '));
  } finally {
    await browser.close();
    server.close();
  }
  // Every request of the browser went to this test's proxy, so none left the machine; the page's
  // own must all have been for 127.0.0.1. What the browser asks for itself (its clock, its updates)
  // was refused, and is counted apart.
  const page = requests.filter((r) => r.fromPage);
  const outside = page.filter((r) => !r.url.startsWith('http://127.0.0.1:'));
  const own = requests.filter((r) => !r.fromPage);
  check(`the page's ${page.length} requests, none outside 127.0.0.1 (the browser's own ${own.length}, ` +
    `refused: ${[...new Set(own.map((r) => new URL(r.url.replace(/^CONNECT /, 'https://')).host))].join(' ') || 'none'})`,
  page.length > 0 && outside.length === 0, outside.slice(0, 5).map((r) => r.url).join(' '));
}

main().catch((e) => {
  console.log(`the browser test: FAILED ${e.stack || e}`);
  ++failed;
}).finally(() => {
  fs.rmSync(scratch, { recursive: true, force: true });
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
});
