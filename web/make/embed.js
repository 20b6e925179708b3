// Writes the WebAssembly module as a script that holds its bytes in base64, so that a
// page opened from a file, which may not fetch the file beside it, still has them. A
// module that imports anything is refused: the core it holds is free of the platform.
//   node embed.js page.wasm module.js
'use strict';
const fs = require('fs');
const [wasm, out] = process.argv.slice(2);
const bytes = fs.readFileSync(wasm);
const imports = WebAssembly.Module.imports(new WebAssembly.Module(bytes));
if (imports.length !== 0) {
  const names = imports.map((i) => `${i.module}.${i.name}`).join(', ');
  console.error(`embed.js: ${wasm} imports ${names}: the page's module must import nothing`);
  process.exit(1);
}
fs.writeFileSync(out, `// deriv's WebAssembly module, made by embed.js.\nvar derivModule = '${bytes.toString('base64')}';\n`);
