// The sweep shared among workers, in a real browser: the same bytes of convergenza_data
// at one, two and every worker the machine has, and on the page; a pool of workers, one
// a core, made with the page and serving every sweep, never larger, its busy workers
// ended when a sweep is cancelled and every one when a sweep fails; a failure inside a
// worker told on the page; and the sweep on the page, where no worker starts, cancelled
// or started anew in one task.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

/// Waits until done() holds, checking every few ms, for at most ten seconds; fails with
/// what otherwise. For what the page does at once but the browser tells a little later,
/// as the end of a worker.
async function waitUntil(done, what) {
  for (const start = Date.now(); !(await done()); await new Promise((r) => setTimeout(r, 20))) {
    if (Date.now() - start > 10000) assert.fail(what);
  }
}

/// What a page's init script may do to it: tell it how many cores it has, take its
/// workers away, or (while window.breakWorkers holds a fault's code, from the start as
/// fault says or later) start each worker with that code before its own, or only the
/// first window.breakFirst workers made; and note every text of the sweep's status and
/// progress.
function prepare(context, { cores = 0, workers = true, fault = null, breakFirst = undefined } = {}) {
  return context.addInitScript(
    ({ cores, workers, fault, breakFirst }) => {
      if (cores > 0) Object.defineProperty(Navigator.prototype, 'hardwareConcurrency', { get: () => cores });
      window.breakWorkers = fault;
      window.breakFirst = breakFirst;
      if (!workers) {
        window.Worker = function () {
          throw new Error('no workers here');
        };
      } else {
        const blobs = new Map();
        const create = URL.createObjectURL.bind(URL);
        URL.createObjectURL = (blob) => {
          const url = create(blob);
          blobs.set(url, blob);
          return url;
        };
        // Each worker made, with what it has said and whether the page has ended it: a
        // worker still there after its sweep is cancelled goes on saying what it found.
        window.made = [];
        window.alive = () => window.made.filter((m) => !m.ended).length;
        const Real = window.Worker;
        window.Worker = class extends Real {
          constructor(url, options) {
            const broken = window.breakFirst === undefined || window.made.length < window.breakFirst;
            if (window.breakWorkers && blobs.has(url) && broken) {
              url = create(new Blob([`${window.breakWorkers}\n`, blobs.get(url)], { type: 'text/javascript' }));
            }
            super(url, options);
            const made = { said: 0, ended: false };
            window.made.push(made);
            this.made = made;
            this.addEventListener('message', () => ++made.said);
          }

          terminate() {
            this.made.ended = true;
            super.terminate();
          }
        };
      }
      window.seen = { status: [], done: [] };
      document.addEventListener('DOMContentLoaded', () => {
        // Every text the element is given, however many in one task.
        const note = (id, list) =>
          new MutationObserver((records) => {
            for (const r of records) {
              if (r.type === 'characterData') list.push(r.target.data);
              else if (r.addedNodes.length === 0) list.push('');
              else for (const n of r.addedNodes) list.push(n.textContent);
            }
          }).observe(document.getElementById(id), { childList: true, characterData: true, subtree: true });
        note('sweep-status', window.seen.status);
        note('sweep-done', window.seen.done);
      });
    },
    { cores, workers, fault, breakFirst },
  );
}

/// Opens the page, prepared so, from its file; notes the workers it starts.
async function openPrepared(browser, options) {
  const context = await browser.newContext({ acceptDownloads: true });
  await prepare(context, options);
  const page = await context.newPage();
  const notes = { errors: h.errorsOf(page), workers: [] };
  page.on('worker', (w) => notes.workers.push(w));
  await page.goto(h.pageAddress(null));
  await page.waitForSelector('body[data-ready="yes"]');
  return { context, page, notes };
}

/// Runs a sweep to its end; resolves to convergenza_data and the lines of the minima.
async function sweep(page) {
  await page.click('#sweep-start');
  await page.waitForSelector('#convergenza-data:not([hidden])', { timeout: 120000 });
  const file = await h.download(page, '#convergenza-data');
  return { file: file.text, minima: await page.textContent('#minima') };
}

/// The sweep's completions told so far.
const completions = (page) =>
  page.evaluate(() => window.seen.status.filter((s) => s.startsWith('convergenza completata')).length);

