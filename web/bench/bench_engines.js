// The page's speed in each engine a class brings (a benchmark, not a test): Chromium,
// Firefox ESR and WebKit (MiniBrowser), as the browser tests drive them
// (tests/engines.js). For each, the page's load to its first answer, and the whole
// sweep in the page's workers (one a core the engine tells of) against the plain
// single-threaded JavaScript loop of the same four methods (bench.js's) in the same
// engine, in a worker of its own. An engine that is not installed is said so and left
// out.
//   node web/bench/bench_engines.js [ENGINE...]     (after cmake --workflow --preset web)
'use strict';
const { summary, counts, plainSweep } = require('./bench');
const engines = require('../tests/engines');
const h = require('../tests/harness');

/// Waits until fn, run in the page, gives a truthy value.
async function until(session, fn, ms) {
  for (const start = Date.now(); !(await session.evaluate(fn)); await new Promise((r) => setTimeout(r, 20))) {
    if (Date.now() - start > ms) throw new Error(`not within ${ms} ms: ${fn}`);
  }
}

/// One load of the page, in a new window, to its first answer: the time from the start
/// of the navigation to the page's being ready, and that with the answer to 10 typed at
/// once, in ms.
async function firstAnswer(engine) {
  const session = await engine.open(h.pageAddress(null), 1000);
  try {
    await until(session, () => document.body?.dataset.ready === 'yes', 30000);
    return await session.evaluate(() => {
      const ready = performance.getEntriesByName('deriv-ready')[0].startTime;
      const start = performance.now();
      document.getElementById('count').value = '10';
      document.getElementById('ask').requestSubmit();
      if (document.getElementById('report').textContent === '') throw new Error('no answer');
      return { ready, answer: ready + performance.now() - start };
    });
  } finally {
    await session.close();
  }
}

/// The whole sweep in the page's workers, runs times, and the plain loop, plains times,
/// in one window; in s.
async function sweeps(engine, runs, plains) {
  const session = await engine.open(h.pageAddress(null), 1000);
  try {
    await until(session, () => document.body?.dataset.ready === 'yes', 30000);
    const page = [];
    let workers = 0;
    for (let i = 0; i < runs; ++i) {
      await session.evaluate(() => {
        document.getElementById('convergenza-data').hidden = true;
        document.getElementById('sweep-start').click();
      });
      await until(session, () => !document.getElementById('convergenza-data').hidden, 120000);
      const told = await session.evaluate(() => [document.body.dataset.sweepSeconds, document.body.dataset.sweepWorkers]);
      page.push(Number(told[0]));
      workers = Number(told[1]);
    }
    // The plain loop in a worker of its own, one thread as on the page's: a function
    // the driver runs in the page itself may run slower, under the driver's debugger
    // (Firefox's ten times slower).
    const plain = [];
    for (let i = 0; i < plains; ++i) {
      const run = await session.evaluate(
        ({ source, counts }) =>
          new Promise((resolve, reject) => {
            const code = `const plainSweep = ${source};\nonmessage = (e) => postMessage(plainSweep(e.data));`;
            const worker = new Worker(URL.createObjectURL(new Blob([code], { type: 'text/javascript' })));
            worker.onmessage = (e) => {
              worker.terminate();
              resolve(e.data);
            };
            worker.onerror = (e) => reject(new Error(e.message));
            worker.postMessage(counts);
          }),
        { source: String(plainSweep), counts },
      );
      plain.push(run.ms / 1000);
    }
    return { page, plain, workers, cores: await session.evaluate(() => navigator.hardwareConcurrency) };
  } finally {
    await session.close();
  }
}

async function main() {
  const chosen = process.argv.slice(2);
  for (const name of chosen.length > 0 ? chosen : ['chromium', 'firefox', 'webkit']) {
    const lacking = engines.lacking(name);
    if (lacking.length > 0) {
      console.log(`${name}: not installed (${lacking.join(', ')}; tools/setup.sh --all installs it)`);
      continue;
    }
    const engine = await engines.start(name);
    try {
      const loads = [];
      for (let i = 0; i < 7; ++i) loads.push(await firstAnswer(engine));
      const s = await sweeps(engine, 7, 5);
      const ready = summary(loads.map((l) => l.ready));
      const answer = summary(loads.map((l) => l.answer));
      const page = summary(s.page);
      const plain = summary(s.plain);
      console.log(`${name}: the load to the first answer (10, typed at once): ready in ${ready.median.toFixed(0)} ms, answered in ${answer.median.toFixed(0)} ms, median (${answer.runs} loads; 95th percentile ${answer.p95.toFixed(0)} ms)`);
      console.log(`${name}: the whole sweep in ${s.workers} workers (the engine tells of ${s.cores} cores): median ${page.median.toFixed(3)} s (${page.runs} runs); the plain loop: median ${plain.median.toFixed(3)} s (${plain.runs} runs); sweep/plain ${(page.median / plain.median).toFixed(2)}`);
    } finally {
      await engine.close();
    }
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
