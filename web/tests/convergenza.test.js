// The page's convergenza in a real browser: the sweep in its worker to the end, or on the
// page where no worker starts, cancelled on request; its lines of the minima and
// convergenza_data against the native program where the math library takes no part, and
// against the page's own committed expectation where its sine does.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness');
const { plainColumns, expectationFile, rowsOf, sineDependent } = require('./expectation');

/// Waits until done() holds, for at most a few seconds, checking every few ms; fails
/// with what otherwise. For what the page does at once but the browser tells later.
async function waitUntil(done, what) {
  for (const start = Date.now(); !done(); await new Promise((r) => setTimeout(r, 20))) {
    if (Date.now() - start > 10000) assert.fail(what);
  }
}

/// Runs the sweep to its end; resolves to its file and its lines of the minima.
async function sweepToEnd(page) {
  await page.click('#sweep-start');
  await page.waitForSelector('#convergenza-data:not([hidden])', { timeout: 120000 });
  const file = await h.download(page, '#convergenza-data');
  assert.equal(file.name, 'convergenza_data');
  return { file: file.text, minima: await page.textContent('#minima') };
}

const native = h.runNative(h.convergenza, '\n', { CONVERGENZA_THREADS: '1' });
const nativeRows = rowsOf(native.files.convergenza_data);
const nativeLines = native.stdout.split('\n');

for (const way of ['file', 'http']) {
  test(`convergenza's page from ${way === 'file' ? 'its file' : 'a web server'}`, async (t) => {
    const server = way === 'http' ? await h.serve() : null;
    const browser = await h.launch();
    const address = h.pageAddress(server);
    const { page, notes } = await h.openPage(browser, address);
    t.after(async () => {
      await browser.close();
      if (server) server.close();
    });

    let result;
    await t.test('the sweep runs in its worker to the end', async () => {
      result = await sweepToEnd(page);
      assert.equal(await page.getAttribute('body', 'data-sweep'), 'worker');
      const [done, total] = await page.$eval('#sweep-progress', (p) => [p.value, p.max]);
      assert.equal(total, 1060);
      assert.equal(done, total);
      assert.equal(await page.textContent('#sweep-done'), '1060 di 1060 (n = 1000000)');
    });

    await t.test('the file is the native one where no sine enters, else as expected', async () => {
      const rows = rowsOf(result.file);
      assert.equal(rows.length, nativeRows.length);
      rows.forEach((row, i) => {
        assert.equal(row.length, 24);
        for (const c of plainColumns) assert.equal(row[c - 1], nativeRows[i][c - 1], `line ${i + 1}, column ${c}`);
      });
      // The lines line up as the native ones do: every field of a kind one width.
      const widths = (file) => file.split('\n').map((l) => l.length);
      assert.deepEqual(widths(result.file), widths(native.files.convergenza_data));
      const mine = sineDependent(result.file, result.minima);
      if (process.env.DERIV_UPDATE_EXPECTATION) fs.writeFileSync(expectationFile, mine);
      assert.equal(mine, fs.readFileSync(expectationFile, 'latin1'));
    });

    await t.test('the lines of the minima are the console program’s', async () => {
      const lines = result.minima.trimEnd().split('\n');
      assert.equal(lines.length, 8);
      // The single-precision minima are the native ones here; all eight are the page's
      // expectation (above), and each names the least error of its column in the file.
      assert.deepEqual(lines.slice(0, 4), nativeLines.slice(0, 4));
      const rows = rowsOf(result.file);
      [8, 12, 16, 20].forEach((c, m) => {
        let best = -1;
        rows.forEach((row, i) => {
          const e = parseFloat(row[c - 1]);
          if (!Number.isNaN(e) && (best < 0 || e < parseFloat(rows[best][c - 1]))) best = i;
        });
        const fields = lines[2 * m + 1].trim().split(/ +/);
        assert.equal(fields[0], rows[best][c - 1]);
        assert.equal(fields[3], rows[best][0]);
      });
    });

    await t.test('the plot shows each method and hides it at its legend entry', async () => {
      const ink = () =>
        page.$eval('#convergence canvas', (canvas) => {
          const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
          let n = 0;
          for (let i = 3; i < data.length; i += 4) if (data[i] > 0) ++n;
          return n;
        });
      const legend = await page.textContent('#convergence .legend');
      for (const name of ['differenza in avanti, precisione singola', 'differenza centrale, precisione doppia'])
        assert.ok(legend.includes(name));
      assert.ok(legend.includes('fine della scansione'), 'the end of the sweep is named as such');
      const all = await ink();
      const boxes = page.locator('#convergence .legend input[type="checkbox"]');
      assert.equal(await boxes.count(), 4);
      await boxes.nth(0).press('Space');
      assert.equal(await boxes.nth(0).isChecked(), false);
      const fewer = await ink();
      assert.ok(fewer < all, 'a hidden method takes its ink away');
      await boxes.nth(0).press('Space');
      assert.equal(await ink(), all);
      // Each entry takes away all of its method's ink, its model's as well as its
      // points', ring and leader line: no pixel of the method's colour stays.
      const inkOf = (m) =>
        page.evaluate((m) => {
          const u = window.derivPlots.convergence.u;
          const probe = document.createElement('canvas').getContext('2d');
          probe.fillStyle = u.series[2 + 2 * m].points.stroke(u, 2 + 2 * m);
          probe.fillRect(0, 0, 1, 1);
          const c = probe.getImageData(0, 0, 1, 1).data;
          const d = u.ctx.getImageData(0, 0, u.ctx.canvas.width, u.ctx.canvas.height).data;
          let n = 0;
          for (let i = 0; i < d.length; i += 4) {
            if (d[i + 3] > 200 && Math.hypot(d[i] - c[0], d[i + 1] - c[1], d[i + 2] - c[2]) < 12) ++n;
          }
          return n;
        }, m);
      for (let m = 0; m < 4; ++m) {
        assert.ok((await inkOf(m)) > 100, `method ${m} drawn`);
        await boxes.nth(m).press('Space');
        assert.equal(await inkOf(m), 0, `method ${m} hidden`);
        await boxes.nth(m).press('Space');
      }
      if (way === 'file') {
        await page.locator('#convergence').screenshot({ path: path.join(h.screenshots, 'web_convergenza.png') });
      }
    });

    await t.test('cancelling stops the sweep', async () => {
      // One worker, whose sweep lasts long after its first counts, so that the cancel
      // comes while it runs: a page of its own, told of one core, whose one worker is
      // made with the page and seen to end at the cancel, a fresh one in its place.
      const context = await browser.newContext();
      await context.addInitScript(() => Object.defineProperty(Navigator.prototype, 'hardwareConcurrency', { get: () => 1 }));
      const one = await context.newPage();
      const workers = [];
      const errors = [];
      one.on('worker', (w) => workers.push(w));
      one.on('pageerror', (e) => errors.push(String(e)));
      await one.goto(address);
      await one.waitForSelector('body[data-ready="yes"]');
      await waitUntil(() => workers.length === 1, 'the worker is made with the page');
      let ended = false;
      workers[0].once('close', () => {
        ended = true;
      });
      await one.click('#sweep-start');
      await one.waitForFunction(() => document.getElementById('sweep-progress').value > 0);
      await one.click('#sweep-cancel');
      assert.equal(await one.textContent('#sweep-status'), 'convergenza annullata.');
      await waitUntil(() => ended, 'the worker ends at the cancel');
      await waitUntil(() => workers.length === 2 && one.workers().length === 1, 'a fresh worker takes its place, alone');
      await one.waitForTimeout(1500);
      assert.equal(await one.$eval('#sweep-progress', (p) => p.value), 0, 'no progress after the cancel');
      assert.equal(await one.textContent('#minima'), '');
      assert.equal(await one.isHidden('#convergenza-data'), true);
      assert.equal(await one.isEnabled('#sweep-start'), true);
      assert.deepEqual(errors, []);
      await context.close();
    });

    await t.test('nothing is asked of the network and nothing goes wrong', async () => {
      assert.deepEqual(h.foreignRequests(notes, address), []);
      assert.deepEqual(notes.errors, []);
    });
  });
}