test('the sweep shared among workers', async (t) => {
  const browser = await h.launch();
  t.after(() => browser.close());
  // The cores the browser tells of, and so the workers of a sweep.
  const probe = await browser.newPage();
  const cores = await probe.evaluate(() => navigator.hardwareConcurrency);
  await probe.close();

  await t.test('convergenza_data is the same bytes at 1, 2 and all workers, and on the page', async () => {
    const runs = [
      { what: 'one worker', options: { cores: 1 }, workers: 1 },
      { what: 'two workers', options: { cores: 2 }, workers: 2 },
      { what: 'every core', options: {}, workers: cores },
      { what: 'the page', options: { workers: false }, workers: 0 },
    ];
    let first = null;
    for (const run of runs) {
      const { context, page, notes } = await openPrepared(browser, run.options);
      const result = await sweep(page);
      assert.equal(await page.getAttribute('body', 'data-sweep-workers'), String(run.workers), run.what);
      assert.equal(notes.workers.length, run.workers, `${run.what}: the workers started`);
      assert.equal(result.file.split('\n').length, 1061, run.what);
      if (first) {
        assert.ok(result.file === first.file, `${run.what}: convergenza_data is the first run's, byte for byte`);
        assert.equal(result.minima, first.minima, run.what);
      }
      first = first || result;
      assert.deepEqual(notes.errors, [], run.what);
      await context.close();
    }
  });

  await t.test('one pool of workers, one a core, made with the page, serves five sweeps', async () => {
    const { context, page, notes } = await openPrepared(browser, {});
    await waitUntil(() => notes.workers.length === cores, 'the workers are made before the click');
    for (let i = 1; i <= 5; ++i) {
      await sweep(page);
      assert.equal(notes.workers.length, cores, `sweep ${i} made no worker more`);
      assert.equal(await page.evaluate(() => window.alive()), cores, `sweep ${i} ended none`);
      await page.evaluate(() => {
        document.getElementById('convergenza-data').hidden = true;
      });
    }
    assert.equal(page.workers().length, cores);
    assert.equal(await completions(page), 5);
    await context.close();
  });

  // Each fault made in the workers, and what the page tells of it.
  const faults = [
    ['a module that cannot be instantiated', "WebAssembly.instantiate = () => Promise.reject(new Error('guasto di prova'));",
     'convergenza non riuscita: guasto di prova'],
    ['results that no run of a count gives',
     "{ const post = self.postMessage.bind(self); self.postMessage = (m, t) => { if (m.kind === 'results') m.numbers[1] = -5; post(m, t); }; }",
     'convergenza non riuscita: il calcolo in parallelo ha dato risultati che nessun conteggio dà'],
    ['a failure without words', "WebAssembly.instantiate = () => Promise.reject(new Error(''));",
     'convergenza non riuscita: errore sconosciuto'],
  ];
  for (const [what, fault, told] of faults) {
    await t.test(`a failure inside a worker is told, ends the sweep and its workers: ${what}`, async () => {
      const { context, page, notes } = await openPrepared(browser, { fault });
      await page.click('#sweep-start');
      await page.waitForFunction(() => document.getElementById('sweep-status').textContent !== 'convergenza in corso…');
      assert.equal(await page.textContent('#sweep-status'), told);
      assert.equal(await page.isEnabled('#sweep-start'), true);
      assert.equal(await page.isEnabled('#sweep-cancel'), false);
      assert.equal(await page.textContent('#minima'), '');
      assert.equal(await page.isHidden('#convergenza-data'), true);
      assert.equal(await page.$eval('#sweep-progress', (p) => p.value), 0);
      assert.equal(await page.evaluate(() => window.alive()), 0, 'the workers of a failed sweep are ended');
      await waitUntil(() => page.workers().length === 0, 'the workers of a failed sweep end');
      // The next sweep, with fresh workers that start, runs to its end, in a pool whole
      // again and no larger.
      await page.evaluate(() => {
        window.breakWorkers = null;
      });
      const after = await sweep(page);
      assert.equal(after.file.split('\n').length, 1061);
      assert.match(await page.textContent('#sweep-status'), /^convergenza completata in /);
      assert.equal(await page.evaluate(() => window.alive()), cores);
      await waitUntil(() => page.workers().length === cores, 'the pool of the sweep after holds a worker a core');
      assert.deepEqual(notes.errors, []);
      await context.close();
    });
  }

  // A worker whose script fails as it starts is dropped from the pool; the sweep makes
  // fresh ones, and one that fails then gives its share back: to the workers that did
  // start, or, where none did, to the page. Here the four made with the page fail, then
  // the first of the four made at the click, or every one.
  for (const [what, breakFirst] of [['the first of four', 5], ['all four', undefined]]) {
    await t.test(`the shares of workers that fail to start are run all the same: ${what}`, async () => {
      const fault = "throw new Error('avvio di prova');";
      const { context, page, notes } = await openPrepared(browser, { cores: 4, fault, breakFirst });
      await waitUntil(() => page.evaluate(() => window.made.length === 4 && window.alive() === 0), 'the pool drops the workers that fail');
      const result = await sweep(page);
      assert.equal(result.file.split('\n').length, 1061);
      assert.match(await page.textContent('#sweep-status'), /^convergenza completata in /);
      assert.equal(await page.getAttribute('body', 'data-sweep'), breakFirst ? 'worker' : 'page');
      assert.equal(await page.evaluate(() => window.made.length), 8, 'the click made the pool whole once');
      assert.deepEqual(notes.errors.filter((e) => !/avvio di prova/.test(e)), []);
      await context.close();
    });
  }

  await t.test('a cancel ends the busy workers at once, fresh ones take their places, and a sweep after it runs alone', async () => {
    const { context, page, notes } = await openPrepared(browser, {});
    await waitUntil(() => notes.workers.length === cores, 'the workers are made before the click');
    const ended = await page.evaluate(() => {
      document.getElementById('sweep-start').click();
      document.getElementById('sweep-cancel').click();
      return window.made.map((m) => m.ended);
    });
    assert.deepEqual(ended, new Array(cores).fill(true), 'the cancel ended every busy worker');
    assert.equal(await page.textContent('#sweep-status'), 'convergenza annullata.');
    assert.deepEqual(await page.evaluate(() => window.seen.done.filter((d) => d !== '')), [], 'no progress is told');
    // By the end of a whole sweep after it, a worker of the cancelled one would have
    // told what it found.
    const result = await sweep(page);
    assert.equal(result.file.split('\n').length, 1061);
    assert.equal(await completions(page), 1);
    const said = await page.evaluate((n) => window.made.slice(0, n).map((m) => m.said), cores);
    assert.deepEqual(said, new Array(cores).fill(0), 'the workers of the cancelled sweep said nothing more');
    assert.equal(await page.evaluate(() => window.made.length), 2 * cores, 'one worker made for each one ended');
    await waitUntil(() => page.workers().length === cores, 'the pool holds a worker a core, no more');
    assert.deepEqual(notes.errors, []);
    await context.close();
  });

  await t.test('start and cancel, again and again, leave the pool its size', async () => {
    const { context, page, notes } = await openPrepared(browser, {});
    await waitUntil(() => notes.workers.length === cores, 'the workers are made before the click');
    // Each cycle in a task of its own, the next after the fresh workers' making.
    const most = await page.evaluate(async () => {
      let most = 0;
      for (let i = 0; i < 50; ++i) {
        document.getElementById('sweep-start').click();
        most = Math.max(most, window.alive());
        document.getElementById('sweep-cancel').click();
        await new Promise((r) => setTimeout(r, 0));
        most = Math.max(most, window.alive());
      }
      return most;
    });
    assert.equal(most, cores, 'never more workers than cores');
    await waitUntil(() => page.workers().length === cores, 'every worker ended is gone');
    const result = await sweep(page);
    assert.equal(result.file.split('\n').length, 1061);
    assert.equal(await page.evaluate(() => window.alive()), cores);
    assert.deepEqual(notes.errors, []);
    await context.close();
  });
});

