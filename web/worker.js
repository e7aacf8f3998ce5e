// The converter's own thread: the WebAssembly module runs here, so that the page stays responsive
// however long a large file takes. Threads only where the page is cross-origin isolated (shared
// memory needs it); one thread otherwise.
'use strict';
const threaded = self.crossOriginIsolated === true && typeof SharedArrayBuffer === 'function';
const script = threaded ? 'gmfkit-web-threads.js' : 'gmfkit-web.js';
importScripts(script);
// The pthreads load the module's own script, not this one.
const ready = createGmfkit({ mainScriptUrlOrBlob: script }).then((m) => {
  const jobs = threaded ? Math.min(16, navigator.hardwareConcurrency || 1) : 1;
  postMessage({ ready: { version: m.version, threads: jobs } });
  return { m, jobs };
});

function transferables(r) {
  return [r.bytes.buffer, ...r.files.map((f) => f.bytes.buffer)];
}

onmessage = async (event) => {
  const { id, op, name, bytes, files } = event.data;
  let module, jobs;
  try {
    ({ m: module, jobs } = await ready);
  } catch (error) {
    postMessage({ id, error: 'the converter could not start: ' + error });
    return;
  }
  let lastShown = -1;
  const progress = (phase, done, whole) => {
    const percent = whole > 0 ? Math.floor((done * 100) / whole) : 100;
    if (percent === lastShown) return;
    lastShown = percent;
    postMessage({ id, progress: { phase, percent } });
  };
  try {
    const started = performance.now();
    let r;
    if (op === 'convert') r = module.convert(name, bytes, jobs, progress);
    else if (op === 'export') r = module.exportGlb(name, bytes, files || [], jobs);
    else if (op === 'import') r = module.importGltf(name, bytes, files || [], jobs);
    else throw new Error('no such operation: ' + op);
    r.milliseconds = performance.now() - started;
    postMessage({ id, result: r }, transferables(r));
  } catch (error) {
    // A fault of the converter itself (out of memory, mostly): said like the command line's failures.
    postMessage({ id, error: name + ': ' + (error && error.message ? error.message : String(error)) });
  }
};
