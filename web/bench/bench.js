// The page's speed, measured (a benchmark, not a test), in headless chromium: one table
// and the redraw of both plots at count 1000, as the slider moves; the page's load to its
// first answer; the whole sweep in the page's workers (one a core the browser tells of,
// and one alone), against a plain single-threaded JavaScript loop of the same four
// methods in the same browser and against the native convergenza on one thread; then the
// sweep against the plain loop with the browser on 1, 2, 4 and all cores (taskset), each
// in a run of this script of its own.
//   node web/bench/bench.js     (after cmake --workflow --preset web)
//   DERIV_BENCH_FIRST_CPU=8 node web/bench/bench.js     (the core sets from CPU 8 up)
//   taskset -c 0,1 node web/bench/bench.js --sweep     (the sweep and the loop alone)
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const h = require('../tests/harness');

/// The median and the 95th percentile of a list of times.
function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { median: at(0.5), p95: at(0.95), runs: times.length };
}

/// The sweep's counts: 1 ... 1000, then twenty a decade up to a million.
const counts = Array.from({ length: 1000 }, (_, i) => i + 1).concat(
  Array.from({ length: 60 }, (_, i) => Math.round(1000 * 10 ** ((i + 1) / 20))),
);

/// The sweep as a student would write it in JavaScript, on the page's thread: for each
/// count the forward and the central differences of the sine, in single precision
/// (Math.fround after each operation, as the floats of the C++ are stored) and in double,
/// with deriv's extrapolated last sample, keeping each method's largest error and its
/// sample. Resolves to its time in ms, and a sum of what it found, that it be computed.
function plainSweep(counts) {
  const pig = Math.fround(Math.PI);
  const f = Math.fround;
  const start = performance.now();
  let found = 0;
  for (const n of counts) {
    const dx = f(pig / n);
    let fm = 0;
    let x0 = 0;
    let f0 = f(Math.sin(0));
    let d1 = 0;
    let d2 = 0;
    let forward = -1;
    let forwardK = -1;
    let central = -1;
    let centralK = -1;
    for (let k = 0; k < n; ++k) {
      const x1 = f((k + 1) * dx);
      const f1 = f(Math.sin(x1));
      const c0 = f(Math.cos(x0));
      const d = f((f1 - f0) / dx);
      const e = f(Math.abs(d - c0));
      if (e > forward) [forward, forwardK] = [e, k];
      if (k > 0) {
        const c = f(Math.abs(f((f1 - fm) / (2 * dx)) - c0));
        if (c > central) [central, centralK] = [c, k];
      }
      d2 = d1;
      d1 = d;
      fm = f0;
      x0 = x1;
      f0 = f1;
    }
    const last = f(Math.abs(f(n === 1 ? d1 : d1 + d1 - d2) - f(Math.cos(x0))));
    const h = Math.PI / n;
    let gm = 0;
    let y0 = 0;
    let g0 = Math.sin(0);
    let forwardD = -1;
    let forwardDK = -1;
    let centralD = -1;
    let centralDK = -1;
    for (let k = 0; k < n; ++k) {
      const y1 = (k + 1) * h;
      const g1 = Math.sin(y1);
      const c0 = Math.cos(y0);
      const e = Math.abs((g1 - g0) / h - c0);
      if (e > forwardD) [forwardD, forwardDK] = [e, k];
      if (k > 0) {
        const c = Math.abs((g1 - gm) / (2 * h) - c0);
        if (c > centralD) [centralD, centralDK] = [c, k];
      }
      gm = g0;
      y0 = y1;
      g0 = g1;
    }
    found += forward + central + last + forwardD + centralD + forwardK + centralK + forwardDK + centralDK;
  }
  return { ms: performance.now() - start, found };
}

/// The page's load, in a new context, to its first answer: the time from the start of
/// the navigation to the page's being ready, and to the report line of an answer typed
/// at once (10), in ms.
async function firstAnswer(browser) {
  const context = await browser.newContext();
  await context.addInitScript(() => {
    window.timings = {};
    new MutationObserver((_, observer) => {
      if (document.body.dataset.ready !== 'yes') return;
      observer.disconnect();
      window.timings.ready = performance.now();
      document.getElementById('count').value = '10';
      document.getElementById('ask').requestSubmit();
      if (document.getElementById('report').textContent !== '') window.timings.answer = performance.now();
    }).observe(document, { subtree: true, attributes: true, attributeFilter: ['data-ready'] });
  });
  const page = await context.newPage();
  await page.goto(h.pageAddress(null));
  await page.waitForFunction(() => window.timings.answer !== undefined);
  const timings = await page.evaluate(() => window.timings);
  await context.close();
  return timings;
}

