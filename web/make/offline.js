// Writes the site's service worker, sw.js: the version of the site (a hash of its
// files' names and bytes) and the list of the files it keeps offline, before the
// worker's code (src/offline_worker.js). Any change to a file kept changes sw.js, which
// is how a browser learns that the site has changed. Written after every file it lists.
//   node offline.js SITE OUT FILE...    FILE: the site's files to keep, by name
'use strict';
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

const [site, out, ...files] = process.argv.slice(2);
const digest = crypto.createHash('sha256');
for (const name of files) {
  digest.update(`${name}\n`);
  digest.update(fs.readFileSync(path.join(site, name)));
}
const version = digest.digest('hex').slice(0, 16);
const header = `const site = ${JSON.stringify({ version, files })};\n`;
const worker = path.join(__dirname, '..', 'src', 'offline_worker.js');
fs.writeFileSync(out, header + fs.readFileSync(worker, 'utf8'));
