// What a student sees, in each engine a class brings (Chromium, Firefox, WebKit, all
// Debian's): the answers to typed lines, deriv_data, the plots, the slider, the sweep
// with its minima and convergenza_data, from the page's file and over HTTP; the page in
// one file; the worksheet and its way back to the page; after one visit, the page and
// the worksheet with the server gone, as the service worker kept them; with nothing
// told missing and no error. DERIV_ENGINE names one engine (ctest runs one test an engine); an engine
// that is not installed is skipped, but where DERIV_TEST_ENGINES=required (CI, after
// tools/setup.sh --all) it fails.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const h = require('./harness');
const engines = require('./engines');
const { plainColumns, rowsOf, sineDependent, expectation } = require('./expectation');

const chosen = process.env.DERIV_ENGINE ? [process.env.DERIV_ENGINE] : ['chromium', 'firefox', 'webkit'];
const required = process.env.DERIV_TEST_ENGINES === 'required';

/// Waits until fn, run in the page, gives a truthy value, for at most ms; resolves to it.
/// A page on its way to another may refuse to run it for a moment.
async function waitFor(session, fn, arg = null, ms = 20000, what = String(fn)) {
  let last = null;
  for (const start = Date.now(); ; await new Promise((r) => setTimeout(r, 50))) {
    try {
      const value = await session.evaluate(fn, arg);
      if (value) return value;
    } catch (e) {
      last = e;
    }
    if (Date.now() - start > ms) assert.fail(`not within ${ms} ms: ${what}${last ? ` (${last.message})` : ''}`);
  }
}

/// Opens address, waits until the page is ready, and runs body with the session, which
/// is closed after it, however it ends (an engine holds one session at a time).
async function using(engine, address, body, ready = true) {
  const session = await engine.open(address, 1000);
  try {
    if (ready) await waitFor(session, () => document.body?.dataset.ready === 'yes', null, 30000, 'the page is ready');
    await body(session);
    await nothingWrong(session);
  } finally {
    await session.close();
  }
}

/// Types line into the field and presses Enter, as a student does; what the page tells.
async function ask(session, line) {
  await session.type('#count', line, 'Enter');
  return session.evaluate(() => ({
    outcome: document.getElementById('status').dataset.outcome,
    status: document.getElementById('status').textContent,
    report: document.getElementById('report').textContent,
  }));
}

/// The file a download link saves, as the engine saves it: its name and its bytes.
async function offered(session, selector) {
  const { name, text } = await session.download(selector);
  return { name, text };
}

/// How many pixels of each colour (within a few units, for the edges the canvas smooths)
/// the plot's canvas holds.
const inkOf = (session, id, colours) =>
  session.evaluate(
    ({ id, colours }) => {
      const canvas = document.querySelector(`#${id} canvas`);
      if (!canvas || document.getElementById(id).hidden) return null;
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      const wanted = colours.map((c) => [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16)));
      const counts = wanted.map(() => 0);
      for (let i = 0; i < data.length; i += 4) {
        if (data[i + 3] < 200) continue;
        wanted.forEach((w, j) => {
          if (Math.abs(data[i] - w[0]) + Math.abs(data[i + 1] - w[1]) + Math.abs(data[i + 2] - w[2]) < 12) ++counts[j];
        });
      }
      return counts;
    },
    { id, colours },
  );

/// What the page says it lacks (the worksheet has no such box), and the errors the
/// engine told: both nothing.
async function nothingWrong(session) {
  assert.equal(await session.evaluate(() => document.getElementById('missing')?.textContent ?? ''), '');
  assert.deepEqual(session.errors, []);
}

/// The page's colours, as its plots draw them.
const colours = { vermillion: '#d55e00', blue: '#0072b2', green: '#009e73', purple: '#cc79a7', grey: '#767676' };

/// The lines typed, and what the page must make of each: the console's answer, a
/// refusal and the question again, nothing read, or the console's diagnostic.
const lines = [
  { line: '10', outcome: 'value' },
  { line: '2*500', outcome: 'value' },
  { line: '   7 dopo il valore', outcome: 'value' },
  { line: '1001', outcome: 'refused' },
  { line: ',', outcome: 'empty' },
  { line: 'dieci', outcome: 'failure' },
  { line: 'perché', outcome: 'failure' },
];

/// The native sweep, whose columns that no sine enters the page gives too; the others,
/// and the minima, as the page's own expectation has them.
const nativeSweep = h.runNative(h.convergenza, '\n', { CONVERGENZA_THREADS: '1' });

