// The page's JavaScript lint: eslint's recommended rules on every script of web/, each
// with the globals of where it runs. `npx eslint` in web/ (tools/lint.sh runs it).
'use strict';
const js = require('@eslint/js');
const globals = require('globals');

module.exports = [
  { ignores: ['node_modules/'] },
  js.configs.recommended,
  {
    // The page's modules, bundled into its script and its worker's.
    files: ['src/**/*.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      // uPlot and derivModule, of the scripts before the page's own, are named where
      // they are used.
      globals: { ...globals.browser, ...globals.worker },
    },
  },
  {
    // The service worker's code, which offline.js writes into sw.js after its `site`.
    files: ['src/offline_worker.js'],
    languageOptions: { sourceType: 'script', globals: { ...globals.serviceworker } },
  },
  {
    // The build's and the tests' scripts, run by node; the functions they hand the
    // browser run in the page, with its globals.
    files: ['*.js', 'make/**/*.js', 'bench/**/*.js', 'lint/**/*.js', 'tests/**/*.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'commonjs',
      globals: { ...globals.node, ...globals.browser },
    },
  },
];
