// Bundles the page's modules (web/src) into the one script a page opened from a file
// can load, with the local esbuild (web/node_modules, from `npm ci`): first the sweep's
// worker into a script of its own, then the page, which holds the worker's text to
// start it from a Blob.
// The worksheet's page has a script of its own, from the same modules.
//   node bundle.js OUT SHEET   writes OUT (the page's script) and SHEET (the worksheet's)
'use strict';
const esbuild = require('esbuild');
const path = require('node:path');

const web = path.join(__dirname, '..');
const source = path.join(web, 'src');
/// What both bundles share: one plain script each, for the browsers of the last years,
/// the same wherever the build runs (its comments name the modules from web/).
const common = {
  bundle: true,
  format: 'iife',
  target: 'es2020',
  charset: 'utf8',
  logLevel: 'warning',
  absWorkingDir: web,
};

async function main() {
  const [out, sheet] = process.argv.slice(2);
  const worker = await esbuild.build({ ...common, entryPoints: [path.join(source, 'worker.js')], write: false });
  const workerSource = worker.outputFiles[0].text;
  // The page's import of the worker's text, answered with the bundle just made.
  const embedWorker = {
    name: 'worker-source',
    setup(build) {
      build.onResolve({ filter: /^deriv:worker-source$/ }, () => ({ path: 'worker', namespace: 'deriv' }));
      build.onLoad({ filter: /.*/, namespace: 'deriv' }, () => ({ contents: workerSource, loader: 'text' }));
    },
  };
  await esbuild.build({
    ...common,
    entryPoints: [path.join(source, 'main.js')],
    outfile: out,
    plugins: [embedWorker],
  });
  await esbuild.build({ ...common, entryPoints: [path.join(source, 'worksheet_page.js')], outfile: sheet });
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
