// The plots' zoom, measured (a benchmark, not a test), in headless chromium: each step of
// the keys + and - on each plot at 1000 intervals and on the convergence plot after the
// sweep, from the key to the plot drawn at its new scale (the work of one frame of a
// pinch too, which shows a view as the keys do, with less to fit); on the page as it is,
// and with the CPU slowed four times, as a phone's.
//   node web/bench/bench_zoom.js     (after cmake --workflow --preset web)
'use strict';
const h = require('../tests/harness');

/// The median and the 95th percentile of a list of times.
function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { median: at(0.5), p95: at(0.95), runs: times.length };
}

/// The times, in ms, of steps of the keys + and - alternately on the plot of the id:
/// uPlot draws in a microtask after the change, which the awaits let run.
function zoomSteps(page, id, steps) {
  return page.evaluate(async ({ id, steps }) => {
    const figure = document.getElementById(id);
    const times = [];
    for (let i = 0; i < steps; ++i) {
      const start = performance.now();
      figure.dispatchEvent(new KeyboardEvent('keydown', { key: i % 4 < 2 ? '+' : '-', bubbles: true }));
      await null;
      await null;
      times.push(performance.now() - start);
    }
    figure.dispatchEvent(new KeyboardEvent('keydown', { key: '0', bubbles: true }));
    return times.slice(20);
  }, { id, steps });
}

async function main() {
  const browser = await h.launch();
  const { page, context } = await h.openPage(browser, h.pageAddress(null), 1280);
  await page.fill('#count', '1000');
  await page.press('#count', 'Enter');
  await page.click('#sweep-start');
  await page.waitForSelector('#convergenza-data:not([hidden])', { timeout: 120000 });
  const cdp = await context.newCDPSession(page);
  for (const rate of [1, 4]) {
    await cdp.send('Emulation.setCPUThrottlingRate', { rate });
    for (const id of ['derivative', 'error', 'convergence']) {
      const s = summary(await zoomSteps(page, id, 220));
      console.log(`a zoom step of the ${id} plot, CPU ${rate === 1 ? 'as it is' : `slowed ${rate}x`}: median ${s.median.toFixed(2)} ms, 95th percentile ${s.p95.toFixed(2)} ms (${s.runs} steps)`);
    }
  }
  await browser.close();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