test('where no worker starts, the sweep runs on the page, alike', async (t) => {
  const browser = await h.launch();
  t.after(() => browser.close());
  const address = h.pageAddress(null);
  const context = await browser.newContext();
  await context.addInitScript(() => {
    window.Worker = function () {
      throw new Error('no workers here');
    };
  });
  const page = await context.newPage();
  await page.goto(address);
  await page.waitForSelector('body[data-ready="yes"]');
  const result = await sweepToEnd(page);
  assert.equal(await page.getAttribute('body', 'data-sweep'), 'page');
  assert.equal(sineDependent(result.file, result.minima), fs.readFileSync(expectationFile, 'latin1'));
  const rows = rowsOf(result.file);
  rows.forEach((row, i) => {
    for (const c of plainColumns) assert.equal(row[c - 1], nativeRows[i][c - 1]);
  });
});

/// Notes the length of the bytes of each module the page compiles; without SIMD, the
/// browser refuses every module it is asked to validate, as one without SIMD refuses the
/// page's probe of it.
function watchCompile(simd) {
  window.compiledLengths = [];
  const compile = WebAssembly.compile;
  WebAssembly.compile = (bytes) => {
    window.compiledLengths.push(bytes.byteLength);
    return compile(bytes);
  };
  if (!simd) WebAssembly.validate = () => false;
}

test('a browser with SIMD runs its build of the module, one without the plain one, alike', async (t) => {
  const browser = await h.launch();
  t.after(() => browser.close());
  const nativeReport = h.runNative(h.deriv, '10\n\n').stdout.split('\n').find((l) => l.startsWith(' Errore Massimo:'));
  for (const [simd, build] of [[true, 'simd'], [false, 'plain']]) {
    await t.test(build, async () => {
      const context = await browser.newContext({ acceptDownloads: true });
      t.after(() => context.close());
      await context.addInitScript(watchCompile, simd);
      const page = await context.newPage();
      const requests = [];
      page.on('request', (r) => requests.push(r.url()));
      await page.goto(h.pageAddress(null));
      await page.waitForSelector('body[data-ready="yes"]');
      assert.equal(await page.getAttribute('body', 'data-module'), build);
      const { compiled, lengths } = await page.evaluate(() => ({
        compiled: window.compiledLengths,
        lengths: { plain: window.derivModule && atob(window.derivModule).length, simd: atob(window.derivModuleSimd).length },
      }));
      assert.deepEqual(compiled, [lengths[build]], `the ${build} build's bytes, and no others, compiled`);
      // The plain build's bytes are loaded only where they are needed.
      assert.equal(requests.filter((u) => u.endsWith('/module_plain.js')).length, simd ? 0 : 1);
      if (!simd) assert.notEqual(lengths.plain, lengths.simd, 'the two builds are told apart by their lengths');
      assert.equal((await h.ask(page, '10')).report, nativeReport);
      const result = await sweepToEnd(page);
      assert.equal(await page.getAttribute('body', 'data-sweep'), 'worker');
      assert.equal(sineDependent(result.file, result.minima), fs.readFileSync(expectationFile, 'latin1'));
    });
  }
});
