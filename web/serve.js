#!/usr/bin/env node
// Serves this folder on 127.0.0.1 only, cross-origin isolated (the headers a page needs for
// threads): node serve.js [PORT] [FOLDER]. Any static server does for one thread
// (python3 -m http.server). --plain leaves the isolation headers out; --log FILE writes each request.
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');

const args = process.argv.slice(2);
const plain = args.includes('--plain');
const logAt = args.indexOf('--log');
const log = logAt >= 0 ? fs.createWriteStream(args[logAt + 1], { flags: 'a' }) : null;
const rest = args.filter((a, i) => !a.startsWith('--') && (logAt < 0 || i !== logAt + 1));
const port = Number(rest[0] || 8034);
const root = path.resolve(rest[1] || __dirname);
const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm', '.png': 'image/png', '.json': 'application/json', '.md': 'text/plain; charset=utf-8',
};

const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  if (log) log.write(`${req.method} ${url.pathname}\n`);
  let file = path.join(root, decodeURIComponent(url.pathname));
  if (!file.startsWith(root)) {
    res.writeHead(403).end();
    return;
  }
  if (file.endsWith(path.sep)) file = path.join(file, 'index.html');
  fs.readFile(file, (error, data) => {
    if (error) {
      res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
      return;
    }
    const headers = { 'Content-Type': types[path.extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-cache' };
    if (!plain) {
      headers['Cross-Origin-Opener-Policy'] = 'same-origin';
      headers['Cross-Origin-Embedder-Policy'] = 'require-corp';
    }
    res.writeHead(200, headers).end(data);
  });
});
server.listen(port, '127.0.0.1', () => {
  console.log(`http://127.0.0.1:${server.address().port}/ (${plain ? 'one thread' : 'cross-origin isolated: threads'})`);
});