/// The whole sweep's times in the page, in s, over runs sweeps, with as many workers as
/// the browser tells of cores, or with the cores said to be cores.
async function pageSweeps(browser, runs, cores) {
  const context = await browser.newContext({ viewport: { width: 1000, height: 800 } });
  if (cores) {
    await context.addInitScript((c) => Object.defineProperty(Navigator.prototype, 'hardwareConcurrency', { get: () => c }), cores);
  }
  const page = await context.newPage();
  await page.goto(h.pageAddress(null));
  await page.waitForSelector('body[data-ready="yes"]');
  const seconds = [];
  let workers = 0;
  for (let i = 0; i < runs; ++i) {
    await page.click('#sweep-start');
    await page.waitForSelector('#convergenza-data:not([hidden])', { timeout: 120000 });
    seconds.push(Number(await page.getAttribute('body', 'data-sweep-seconds')));
    workers = Number(await page.getAttribute('body', 'data-sweep-workers'));
    await page.evaluate(() => {
      document.getElementById('convergenza-data').hidden = true;
    });
  }
  await context.close();
  return { seconds, workers };
}

/// The page's sweep (median of 7, in as many workers as the browser tells of cores)
/// against the plain loop (median of 5), in the browser on the cores this process has.
async function sweepAgainstLoop() {
  const browser = await h.launch();
  const page = await browser.newPage();
  await page.goto(h.pageAddress(null));
  const plain = [];
  for (let i = 0; i < 5; ++i) plain.push((await page.evaluate(plainSweep, counts)).ms / 1000);
  await page.close();
  const all = await pageSweeps(browser, 7, 0);
  await browser.close();
  return { sweep: summary(all.seconds).median, plain: summary(plain).median, workers: all.workers };
}

/// The browser's cores in each run of the sweep against the loop: the first 1, 2 and 4
/// CPUs from DERIV_BENCH_FIRST_CPU (0 unless told), then all (no taskset).
function coreSets() {
  const from = Number(process.env.DERIV_BENCH_FIRST_CPU || 0);
  const span = (n) => (n === 1 ? `${from}` : `${from}-${from + n - 1}`);
  return [1, 2, 4].map((n) => ({ what: `${n} core${n > 1 ? 's' : ''} (taskset -c ${span(n)})`, cpus: span(n) }))
    .concat([{ what: `all ${os.availableParallelism()} cores`, cpus: null }]);
}

/// Each core set's sweep against the loop, each in a run of this script under taskset.
function sweepsOnCores() {
  return coreSets().map(({ what, cpus }) => {
    const command = cpus ? ['taskset', ['-c', cpus, process.execPath, __filename, '--sweep']] : [process.execPath, [__filename, '--sweep']];
    const run = spawnSync(command[0], command[1], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'] });
    if (run.status !== 0) throw new Error(`${what}: the benchmark's run failed`);
    return { what, ...JSON.parse(run.stdout) };
  });
}

async function main() {
  if (process.argv.includes('--sweep')) {
    console.log(JSON.stringify(await sweepAgainstLoop()));
    return;
  }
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
  const cores = await page.evaluate(() => navigator.hardwareConcurrency);
  const plain = [];
  for (let i = 0; i < 5; ++i) plain.push((await page.evaluate(plainSweep, counts)).ms / 1000);
  const all = await pageSweeps(browser, 7, 0);
  const one = await pageSweeps(browser, 5, 1);
  const loads = [];
  for (let i = 0; i < 10; ++i) loads.push(await firstAnswer(browser));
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
  const a = summary(all.seconds);
  const o = summary(one.seconds);
  const p = summary(plain);
  const n = summary(native);
  const ready = summary(loads.map((l) => l.ready));
  const answer = summary(loads.map((l) => l.answer));
  console.log(`one table and its redraw at 1000: median ${t.median.toFixed(2)} ms, 95th percentile ${t.p95.toFixed(2)} ms (${t.runs} steps)`);
  console.log(`the page's load to its first answer (10, typed at once): ready in ${ready.median.toFixed(0)} ms, answered in ${answer.median.toFixed(0)} ms, median (${answer.runs} loads; 95th percentile ${answer.p95.toFixed(0)} ms)`);
  console.log(`the whole sweep in the page, ${all.workers} workers (the browser tells of ${cores} cores): median ${a.median.toFixed(3)} s (${a.runs} runs)`);
  console.log(`the whole sweep in the page, 1 worker: median ${o.median.toFixed(3)} s (${o.runs} runs)`);
  console.log(`a plain single-threaded JavaScript loop of the four methods, same browser: median ${p.median.toFixed(3)} s (${p.runs} runs)`);
  console.log(`the page's sweep in its workers takes ${(a.median / p.median).toFixed(2)} of the plain loop's time`);
  console.log(`native convergenza on one thread: median ${n.median.toFixed(3)} s (${n.runs} runs)`);
  console.log('the browser on | workers | the page\'s sweep | the plain loop | ratio');
  for (const r of sweepsOnCores()) {
    console.log(`${r.what} | ${r.workers} | ${r.sweep.toFixed(3)} s | ${r.plain.toFixed(3)} s | ${(r.sweep / r.plain).toFixed(2)}`);
  }
}

if (require.main === module) {
  main().catch((e) => {
    console.error(e);
    process.exit(1);
  });
}

module.exports = { summary, counts, plainSweep };
