// The page's speed, measured (a benchmark, not a test): one table and the redraw of both
// plots at count 1000 in headless chromium, as the slider moves; and the whole sweep in
// the worker against the native convergenza on one thread.
//   node web/bench.js     (after cmake --workflow --preset web)
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const h = require('./tests/harness');

/// The median and the 95th percentile of a list of times.
function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { median: at(0.5), p95: at(0.95), runs: times.length };
}

async function main() {
  const browser = await h.launch();
  const { page } = await h.openPage(browser, h.pageAddress(null));
  await page.fill('#count', '1000');
  await page.press('#count', 'Enter');
  // Each step of the slider between 999 and 1000: the tables computed, the report line
  // and both plots drawn (uPlot draws in a microtask, which the awaits let run).
  const table = await page.evaluate(async () => {
    const slider = document.getElementById('slider');
    const times = [];
    for (let i = 0; i < 400; ++i) {
      const start = performance.now();
      slider.value = String(i % 2 ? 1000 : 999);
      slider.dispatchEvent(new Event('input'));
      await null;
      await null;
      times.push(performance.now() - start);
    }
    return times.slice(100);
  });
  const sweeps = [];
  for (let i = 0; i < 5; ++i) {
    await page.click('#sweep-start');
    await page.waitForSelector('#convergenza-data:not([hidden])', { timeout: 120000 });
    sweeps.push(Number(await page.getAttribute('body', 'data-sweep-seconds')));
    await page.evaluate(() => {
      document.getElementById('convergenza-data').hidden = true;
    });
  }
  await browser.close();

  const native = [];
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'deriv-bench-'));
  for (let i = 0; i < 5; ++i) {
    const start = process.hrtime.bigint();
    spawnSync(h.convergenza, [], { cwd: folder, input: '\n', env: { PATH: '/nonexistent', CONVERGENZA_THREADS: '1' } });
    native.push(Number(process.hrtime.bigint() - start) / 1e9);
  }
  fs.rmSync(folder, { recursive: true, force: true });

  const t = summary(table);
  const s = summary(sweeps);
  const n = summary(native);
  console.log(`one table and its redraw at 1000: median ${t.median.toFixed(2)} ms, 95th percentile ${t.p95.toFixed(2)} ms (${t.runs} steps)`);
  console.log(`the whole sweep in the worker: median ${s.median.toFixed(2)} s (${s.runs} runs)`);
  console.log(`native convergenza on one thread: median ${n.median.toFixed(2)} s (${n.runs} runs)`);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
