// Runs a WASI program of the page's build (render_check) under node's own WASI, with the
// files of the machine, its arguments after the program's, and its exit status. Paths are
// given whole: the program's working folder is the root.
//   node run_wasi.js PROGRAM.wasm [ARGUMENT...]
'use strict';
const fs = require('node:fs');
const { WASI } = require('node:wasi');

const [program, ...args] = process.argv.slice(2);
// The whole file system as its root, so that the program opens the paths it is given
// as they are; returnOnExit gives its exit status back instead of ending node there.
const wasi = new WASI({
  version: 'preview1',
  args: [program, ...args],
  env: {},
  preopens: { '/': '/' },
  returnOnExit: true,
});
// Each of node's WASI functions is called through a JavaScript function of its own: called
// from WebAssembly directly, V8's fast calls into them may collect garbage in the midst of
// a call, and node 20 ends with a segmentation fault (nodejs/node#46777) once a program
// has written its file.
const calls = Object.fromEntries(
  Object.entries(wasi.wasiImport).map(([name, call]) => [name, (...args) => call(...args)]),
);
const instance = new WebAssembly.Instance(new WebAssembly.Module(fs.readFileSync(program)), {
  wasi_snapshot_preview1: calls,
});
process.exitCode = wasi.start(instance) ?? 0;
