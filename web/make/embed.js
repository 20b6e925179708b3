// Writes the WebAssembly modules as a script that holds their bytes in base64, each in a
// variable of its name, so that a page opened from a file, which may not fetch the file
// beside it, still has them. A module that imports anything is refused: the core it
// holds is free of the platform.
//   node embed.js module.js derivModuleSimd=page_simd.wasm
'use strict';
const fs = require('fs');
const [out, ...modules] = process.argv.slice(2);
let script = "// deriv's WebAssembly modules, made by embed.js.\n";
for (const named of modules) {
  const [name, wasm] = named.split('=');
  const bytes = fs.readFileSync(wasm);
  const imports = WebAssembly.Module.imports(new WebAssembly.Module(bytes));
  if (imports.length !== 0) {
    const names = imports.map((i) => `${i.module}.${i.name}`).join(', ');
    console.error(`embed.js: ${wasm} imports ${names}: the page's module must import nothing`);
    process.exit(1);
  }
  script += `var ${name} = '${bytes.toString('base64')}';\n`;
}
fs.writeFileSync(out, script);
