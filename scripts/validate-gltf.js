// Runs Khronos' glTF validator on each .glb/.gltf named on the command line (folders: every one
// below them) and prints one line per file with its error and warning counts, then each such issue.
// Exit 1 when any file has an error or a warning. NODE_PATH names the folder holding gltf-validator.
'use strict';
const fs = require('fs');
const path = require('path');
const validator = require('gltf-validator');

function files(p) {
  if (fs.statSync(p).isDirectory()) return fs.readdirSync(p).sort().flatMap((n) => files(path.join(p, n)));
  return /\.(glb|gltf)$/i.test(p) ? [p] : [];
}

async function check(file) {
  const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
    uri: path.basename(file),
    maxIssues: 50,
    externalResourceFunction: (uri) =>
      fs.promises.readFile(path.resolve(path.dirname(file), decodeURIComponent(uri))).then((b) => new Uint8Array(b)),
  });
  const i = report.issues;
  const bad = i.messages.filter((m) => m.severity <= 1);
  console.log(`${file}: ${i.numErrors} errors, ${i.numWarnings} warnings, ${i.numInfos} infos`);
  for (const m of bad) console.log(`  ${m.severity === 0 ? 'error' : 'warning'} ${m.code} ${m.pointer || ''}: ${m.message}`);
  return i.numErrors + i.numWarnings;
}

(async () => {
  let failed = 0, total = 0, errors = 0, warnings = 0;
  for (const arg of process.argv.slice(2)) {
    for (const f of files(arg)) {
      ++total;
      if ((await check(f)) > 0) ++failed;
    }
  }
  console.log(`${total} files validated, ${failed} with errors or warnings`);
  process.exit(failed || total === 0 ? 1 : 0);
})();
