// How the page's math library (musl's, in WebAssembly) differs from glibc's in deriv's
// tables: at every count 1 ... 1000, the page's module (run by node) against the native
// deriv. Counts the samples whose sine or cosine differs, by how many units in the last
// place, the lines of deriv_data that change and the report lines that change.
//   node web/bench/measure_sine.js [build/web/page.wasm] [build/default/deriv]
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const wasm = process.argv[2] || path.join(root, 'build', 'web', 'page.wasm');
const deriv = process.argv[3] || path.join(root, 'build', 'default', 'deriv');

/// The distance of two floats in units in the last place.
function ulps(a, b) {
  const bits = (v) => {
    const view = new DataView(new ArrayBuffer(4));
    view.setFloat32(0, v);
    const i = view.getInt32(0);
    return i < 0 ? -(i & 0x7fffffff) : i;
  };
  return Math.abs(bits(a) - bits(b));
}

async function main() {
  const { instantiate } = await import('../src/binding.js');
  const study = await instantiate(await WebAssembly.compile(fs.readFileSync(wasm)));
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'deriv-sine-'));
  const counts = { samples: 0, sine: 0, cosine: 0, either: 0, most: 0, lines: 0, changed: 0, reports: 0 };
  for (let n = 1; n <= 1000; ++n) {
    const report = `${study.tables(n)}\n`;
    const mine = study.derivData().split('\n');
    const run = spawnSync(deriv, [], { cwd: folder, input: `${n}\n\n\n`, env: { PATH: '/nonexistent' }, encoding: 'latin1' });
    const native = fs.readFileSync(path.join(folder, 'deriv_data'), 'latin1').split('\n');
    if (!run.stdout.includes(report)) ++counts.reports;
    for (let k = 0; k <= n; ++k) {
      const a = mine[k].trim().split(/ +/).map(Number);
      const b = native[k].trim().split(/ +/).map(Number);
      const sine = ulps(a[2], b[2]);
      const cosine = ulps(a[3], b[3]);
      counts.samples += 1;
      counts.sine += sine > 0;
      counts.cosine += cosine > 0;
      counts.either += sine > 0 || cosine > 0;
      counts.most = Math.max(counts.most, sine, cosine);
      counts.lines += 1;
      counts.changed += mine[k] !== native[k];
    }
  }
  fs.rmSync(folder, { recursive: true, force: true });
  const percent = (a, b) => `${((100 * a) / b).toFixed(2)} %`;
  console.log(`samples of all counts 1 ... 1000: ${counts.samples}`);
  console.log(`  sine differs: ${counts.sine} (${percent(counts.sine, counts.samples)})`);
  console.log(`  cosine differs: ${counts.cosine} (${percent(counts.cosine, counts.samples)})`);
  console.log(`  either differs: ${counts.either} (${percent(counts.either, counts.samples)}), by at most ${counts.most} ulp`);
  console.log(`lines of deriv_data changed: ${counts.changed} of ${counts.lines} (${percent(counts.changed, counts.lines)})`);
  console.log(`report lines changed: ${counts.reports} of 1000`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
