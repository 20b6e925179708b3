// Writes the WebAssembly module as a script that holds its bytes in base64, so that a
// page opened from a file, which may not fetch the file beside it, still has them.
//   node embed.js page.wasm module.js
'use strict';
const fs = require('fs');
const [wasm, out] = process.argv.slice(2);
const base64 = fs.readFileSync(wasm).toString('base64');
fs.writeFileSync(out, `// deriv's WebAssembly module, made by embed.js.\nvar derivModule = '${base64}';\n`);