for (const name of chosen) {
  const lacking = engines.lacking(name);
  const skip = lacking.length > 0 && !required ? `not installed: ${lacking.join(', ')} (tools/setup.sh --all)` : false;
  test(`what a student sees, in ${name}`, { skip }, async (t) => {
    assert.deepEqual(lacking, [], `${name} must be installed here (DERIV_TEST_ENGINES=required)`);
    const engine = await engines.start(name);
    const server = await h.serve();
    t.after(async () => {
      await engine.close();
      if (server.listening) server.close();
    });

    for (const way of ['file', 'http']) {
      const address = h.pageAddress(way === 'file' ? null : server);
      await t.test(`the answers to typed lines, from ${way}`, async () => {
        await using(engine, address, async (session) => {
          for (const c of lines) {
            const told = await ask(session, c.line);
            const native = h.nativeAnswer(c.line);
            assert.equal(told.outcome, c.outcome, c.line);
            if (c.outcome === 'value') assert.equal(told.report, native.report, c.line);
            if (c.outcome === 'failure') assert.equal(told.status, native.diagnostic, c.line);
          }
        });
      });

      await t.test(`deriv_data, the table, the plots and the slider, from ${way}`, async () => {
        await using(engine, address, async (session) => {
          await ask(session, '10');
          const file = await offered(session, '#deriv-data');
          assert.deepEqual(file, { name: 'deriv_data', text: h.nativeAnswer('10').data });
          await session.click('#deriv-table summary');
          // The table is filled as it opens, a task after the click.
          await waitFor(session, () => document.querySelectorAll('#deriv-table tbody tr').length === 11, null, 5000,
            'the table holds the 11 lines of deriv_data');
          const derivative = await inkOf(session, 'derivative', [colours.vermillion, colours.blue, colours.grey]);
          const error = await inkOf(session, 'error', [colours.vermillion, colours.blue, colours.green]);
          for (const [plot, ink] of [['derivative', derivative], ['error', error]]) {
            assert.ok(ink && ink.every((n) => n > 20), `${plot}: each series drawn (${ink})`);
          }
          await session.press('#slider', 'ArrowRight');
          assert.equal(await session.evaluate(() => document.getElementById('report').textContent), h.nativeAnswer('11').report);
          assert.equal(await session.evaluate(() => document.getElementById('slider-value').textContent), '11');
        });
      });

      await t.test(`the sweep, its minima, its plot and convergenza_data, from ${way}`, async () => {
        await using(engine, address, async (session) => {
          await session.click('#sweep-start');
          await waitFor(session, () => !document.getElementById('convergenza-data').hidden, null, 120000, 'the sweep ends');
          assert.equal(await session.evaluate(() => document.body.dataset.sweep), 'worker');
          // The build the page ran is the one this engine compiles: the page's probe of
          // SIMD answers for every instruction of the SIMD build.
          const [build, compiles] = await session.evaluate(() => [
            document.body.dataset.module,
            WebAssembly.validate(Uint8Array.from(atob(window.derivModuleSimd), (c) => c.charCodeAt(0))),
          ]);
          assert.equal(build, compiles ? 'simd' : 'plain');
          const file = await offered(session, '#convergenza-data');
          assert.equal(file.name, 'convergenza_data');
          const rows = rowsOf(file.text);
          const nativeRows = rowsOf(nativeSweep.files.convergenza_data);
          assert.equal(rows.length, nativeRows.length);
          rows.forEach((row, i) => {
            for (const c of plainColumns) assert.equal(row[c - 1], nativeRows[i][c - 1], `line ${i + 1}, column ${c}`);
        });
        const minima = await session.evaluate(() => document.getElementById('minima').textContent);
        assert.ok(sineDependent(file.text, minima) === expectation(), 'the columns of the sines and the minima are as expected');
        const ink = await inkOf(session, 'convergence', [colours.vermillion, colours.blue, colours.green, colours.purple]);
        assert.ok(ink && ink.every((n) => n > 20), `each method drawn (${ink})`);
        });
      });
    }

    await t.test('the page in one file', async () => {
      await using(engine, pathToFileURL(path.join(h.site, 'deriv.html')).href, async (session) => {
        assert.equal((await ask(session, '10')).report, h.nativeAnswer('10').report);
        assert.deepEqual(await offered(session, '#deriv-data'), { name: 'deriv_data', text: h.nativeAnswer('10').data });
        await session.click('a[href="#inclusa-laboratorio"]');
        assert.equal(await session.evaluate(() => document.getElementById('inclusa-laboratorio').checkVisibility()), true);
      });
    });

    await t.test('the worksheet, and its way back to the page', async () => {
      const worksheet = `http://127.0.0.1:${server.address().port}/laboratorio.html`;
      await using(engine, worksheet, async (session) => {
        const heading = await session.evaluate(() => document.querySelector('h1').textContent);
        assert.match(heading, /\S/);
        await session.click('a[href="index.html"]');
        await waitFor(session, () => document.body?.dataset.ready === 'yes', null, 30000, 'the page is ready');
      }, false);
    });

    // Last, as it takes the server away.
    await t.test('after one visit, the page and the worksheet with the server gone', async () => {
      const address = h.pageAddress(server);
      await using(engine, address, async (session) => {
        await waitFor(session, async () => navigator.serviceWorker.controller !== null && (await caches.keys()).length === 1,
          null, 20000, 'the site is kept');
        server.closeAllConnections();
        await new Promise((resolve) => server.close(resolve));
        await session.goto(address);
        await waitFor(session, () => document.body?.dataset.ready === 'yes', null, 30000, 'the kept page is ready');
        assert.equal((await ask(session, '10')).report, h.nativeAnswer('10').report);
        assert.ok((await inkOf(session, 'error', [colours.vermillion])).every((n) => n > 20), 'the error plot drawn');
        await session.click('#worksheet');
        await waitFor(session, () => location.pathname === '/laboratorio.html' && document.querySelector('h1') !== null,
          null, 20000, 'the worksheet shown');
      });
    });
  });
}
