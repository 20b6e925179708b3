// The page's deriv in a real browser, from its file and over HTTP: the console's reading
// rules through the field, the report line and deriv_data against the native program
// and the exact formulas, the plots, the slider and the arrow keys, a phone's width.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const h = require('./harness');
const exact = require('./exact');

/// The input rules: each line, what the page makes of it, and so what the console does
/// (asks once and reports, asks again, or ends with its diagnostic).
const inputCases = [
  { line: '10', outcome: 'value' },
  { line: '2*500', outcome: 'value' },
  { line: '   7 dopo il valore', outcome: 'value' },
  { line: '\t3,4', outcome: 'value' },
  { line: '1000', outcome: 'value' },
  { line: '+1', outcome: 'value' },
  { line: '0', outcome: 'refused' },
  { line: '1001', outcome: 'refused' },
  { line: '-5', outcome: 'refused' },
  { line: '2*1001', outcome: 'refused' },
  { line: ',', outcome: 'empty' },
  { line: '/', outcome: 'empty' },
  { line: '3*', outcome: 'empty' },
  { line: '', outcome: 'open' },
  { line: '   ', outcome: 'open' },
  // A failure shows the console's diagnostic, and under it the help in Italian.
  { line: 'dieci', outcome: 'failure', help: '"dieci" non è un numero intero: scrivi un numero da 1 a 1000.' },
  { line: '99999999999', outcome: 'failure',
    help: '"99999999999" è fuori dai numeri interi a 32 bit che la console legge: scrivi un numero da 1 a 1000.' },
  { line: '2.5', outcome: 'failure', help: '"2.5" non è un numero intero: scrivi un numero da 1 a 1000.' },
  { line: '1.000', outcome: 'failure',
    help: '"1.000": il punto delle migliaia non fa parte di un numero intero per la console; scrivi 1000, senza punto.' },
  { line: ' 2.000 ', outcome: 'failure',
    help: '"2.000": il punto delle migliaia non fa parte di un numero intero per la console; scrivi un numero da 1 a 1000, senza punto.' },
  { line: '0*5', outcome: 'failure',
    help: '"0*5": prima di un asterisco va quante volte ripetere il valore, un numero intero positivo (2*500 dà 500); scrivi un numero da 1 a 1000.' },
  { line: '12345678901234567890123456789012', outcome: 'failure',
    help: '"123456789012345678901234…" è fuori dai numeri interi a 32 bit che la console legge: scrivi un numero da 1 a 1000.' },
  { line: 'perché', outcome: 'failure', help: '"perché" non è un numero intero: scrivi un numero da 1 a 1000.' },
  // Cut inside its last character, the quote leaves that character out.
  { line: `x${'à'.repeat(20)}`, outcome: 'failure',
    help: `"x${'à'.repeat(11)}…" non è un numero intero: scrivi un numero da 1 a 1000.` },
];

/// Checks deriv_data of n intervals: its layout, and every step, abscissa, difference,
/// extrapolation and error the exact formula of its own samples rounded once; the sines
/// and cosines within a unit in the last place of the true ones.
function checkExact(text, n) {
  const lines = text.split('\n');
  assert.equal(lines.pop(), '', 'the file ends with a line end');
  assert.equal(lines.length, n + 1);
  const rows = lines.map((line, k) => {
    assert.equal(line.length, 1 + 11 + 5 * 16, `line ${k} has the fields' width`);
    const fields = line.trim().split(/ +/);
    assert.equal(fields[0], String(k));
    return fields.slice(1).map((t) => exact.toFloat(exact.ofText(t)));
  });
  const column = (c) => rows.map((row) => row[c]);
  const [x, f, dfex, dfnum, err] = [0, 1, 2, 3, 4].map(column);
  const q = exact.ofFloat;
  const pig = Math.fround(Math.PI);
  const dx = exact.toFloat(exact.div(q(pig), exact.rational(BigInt(n))));
  const ulp = (v) => 2 ** Math.max(Math.floor(Math.log2(Math.abs(v))) - 23, -149);
  for (let k = 0; k <= n; ++k) {
    assert.equal(x[k], exact.toFloat(exact.mul(exact.rational(BigInt(k)), q(dx))), `x at k = ${k}`);
    assert.ok(Math.abs(f[k] - Math.sin(x[k])) <= ulp(Math.sin(x[k])), `sin at k = ${k}`);
    assert.ok(Math.abs(dfex[k] - Math.cos(x[k])) <= ulp(Math.cos(x[k])), `cos at k = ${k}`);
    let d;
    if (k < n) d = exact.div(exact.sub(q(f[k + 1]), q(f[k])), q(dx));
    else if (n === 1) d = q(dfnum[0]);
    else d = exact.sub(exact.add(q(dfnum[n - 1]), q(dfnum[n - 1])), q(dfnum[n - 2]));
    assert.equal(dfnum[k], exact.toFloat(d), `difference at k = ${k}`);
    assert.equal(err[k], exact.toFloat(exact.abs(exact.sub(q(dfnum[k]), q(dfex[k])))), `error at k = ${k}`);
  }
  return { x, err };
}