test('where no worker starts, the sweep on the page is cancelled and started anew in one task', async (t) => {
  const browser = await h.launch();
  t.after(() => browser.close());
  const { page: reference, context: first } = await openPrepared(browser, { workers: false });
  const expected = await sweep(reference);
  await first.close();

  /// Each case: the clicks made in one task, the status they leave, and whether a sweep
  /// then runs; after each, a sweep more runs to its end, by which time a sweep the
  /// clicks left behind would have ended too.
  const cases = [
    { clicks: ['sweep-start', 'sweep-cancel'], status: 'convergenza annullata.', running: false },
    { clicks: ['sweep-start', 'sweep-cancel', 'sweep-start'], status: 'convergenza in corso…', running: true },
    { clicks: ['sweep-start', 'sweep-start'], status: 'convergenza in corso…', running: true },
  ];
  for (const c of cases) {
    await t.test(c.clicks.join(', '), async () => {
      const { context, page, notes } = await openPrepared(browser, { workers: false });
      await page.evaluate((clicks) => {
        for (const id of clicks) document.getElementById(id).click();
      }, c.clicks);
      assert.equal(await page.textContent('#sweep-status'), c.status);
      let ran = 0;
      if (c.running) {
        await page.waitForSelector('#convergenza-data:not([hidden])', { timeout: 120000 });
        ran = 1;
      } else {
        assert.deepEqual(await page.evaluate(() => window.seen.done.filter((d) => d !== '')), [], 'no progress is told');
      }
      const result = await sweep(page);
      assert.equal(await page.getAttribute('body', 'data-sweep'), 'page');
      assert.equal(await completions(page), ran + 1, 'each sweep started and not cancelled ends once');
      assert.ok(result.file === expected.file, 'convergenza_data is the same bytes');
      assert.equal(result.minima, expected.minima);
      // The progress of the last sweep, one count at a time up to all of them.
      const done = await page.evaluate(() => window.seen.done.filter((d) => d !== ''));
      const last = done.slice(done.lastIndexOf('1 di 1060 (n = 1)'));
      assert.equal(last.length, 1060);
      assert.equal(last[1059], '1060 di 1060 (n = 1000000)');
      assert.deepEqual(notes.errors, []);
      await context.close();
    });
  }
});
