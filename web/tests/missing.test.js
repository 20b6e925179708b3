// A page whose parts do not all start, in a real browser: a language tag that Intl
// refuses (WebKit's "C" under LANG=C) still gives the plots; without its plotting
// library, its workers or its module, the page says in Italian what it lacks, and all
// the rest works; an error that no part catches is told too.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

/// Opens the page from its file with init run before its scripts; waits until it has
/// started (ready "yes") or given up (ready "failed"); notes every error of the page.
async function open(browser, init) {
  const context = await browser.newContext({ acceptDownloads: true });
  await context.addInitScript(init);
  const page = await context.newPage();
  const errors = h.errorsOf(page);
  await page.goto(h.pageAddress(null));
  await page.waitForSelector('body[data-ready]');
  return { context, page, errors };
}

/// What the page says it lacks ('' where nothing), and whether it shows it.
const missing = async (page) => ({
  text: await page.textContent('#missing'),
  shown: await page.isVisible('#missing'),
});

/// Whether a plot is shown with a canvas drawn on.
const plotShown = (page, id) =>
  page.$eval(`#${id}`, (f) => !f.hidden && f.querySelector('canvas') !== null && f.querySelector('canvas').width > 0);

/// Answers 10, then runs the sweep to its end; what the page gave of each.
async function use(page) {
  const answer = await h.ask(page, '10');
  await page.waitForSelector('#deriv-data:not([hidden])', { timeout: 5000 });
  const data = await h.download(page, '#deriv-data');
  await page.click('#sweep-start');
  await page.waitForSelector('#convergenza-data:not([hidden])', { timeout: 120000 });
  return {
    report: answer.report,
    data: data.text,
    table: await page.isVisible('#deriv-table'),
    minima: await page.textContent('#minima'),
    sweep: await page.textContent('#sweep-status'),
    plots: [await plotShown(page, 'derivative'), await plotShown(page, 'error'), await plotShown(page, 'convergence')],
  };
}

test('a page whose parts do not all start says what it lacks, and the rest works', async (t) => {
  const browser = await h.launch();
  t.after(() => browser.close());
  const native = h.runNative(h.deriv, '10\n\n\n');
  const report = native.stdout.split('\n').find((l) => l.startsWith(' Errore Massimo:'));

  // Each case: what its init script takes away, what the page then says it lacks (null:
  // nothing), whether the plots are drawn, and the errors the page may have.
  const cases = [
    {
      what: 'a language tag that Intl refuses',
      init: () => Object.defineProperty(Navigator.prototype, 'language', { get: () => 'C' }),
      says: null,
      plots: true,
      errors: [],
    },
    {
      what: 'a plotting library that throws as it loads',
      init: () =>
        Object.defineProperty(window, 'uPlot', {
          get: () => undefined,
          set: () => {
            throw new Error('guasto di prova');
          },
        }),
      says: /^I grafici non sono disponibili: la libreria che li disegna \(uPlot\) non si è avviata/,
      plots: false,
      errors: [/guasto di prova/],
    },
    {
      what: 'no worker',
      init: () => {
        window.Worker = function () {
          throw new Error('guasto di prova');
        };
      },
      says: /^Il calcolo in parallelo non si è avviato in questo browser/,
      plots: true,
      errors: [],
    },
  ];
  for (const c of cases) {
    await t.test(c.what, async () => {
      const { context, page, errors } = await open(browser, c.init);
      assert.equal(await page.getAttribute('body', 'data-ready'), 'yes');
      const used = await use(page);
      assert.equal(used.report, report);
      assert.ok(used.data === native.files.deriv_data, 'deriv_data is the native one');
      assert.equal(used.table, true, 'the table is offered');
      assert.match(used.sweep, /^convergenza completata in /);
      assert.match(used.minima, /\S/);
      assert.deepEqual(used.plots, [c.plots, c.plots, c.plots]);
      const told = await missing(page);
      if (c.says) {
        assert.match(told.text, c.says);
        assert.equal(told.shown, true);
      } else {
        assert.deepEqual(told, { text: '', shown: false });
      }
      assert.equal(errors.length, c.errors.length, errors.join('\n'));
      c.errors.forEach((e, i) => assert.match(errors[i], e));
      await context.close();
    });
  }

  await t.test('a module that fails to start', async () => {
    const { context, page } = await open(browser, () => {
      WebAssembly.compile = () => Promise.reject(new Error('guasto di prova'));
    });
    assert.equal(await page.getAttribute('body', 'data-ready'), 'failed');
    const told = await missing(page);
    assert.match(told.text, /^Il calcolo non si è avviato: .*\(guasto di prova\)/);
    assert.equal(told.shown, true);
    assert.equal(await page.isVisible('#worksheet'), true, 'the worksheet is still at hand');
    await context.close();
  });

  await t.test('a browser without SIMD where the plain module does not load', async () => {
    const { context, page } = await open(browser, () => {
      WebAssembly.validate = () => false;
      // The script of the plain module named as one that is not there.
      new MutationObserver(() => {
        const holder = document.querySelector('script[data-plain]');
        if (holder) holder.dataset.plain = 'assente.js';
      }).observe(document, { subtree: true, childList: true });
    });
    assert.equal(await page.getAttribute('body', 'data-ready'), 'failed');
    const told = await missing(page);
    assert.match(told.text, /^Il calcolo non si è avviato: .*\(assente\.js non si carica\)/);
    assert.equal(told.shown, true);
    await context.close();
  });

  await t.test('an error that no part of the page catches is told', async () => {
    const { context, page } = await open(browser, () => {});
    await page.evaluate(() => {
      setTimeout(() => {
        throw new Error('guasto di prova');
      });
      Promise.reject(new Error('rifiuto di prova'));
    });
    await page.waitForFunction(() => document.getElementById('missing').children.length === 2);
    const told = await page.$$eval('#missing p', (ps) => ps.map((p) => p.textContent).sort());
    assert.equal(told.length, 2);
    assert.match(told[0], /^Errore della pagina: .*guasto di prova\.$/);
    assert.equal(told[1], 'Errore della pagina: rifiuto di prova.');
    await context.close();
  });
});