for (const way of ['file', 'http']) {
  test(`deriv's page from ${way === 'file' ? 'its file' : 'a web server'}`, async (t) => {
    const server = way === 'http' ? await h.serve() : null;
    const browser = await h.launch();
    const address = h.pageAddress(server);
    const { page, notes, context } = await h.openPage(browser, address);
    t.after(async () => {
      await browser.close();
      if (server) server.close();
    });

    await t.test('the field is labelled with the console question', async () => {
      const prompt = h.runNative(h.deriv, '').stdout.split('\n')[0];
      assert.equal(await page.textContent('label[for="count"]'), prompt);
    });

    await t.test('each line is read as the console reads it', async () => {
      for (const c of inputCases) {
        const native = h.nativeAnswer(c.line);
        const shown = await h.ask(page, c.line);
        const what = JSON.stringify(c.line);
        assert.equal(shown.outcome, c.outcome, what);
        assert.equal(await page.textContent('#help'), c.help ?? '', `${what}: the help`);
        if (c.outcome === 'failure') {
          assert.equal(shown.status, native.diagnostic, what);
          assert.equal(native.report, undefined, what);
          continue;
        }
        // Asked once and answered, or asked again (a line of blanks only waits for the
        // next line, which the console takes as the answer, as the page's next try is).
        assert.equal(native.prompts, c.outcome === 'refused' || c.outcome === 'empty' ? 2 : 1, what);
        if (c.outcome !== 'value') {
          // What the console does next, in the page's words: it asks again, or it waits.
          const next = c.outcome === 'open' ? /la console aspetta ancora il numero/ : /la domanda è posta di nuovo/;
          assert.match(shown.status, next, `${what} is told`);
          assert.equal((await h.ask(page, '500')).outcome, 'value');
        }
        assert.equal((await page.textContent('#report')), native.report, what);
      }
      // After all those, the page still answers.
      assert.equal((await h.ask(page, '10')).outcome, 'value');
    });

    await t.test('the report lines and deriv_data are the native ones, and exact', async () => {
      for (const n of [1, 2, 10, 592, 1000]) {
        const native = h.nativeAnswer(String(n));
        await h.ask(page, String(n));
        assert.equal(await page.textContent('#report'), native.report, `report at ${n}`);
        const file = await h.download(page, '#deriv-data');
        assert.equal(file.name, 'deriv_data');
        const { x, err } = checkExact(file.text, n);
        // The report names the largest error, the first of equal ones, and its sample.
        let kmax = 0;
        for (let k = 1; k <= n; ++k) if (err[k] > err[kmax]) kmax = k;
        const fields = native.report.trim().split(/ +/);
        assert.equal(fields[5], String(kmax), `k of the largest error at ${n}`);
        assert.equal(exact.toFloat(exact.ofText(fields[8])), x[kmax]);
        // The plots, their titles and the mark of the largest error, as text of the page.
        const step = file.text.split('\n')[1].trim().split(/ +/)[1];
        const intervals = n === 1 ? 'intervallo' : 'intervalli';
        assert.equal(await page.textContent('#derivative .title'),
                     `Derivata di sin x: ${n} ${intervals}, passo h = ${step}`);
        assert.equal(await page.textContent('#error .title'),
                     `Errore della differenza in avanti: ${n} ${intervals}, passo h = ${step}`);
        assert.equal(await page.textContent('#error .mark'),
                     `errore massimo ${fields[2]} (k = ${fields[5]}, x = ${fields[8]})`);
      }
      const legends = await page.textContent('#derivative .legend');
      for (const name of ['sin x', 'derivata esatta cos x', 'differenza in avanti']) assert.ok(legends.includes(name));
      const errorLegend = await page.textContent('#error .legend');
      assert.ok(errorLegend.includes('stima di troncamento (h/2)|sin x|'));
      assert.ok(errorLegend.includes('estrapolata'));
    });

    await t.test('the plots are drawn', async () => {
      for (const id of ['derivative', 'error']) {
        const inked = await page.$eval(`#${id} canvas`, (canvas) => {
          const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
          let n = 0;
          for (let i = 3; i < data.length; i += 4) if (data[i] > 0) ++n;
          return n;
        });
        assert.ok(inked > 1000, `${id} has ink`);
      }
    });

    await t.test('the slider and the arrow keys recompute all three at once', async () => {
      for (const n of [1, 592, 1000, 2]) {
        await page.fill('#slider', String(n));
        assert.equal(await page.textContent('#report'), h.nativeAnswer(String(n)).report);
        assert.ok((await page.textContent('#derivative .title')).includes(`: ${n} `));
        assert.ok((await page.textContent('#error .title')).includes(`: ${n} `));
      }
      // The field's arrows from a count, and where they lead: one step, within 1 ... 1000,
      // in the field, the slider and the report alike.
      const steps = [[2, ['ArrowUp'], 3], [2, ['ArrowDown', 'ArrowDown', 'ArrowDown'], 1], [1000, ['ArrowUp'], 1000],
        [1000, ['ArrowDown'], 999]];
      for (const [from, keys, to] of steps) {
        await page.fill('#slider', String(from));
        await page.focus('#count');
        for (const key of keys) await page.keyboard.press(key);
        const what = `${keys.join(' ')} from ${from}`;
        assert.equal(await page.inputValue('#count'), String(to), `${what}: the field`);
        assert.equal(await page.inputValue('#slider'), String(to), `${what}: the slider`);
        assert.equal(await page.textContent('#report'), h.nativeAnswer(String(to)).report, what);
      }
    });

    await t.test('pointing at a point tells its k, x and value', async () => {
      await h.ask(page, '10');
      const over = page.locator('#error .u-over');
      const box = await over.boundingBox();
      await over.hover({ position: { x: box.width / 2, y: box.height / 2 } });
      assert.match(await page.textContent('#error .readout'), /^k = 5, x = 1\.5707964, errore = 0\.15579201$/);
    });

    await t.test('the page fits a phone', async () => {
      const phone = await h.openPage(browser, address, 360);
      await h.ask(phone.page, '1000');
      const width = await phone.page.evaluate(() => document.documentElement.scrollWidth);
      assert.ok(width <= 360, `the page is ${width} px wide`);
      if (way === 'file') {
        await h.ask(page, '100');
        for (const [id, name] of [['derivative', 'web_derivata'], ['error', 'web_errore']]) {
          await page.locator(`#${id}`).screenshot({ path: path.join(h.screenshots, `${name}.png`) });
        }
      }
      assert.deepEqual(phone.notes.errors, []);
      await phone.context.close();
    });

    await t.test('the count and the sweep go to the worksheet and back; its steps set the count', async () => {
      const swept = () => page.waitForSelector('#convergenza-data:not([hidden])', { timeout: 120000 });
      /// Follows a link to the other page and waits until that page is ready.
      const follow = async (selector, to) => {
        await Promise.all([page.waitForURL(to), page.click(selector)]);
        if (/index/.test(String(to))) await page.waitForSelector('body[data-ready="yes"]');
      };
      await h.ask(page, '592');
      await page.click('#sweep-start');
      await swept();
      const minima = await page.textContent('#minima');
      await follow('a#worksheet', /laboratorio\.html/);
      await follow('nav a[href^="index.html"]', /index\.html/);
      assert.equal(await page.textContent('#report'), h.nativeAnswer('592').report, 'the count kept');
      assert.equal(await page.inputValue('#count'), '592');
      await swept();
      assert.equal(await page.textContent('#minima'), minima, 'the sweep kept');
      // A step's link sets its count in one tap, and the sweep stays.
      await follow('a#worksheet', /laboratorio\.html/);
      await follow('main a[href^="index.html#n=1000"]', /index\.html/);
      assert.equal(await page.textContent('#report'), h.nativeAnswer('1000').report, 'the step\'s count');
      await swept();
      assert.equal(await page.textContent('#minima'), minima);
    });

    await t.test('nothing is asked of the network and nothing goes wrong', async () => {
      assert.deepEqual(h.foreignRequests(notes, address), []);
      assert.deepEqual(notes.errors, []);
    });
    await context.close();
  });
}
