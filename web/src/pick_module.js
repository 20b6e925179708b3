// Which of the page's two builds of its module this browser runs: the one with
// WebAssembly's SIMD where the browser has it (Chrome 91, Firefox 89, Safari 16.4 and
// newer), whose sweep is the quicker, else the one without (iOS 15's Safari, say), which
// gives the same bytes. Workers get the module the page compiled, so they follow.
// module.js holds the SIMD build's bytes; the plain build's, which only a browser without
// SIMD needs, are in a script of their own (the one that module.js's element names in
// data-plain), loaded only there, so that the others do not download them on every
// visit. The page in one file holds both.

/// The smallest module with an instruction of WebAssembly's SIMD, which a browser without
/// it refuses: one function of no parameter that gives a v128, the population count of
/// the lanes of a splat of 0. The instruction is one of the last the standard took in, so
/// an engine of an early draft of SIMD refuses it too.
const simdProbe = new Uint8Array([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, // "\0asm", version 1
  0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b, // the types: one, a function () -> v128
  0x03, 0x02, 0x01, 0x00, // the functions: one, of that type
  0x0a, 0x0a, 0x01, 0x08, 0x00, // the code: one body, 8 bytes, no locals
  0x41, 0x00, // i32.const 0
  0xfd, 0x0f, // i8x16.splat
  0xfd, 0x62, // i8x16.popcnt
  0x0b, // end
]);

/// Whether the browser runs WebAssembly's SIMD.
export const hasSimd = () => WebAssembly.validate(simdProbe);

/// Loads the script at address; resolves once it has run.
function loadScript(address) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = address;
    script.onload = resolve;
    script.onerror = () => reject(new Error(`${address} non si carica`));
    document.head.append(script);
  });
}

/// The build this browser runs, and the base64 of its bytes, loaded first where they are
/// not in the page yet.
export async function pickModule() {
  if (hasSimd()) return { build: 'simd', base64: globalThis.derivModuleSimd };
  if (typeof globalThis.derivModule !== 'string') {
    const holder = document.querySelector('script[data-plain]');
    if (!holder) throw new Error('la pagina non dice dove è il modulo senza SIMD');
    await loadScript(holder.dataset.plain);
  }
  return { build: 'plain', base64: globalThis.derivModule };
}
