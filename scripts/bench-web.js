#!/usr/bin/env node
// The benchmark of the page against the command line (not a test): one model decompiled and its
// document compiled, exported to .glb, and the command line's .glb of it imported, through
// window.gmfkit.convert in headless Chromium, one thread (served plainly) and with threads
// (cross-origin isolated). Prints the page's times, the time inside the module and the module's
// memory; the export and the import each in a page of its own, so that the module's memory (which
// only grows) is theirs.
// node scripts/bench-web.js --dist DIR --chromium PATH MODEL.gmf MODEL.glb   (NODE_PATH with puppeteer-core)
'use strict';
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const argv = process.argv.slice(2);
const option = (name) => argv.splice(argv.indexOf(name), 2)[1];
const dist = path.resolve(option('--dist'));
const chromium = option('--chromium');
const model = path.resolve(argv[0]);
const glbFile = path.resolve(argv[1]);

async function run(threads) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const file = url.pathname === '/model' ? model : url.pathname === '/glb' ? glbFile : path.join(dist, url.pathname === '/' ? 'index.html' : url.pathname);
    const headers = { 'Content-Type': file.endsWith('.js') ? 'text/javascript' : file.endsWith('.wasm') ? 'application/wasm' : file.endsWith('.html') ? 'text/html' : 'application/octet-stream' };
    if (threads) Object.assign(headers, { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' });
    fs.readFile(file, (e, data) => (e ? res.writeHead(404).end() : res.writeHead(200, headers).end(data)));
  });
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'gmfkit-bench-'));
  const browser = await puppeteer.launch({ executablePath: chromium, headless: true, args, userDataDir: profile,
    protocolTimeout: 1800000 });
  // The browser's memory: every process of its tree, sampled while the page works.
  const treeRss = () => {
    const rows = require('child_process').execFileSync('ps', ['-eo', 'pid=,ppid=,rss='], { encoding: 'utf8' })
      .trim().split('\n').map((l) => l.trim().split(/\s+/).map(Number));
    const inTree = new Set([browser.process().pid]);
    for (let grew = true; grew;) {
      grew = false;
      for (const [pid, ppid] of rows) if (inTree.has(ppid) && !inTree.has(pid)) { inTree.add(pid); grew = true; }
    }
    return rows.filter(([pid]) => inTree.has(pid)).reduce((n, [, , rss]) => n + rss * 1024, 0);
  };
  let peak = 0;
  const sampler = setInterval(() => { peak = Math.max(peak, treeRss()); }, 100);
  try {
    const page = await browser.newPage();
    const steps = {};
    await page.exposeFunction('benchStep', (name) => { steps[name] = peak; peak = 0; });
    // A fresh page, and so a fresh worker and module.
    const fresh = async () => {
      await page.goto(`http://127.0.0.1:${server.address().port}/`);
      await page.evaluate(() => window.gmfkit.ready);
    };
    await fresh();
    const idle = treeRss();
    const r = await page.evaluate(async (name) => {
      const info = await window.gmfkit.ready;
      const binary = new Uint8Array(await (await fetch('/model')).arrayBuffer());
      let t = performance.now();
      await window.benchStep('read');
      const doc = await window.gmfkit.convert(name, binary);
      const decompile = performance.now() - t;
      await window.benchStep('decompile');
      const inModule = { decompile: doc.milliseconds, heap: doc.heapBytes };
      t = performance.now();
      const back = await window.gmfkit.convert(name.replace(/\.gmf$/, '_txt.gmf'), doc.bytes);
      const compile = performance.now() - t;
      await window.benchStep('compile');
      inModule.compile = back.milliseconds;
      inModule.heapAfterCompile = back.heapBytes;
      let same = back.bytes.length === binary.length;
      for (let i = 0; same && i < binary.length; ++i) same = back.bytes[i] === binary[i];
      return { threads: info.threads, decompile, compile, inModule, documentBytes: doc.bytes.length, same, messages: doc.messages };
    }, path.basename(model));
    const sameBytes = (a, b) => {
      if (a.length !== b.length) return false;
      for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
      return true;
    };
    await fresh();
    r.exported = await page.evaluate(async (name, sameText) => {
      const sameBytes = eval(sameText);
      const binary = new Uint8Array(await (await fetch('/model')).arrayBuffer());
      await window.benchStep('read again');
      const t = performance.now();
      const glb = await window.gmfkit.convert(name, binary, { export: true });
      const total = performance.now() - t;
      await window.benchStep('export');
      const native = new Uint8Array(await (await fetch('/glb')).arrayBuffer());
      return { total, inModule: glb.milliseconds, bytes: glb.bytes.length, heap: glb.heapBytes, ok: glb.ok,
        messages: glb.messages.slice(0, 3), same: sameBytes(glb.bytes, native) };
    }, path.basename(model), sameBytes.toString());
    await fresh();
    r.imported = await page.evaluate(async (name, sameText) => {
      const sameBytes = eval(sameText);
      const glb = new Uint8Array(await (await fetch('/glb')).arrayBuffer());
      await window.benchStep('read the .glb');
      const t = performance.now();
      const imported = await window.gmfkit.convert(name.replace(/\.gmf$/, '.glb'), glb);
      const total = performance.now() - t;
      await window.benchStep('import');
      const binary = new Uint8Array(await (await fetch('/model')).arrayBuffer());
      return { total, inModule: imported.milliseconds, heap: imported.heapBytes, ok: imported.ok,
        messages: imported.messages.slice(0, 3), same: sameBytes(imported.bytes, binary) };
    }, path.basename(model), sameBytes.toString());
    r.memory = { idle, ...steps };
    return r;
  } finally {
    clearInterval(sampler);
    await browser.close();
    server.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

(async () => {
  for (const threads of [false, true]) {
    const r = await run(threads);
    console.log(`page, ${r.threads} thread${r.threads === 1 ? '' : 's'}: decompile ${(r.decompile / 1000).toFixed(2)} s, ` +
      `compile ${(r.compile / 1000).toFixed(2)} s (in the module ${(r.inModule.decompile / 1000).toFixed(2)} s and ` +
      `${(r.inModule.compile / 1000).toFixed(2)} s; its memory ${(r.inModule.heap / 2 ** 30).toFixed(2)} GiB after the decompile, ` +
      `${(r.inModule.heapAfterCompile / 2 ** 30).toFixed(2)} GiB after the compile), document ${r.documentBytes} bytes, compiled back to the same bytes: ${r.same}` +
      (r.messages.length ? `, messages: ${r.messages.join(' | ')}` : ''));
    const gb = (n) => (n / 2 ** 30).toFixed(2) + ' GiB';
    console.log(`  the browser's processes at most: ${gb(r.memory.decompile)} in the decompile, ${gb(r.memory.compile)} in the compile ` +
      `(${gb(r.memory.idle)} with the page idle, ${gb(r.memory.read)} holding the binary)`);
    const e = r.exported;
    console.log(`  export to .glb (a page of its own): ${(e.total / 1000).toFixed(2)} s (${(e.inModule / 1000).toFixed(2)} s in the module), ` +
      `${e.bytes} bytes, the command line's: ${e.same}; the module's memory ${(e.heap / 2 ** 30).toFixed(2)} GiB, the browser's processes at most ` +
      `${gb(r.memory.export)}${e.ok ? '' : ', failed: ' + e.messages.join(' | ')}`);
    const i = r.imported;
    console.log(`  import of the command line's .glb (a page of its own): ${(i.total / 1000).toFixed(2)} s (${(i.inModule / 1000).toFixed(2)} s in the module), ` +
      `the model again: ${i.same}; the module's memory ${(i.heap / 2 ** 30).toFixed(2)} GiB, the browser's processes at most ` +
      `${gb(r.memory.import)}${i.ok ? '' : ', failed: ' + i.messages.join(' | ')}`);
  }
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
