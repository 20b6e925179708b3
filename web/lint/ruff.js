// Runs ruff's default checks, from its WebAssembly build on npm (Debian 12 has no ruff),
// on every Python file the repository tracks; prints each finding as FILE:LINE:COLUMN:
// CODE message and exits 1 if there is any. The WebAssembly build's own defaults are its
// playground's, some hundreds of rules; the command line's are these.
//   node web/lint/ruff.js
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { PositionEncoding, Workspace } = require('@astral-sh/ruff-wasm-nodejs');

const root = path.resolve(__dirname, '..', '..');
const files = execFileSync('git', ['ls-files', '-z', '*.py'], { cwd: root, encoding: 'utf8' })
  .split('\0')
  .filter(Boolean);
/// The rules of ruff's command line without a configuration, for the oldest Python the
/// project runs on, Debian 12's.
const settings = { 'target-version': 'py311', lint: { select: ['E4', 'E7', 'E9', 'F'] } };
const workspace = new Workspace(settings, PositionEncoding.Utf16);
let findings = 0;
for (const file of files) {
  for (const d of workspace.check(fs.readFileSync(path.join(root, file), 'utf8'))) {
    const at = d.start_location;
    // A file ruff cannot parse has the finding invalid-syntax.
    console.log(`${file}:${at.row}:${at.column}: ${d.code} ${d.message}`);
    ++findings;
  }
}
console.log(`ruff ${Workspace.version()}: ${findings} finding${findings === 1 ? '' : 's'} in ${files.length} Python files`);
process.exit(findings > 0 ? 1 : 0);
