// Which of the page's two builds of its module this browser runs: the one with
// WebAssembly's SIMD where the browser has it (Chrome 91, Firefox 89, Safari 16.4 and
// newer), whose sweep is the quicker, else the one without (iOS 15's Safari, say), which
// gives the same bytes. Workers get the module the page compiled, so they follow.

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

/// The build this browser runs, and the base64 of its bytes, of the plain module's and
/// the SIMD one's.
export function pickModule(plain, simd) {
  return hasSimd() ? { build: 'simd', base64: simd } : { build: 'plain', base64: plain };
}
