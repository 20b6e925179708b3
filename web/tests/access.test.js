// The page without a mouse and without sight, in a real browser: the field's label there
// before any script runs, the focus kept by the sweep's buttons, the plots' readout from
// the keyboard, one announcement a step of the slider, a text alternative for every
// canvas; and a long paste, of which the field keeps what the reading takes.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

/// The native deriv's answer to one line (then 500 for a question asked again): its
/// report line, or its diagnostic.
function nativeAnswer(line) {
  const run = h.runNative(h.deriv, `${line}\n500\n\n\n`);
  return { report: run.stdout.split('\n').find((l) => l.startsWith(' Errore Massimo:')), diagnostic: run.stderr.trim() };
}

/// The fields of a line of deriv_data: k, x, sin x, cos x, the difference, the error.
const fieldsOf = (file) => file.trimEnd().split('\n').map((line) => line.trim().split(/ +/));

/// The id of the element that has the focus ('' for the body).
const focused = (page) => page.evaluate(() => document.activeElement.id);

test('the page from the keyboard and for a screen reader', async (t) => {
  const browser = await h.launch();
  t.after(() => browser.close());

  await t.test('the field is labelled with the console question before any script runs', async () => {
    const context = await browser.newContext({ javaScriptEnabled: false });
    const page = await context.newPage();
    await page.goto(h.pageAddress(null));
    const prompt = h.runNative(h.deriv, '').stdout.split('\n')[0];
    assert.equal(await page.textContent('label[for="count"]'), prompt);
    await context.close();
  });

  const { page, notes } = await h.openPage(browser, h.pageAddress(null));

  await t.test('the sweep’s buttons keep the focus where the keyboard is', async () => {
    // One worker, so that the cancel comes while the sweep runs.
    await page.evaluate(() => Object.defineProperty(navigator, 'hardwareConcurrency', { get: () => 1, configurable: true }));
    await page.focus('#sweep-start');
    await page.keyboard.press('Space');
    assert.equal(await focused(page), 'sweep-cancel', 'from the start button, disabled, to the cancel');
    await page.keyboard.press('Space');
    assert.equal(await page.textContent('#sweep-status'), 'convergenza annullata.');
    assert.equal(await focused(page), 'sweep-start', 'from the cancel button, disabled, back to the start');
    await page.keyboard.press('Enter');
    assert.equal(await focused(page), 'sweep-cancel');
    await page.waitForSelector('#convergenza-data:not([hidden])', { timeout: 120000 });
    assert.equal(await focused(page), 'sweep-start', 'at the end of the sweep, back to the start');
    await page.evaluate(() => delete navigator.hardwareConcurrency);
  });

  await t.test('each plot’s readout moves from sample to sample with the keys', async () => {
    await h.ask(page, '10');
    const file = fieldsOf((await h.download(page, '#deriv-data')).text);
    for (const [id, column, name] of [['derivative', 4, 'differenza in avanti'], ['error', 5, 'errore']]) {
      const line = page.locator(`#${id} .readout`);
      assert.equal(await line.getAttribute('role'), 'slider');
      assert.ok((await line.getAttribute('aria-label')).includes(name));
      await line.focus();
      const told = (k) => `k = ${k}, x = ${file[k][1]}, ${name} = ${file[k][column]}`;
      // Each key and the sample it leads to, from none.
      const keys = [['ArrowRight', 0], ['ArrowRight', 1], ['ArrowUp', 2], ['End', 10], ['ArrowRight', 10],
        ['ArrowLeft', 9], ['PageDown', 0], ['ArrowDown', 0], ['PageUp', 10], ['Home', 0]];
      for (const [key, k] of keys) {
        await page.keyboard.press(key);
        assert.equal(await line.textContent(), told(k), `${id}: ${key} to ${k}`);
        assert.equal(await line.getAttribute('aria-valuenow'), String(k));
        assert.equal(await line.getAttribute('aria-valuetext'), told(k));
        assert.equal(await line.getAttribute('aria-valuemax'), '10');
      }
      // The same words as pointing at the sample.
      await page.keyboard.press('ArrowRight');
      const byKey = await line.textContent();
      const over = page.locator(`#${id} .u-over`);
      const box = await over.boundingBox();
      await over.hover({ position: { x: box.width / 10, y: box.height / 2 } });
      assert.equal(await line.textContent(), byKey);
      await page.mouse.move(0, 0);
    }
    // A new count is the slider's new end at once, before any focus.
    await page.focus('#count');
    await h.ask(page, '20');
    for (const id of ['derivative', 'error']) {
      assert.equal(await page.getAttribute(`#${id} .readout`, 'aria-valuemax'), '20', `${id} at 20 intervals`);
    }
  });

  await t.test('each step of the slider or of the field’s arrows is announced once', async () => {
    await h.ask(page, '10');
    const roles = ['status', 'alert', 'log', 'marquee', 'timer'];
    const doubled = await page.$$eval('[aria-live]', (all, roles) => all.filter((e) => roles.includes(e.getAttribute('role'))).map((e) => e.id), roles);
    assert.deepEqual(doubled, [], 'no live region that is told twice it is one');
    /// The texts of the page's live regions (aria-live, a role of one, an output).
    const live = () =>
      page.evaluate((roles) => {
        const regions = [...document.querySelectorAll('*')].filter((e) => {
          const l = e.getAttribute('aria-live');
          return (l && l !== 'off') || roles.includes(e.getAttribute('role')) || e.localName === 'output';
        });
        return regions.map((e) => [e.id, e.textContent]);
      }, roles);
    for (const [element, key, n] of [['#slider', 'ArrowRight', 11], ['#slider', 'ArrowLeft', 10], ['#count', 'ArrowUp', 11]]) {
      await page.focus(element);
      const before = await live();
      await page.keyboard.press(key);
      const after = await live();
      const told = after.filter(([, text], i) => text !== '' && text !== before[i][1]).map(([id]) => id);
      assert.deepEqual(told, ['report'], `${element} ${key}: the report line alone`);
      assert.equal(await page.textContent('#report'), nativeAnswer(String(n)).report);
    }
  });

  await t.test('every canvas has a text alternative', async () => {
    await h.ask(page, '10');
    const alternatives = await page.$$eval('canvas', (all) => all.map((c) => [c.closest('figure').id, c.getAttribute('role'), c.getAttribute('aria-label')]));
    assert.equal(alternatives.length, 3);
    const mark = await page.textContent('#error .mark');
    for (const [figure, role, label] of alternatives) {
      assert.equal(role, 'img', figure);
      const title = (await page.textContent(`#${figure} .title`)).replace(/\s+/g, ' ');
      assert.ok(label.includes(title), `${figure}: its title`);
      if (figure === 'error') assert.ok(label.includes(mark), 'the error plot: its largest error');
      if (figure === 'convergence') {
        for (const name of ['differenza in avanti, precisione singola: minimo', 'differenza in avanti, precisione doppia: fine della scansione'])
          assert.ok(label.includes(name), `the convergence plot: ${name}`);
      }
    }
  });

  await t.test('a long paste keeps what the reading takes, and reads as the whole line', async () => {
    const mega = 10 * 1024 * 1024;
    // Each paste, into the empty field, and the most of it the field keeps.
    const cases = [
      { what: '10 MiB of digits', text: '1'.repeat(mega), most: 25 },
      { what: 'a value and 10 MiB after it', text: `7 ${'x'.repeat(mega)}`, most: 2 },
      { what: '10 MiB of letters', text: 'x'.repeat(mega), most: 25 },
      { what: '10 MiB of digits after blanks', text: `${' '.repeat(2000)}${'9'.repeat(mega)}`, most: 2025 },
      { what: 'a value after 2000 blanks, kept whole', text: `${' '.repeat(2000)}42`, most: 2002 },
    ];
    for (const c of cases) {
      await page.fill('#count', '');
      await page.focus('#count');
      await page.evaluate((text) => {
        const data = new DataTransfer();
        data.setData('text/plain', text);
        const paste = new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true });
        document.getElementById('count').dispatchEvent(paste);
      }, c.text);
      const kept = await page.inputValue('#count');
      assert.ok(kept.length > 0 && kept.length <= c.most, `${c.what}: ${kept.length} characters kept`);
      assert.ok(c.text.startsWith(kept), `${c.what}: the start of the paste`);
      if (kept.length < c.text.length) assert.match(await page.textContent('#status'), /^Incollati solo i primi \d+ caratteri di \d+: /);
      await page.press('#count', 'Enter');
      const native = nativeAnswer(c.text);
      if (native.report) assert.equal(await page.textContent('#report'), native.report, c.what);
      else assert.equal(await page.textContent('#status'), native.diagnostic, c.what);
    }
  });

  await t.test('a long paste into typed text keeps the text about it, and reads as the whole line', async () => {
    const mega = 1024 * 1024;
    // What was typed, where the caret stood, the paste, and the field after it: the text
    // before the caret, as much of the paste as the reading takes from there, the rest.
    const cases = [
      { what: 'digits after typed blanks', typed: '   ', caret: 3, text: '9'.repeat(mega), field: `   ${'9'.repeat(25)}` },
      { what: 'a value after typed blanks', typed: '  ', caret: 2, text: `42 ${'x'.repeat(mega)}`, field: '  42 ' },
      { what: 'blanks and a bad value before typed text', typed: 'x', caret: 0, text: `${' '.repeat(2000)}7${'y'.repeat(mega)}`,
        field: `${' '.repeat(2000)}7${'y'.repeat(24)}x` },
      { what: 'blanks into the middle of a value', typed: '15', caret: 1, text: ' '.repeat(mega), field: '1 5' },
    ];
    for (const c of cases) {
      await page.fill('#count', c.typed);
      await page.focus('#count');
      await page.evaluate(([text, caret]) => {
        const field = document.getElementById('count');
        field.setSelectionRange(caret, caret);
        const data = new DataTransfer();
        data.setData('text/plain', text);
        field.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
      }, [c.text, c.caret]);
      assert.equal(await page.inputValue('#count'), c.field, c.what);
      await page.press('#count', 'Enter');
      const native = nativeAnswer(c.typed.slice(0, c.caret) + c.text + c.typed.slice(c.caret));
      if (native.report) assert.equal(await page.textContent('#report'), native.report, c.what);
      else assert.equal(await page.textContent('#status'), native.diagnostic, c.what);
    }
  });

  await t.test('nothing goes wrong', () => {
    assert.deepEqual(notes.errors, []);
  });
});
