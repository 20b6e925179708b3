// The plots' zoom in a real browser, as a student uses it: boxes dragged over the
// convergence plot's log axes, wherever they fall, each shown with ticks inside it; the
// keys + - 0, the buttons of the regions the lab looks at, a pinch of two fingers and a
// tap on a phone, narrow drags; the convergence plot's readout, its minima's labels in a
// zoom, and the plots' targets for a finger.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

/// Runs the sweep to its end.
async function sweep(page) {
  await page.click('#sweep-start');
  await page.waitForSelector('#convergenza-data:not([hidden])', { timeout: 120000 });
}

/// A plot's frame on the page: its left, top, width and height in CSS pixels.
const frameOf = (page, id) => page.locator(`#${id} .u-over`).boundingBox();

/// Drags with the mouse over a plot's frame, from and to points of the frame in CSS pixels.
async function drag(page, frame, [x0, y0], [x1, y1]) {
  await page.mouse.move(frame.x + x0, frame.y + y0);
  await page.mouse.down();
  await page.mouse.move(frame.x + (x0 + x1) / 2, frame.y + (y0 + y1) / 2);
  await page.mouse.move(frame.x + x1, frame.y + y1);
  await page.mouse.up();
}

/// What a plot shows: its scales' ranges and the ticks of its axes.
const shown = (page, id) =>
  page.evaluate((id) => {
    const u = window.derivPlots[id].u;
    return { x: [u.scales.x.min, u.scales.x.max], y: [u.scales.y.min, u.scales.y.max], ticks: u.axes.map((a) => a._splits) };
  }, id);

/// A plot's position of a value on an axis, in CSS pixels of its frame.
const positionOf = (page, id, value, axis) =>
  page.evaluate(({ id, value, axis }) => window.derivPlots[id].u.valToPos(value, axis), { id, value, axis });

/// The powers of ten inside [min, max] and their multiples 2 … 9, in ascending order.
function decadeMarks(min, max) {
  const marks = [];
  for (let e = -20; e <= 5; ++e) {
    for (let m = 1; m <= 9; ++m) {
      const v = Number(`${m}e${e}`);
      if (v >= min && v <= max) marks.push(v);
    }
  }
  return marks;
}

/// WCAG's contrast of a CSS colour, rgb(r, g, b), against white.
function contrastOnWhite(colour) {
  const [r, g, b] = /^rgba?\((\d+), (\d+), (\d+)/.exec(colour).slice(1, 4).map(Number);
  const linear = (c) => ((c /= 255) <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
  return 1.05 / (0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b) + 0.05);
}

/// Numbers that look random but are the same at every run.
function seeded(seed) {
  let s = seed;
  return () => {
    s = (s * 1103515245 + 12345) % 2147483648;
    return s / 2147483648;
  };
}

/// The points of a plot's shown series whose x lies in [x0, x1], as [x, y].
const pointsIn = (page, id, [x0, x1]) =>
  page.evaluate(({ id, x0, x1 }) => {
    const u = window.derivPlots[id].u;
    const points = [];
    u.series.forEach((s, i) => {
      if (i === 0 || !s.show) return;
      u.data[0].forEach((x, j) => {
        const v = u.data[i][j];
        if (x >= x0 && x <= x1 && v != null && !Number.isNaN(v)) points.push([x, v]);
      });
    });
    return points;
  }, { id, x0, x1 });

/// Checks that y is fitted to the points shown in the view: all of them inside it, and
/// their extent most of it (of its decades on a log scale).
async function fittedY(page, id, what) {
  const seen = await shown(page, id);
  const log = id === 'convergence';
  const m = log ? Math.log10 : (v) => v;
  const ys = (await pointsIn(page, id, seen.x)).map(([, y]) => m(y));
  assert.ok(ys.length > 0, `${what}: points in the view`);
  const [low, high] = [Math.min(...ys), Math.max(...ys)];
  const [a, b] = seen.y.map(m);
  assert.ok(low >= a && high <= b, `${what}: the points' ${low} … ${high} inside y's ${a} … ${b}`);
  assert.ok(high - low >= 0.8 * (b - a), `${what}: the points' ${low} … ${high} fill y's ${a} … ${b}`);
}

/// Whether two numbers agree within a part of the second's size.
const near = (got, want, part = 1e-6) => Math.abs(got - want) <= part * Math.max(Math.abs(want), 1e-300);

test('the plots zoom as a student asks', async (t) => {
  const browser = await h.launch();
  t.after(() => browser.close());
  const { page, notes } = await h.openPage(browser, h.pageAddress(null), 1280);
  await h.ask(page, '1000');
  await sweep(page);
  await page.locator('#convergence').scrollIntoViewIfNeeded();
  const homes = {};
  for (const id of ['derivative', 'error', 'convergence']) homes[id] = await shown(page, id);

  await t.test('any box on the log axes is shown, with ticks inside it at the decades\' marks', async () => {
    const frame = await frameOf(page, 'convergence');
    const { width, height } = frame;
    const random = seeded(33);
    const boxes = [];
    // An x-only drag from one pixel left of 1e-2 to 1: uPlot's own ticks of a log axis
    // ran on without end from there.
    const left = (await positionOf(page, 'convergence', 1e-2, 'x')) - 1;
    const one = await positionOf(page, 'convergence', 1, 'x');
    boxes.push([[left, height / 2], [one, height / 2 + 3]]);
    // Boxes whose edges lie within two pixels of a decade's line, on either axis.
    for (const [axis, decades] of [['x', [-5, -4, -3, -2, -1, 0]], ['y', [-12, -10, -8, -6, -4, -2]]]) {
      for (const d of decades) {
        const at = await positionOf(page, 'convergence', 10 ** d, axis);
        for (const off of [-2, -1, -0.5, 0.5, 1, 2]) {
          const a = at + off;
          const b = a + (axis === 'x' ? 1 : -1) * (40 + random() * 200);
          boxes.push(axis === 'x' ? [[a, 20 + random() * 100], [b, height - 20]] : [[20, a], [width - 20, b]]);
        }
      }
    }
    // Boxes anywhere, of any size down to a few pixels.
    for (let i = 0; i < 60; ++i) {
      const x = random() * (width - 10);
      const y = random() * (height - 10);
      boxes.push([[x, y], [x + 5 + random() * (width - x - 5), y + 5 + random() * (height - y - 5)]]);
    }
    for (const [from, to] of boxes) {
      const what = `the box from ${from.map(Math.round)} to ${to.map(Math.round)}`;
      const errors = notes.errors.length;
      await drag(page, frame, from, to);
      const seen = await shown(page, 'convergence');
      assert.equal(notes.errors.length, errors, `${what}: ${notes.errors.slice(errors)}`);
      assert.ok(seen.x[1] > seen.x[0] && seen.y[1] > seen.y[0], `${what}: ${JSON.stringify(seen)}`);
      seen.ticks.forEach((ticks, i) => {
        const [min, max] = i === 0 ? seen.x : seen.y;
        for (const v of ticks) assert.ok(v >= min && v <= max, `${what}: a tick at ${v} outside ${min} … ${max}`);
        // The decades' marks inside the view, or where fewer than three lie there, a few
        // round steps.
        const marks = decadeMarks(min, max);
        if (marks.length >= 3) assert.deepEqual(ticks, marks, what);
        else assert.ok(ticks.length >= 1 && ticks.length <= 6, `${what}: ${ticks}`);
      });
      await page.click('#convergence .reset');
    }
  });

  await t.test('the keys + - 0 zoom about the sample read, and show the plot whole', async () => {
    for (const id of ['derivative', 'error', 'convergence']) {
      const home = homes[id];
      const log = id === 'convergence';
      const m = log ? Math.log10 : (v) => v;
      const span = (r) => m(r[1]) - m(r[0]);
      await page.focus(`#${id} .readout`);
      await page.keyboard.press('End');
      const last = (await shown(page, id)).x;
      await page.keyboard.press('+');
      let seen = await shown(page, id);
      assert.ok(near(span(seen.x), span(last) / 2, 1e-9), `${id}: + halves x, ${seen.x}`);
      // The last sample stays where it stood in the frame.
      const end = m(await page.evaluate((id) => window.derivPlots[id].u.data[0].at(-1), id));
      const place = (r) => (end - m(r[0])) / span(r);
      assert.ok(near(place(seen.x), place(last), 1e-9), `${id}: + about the last sample, ${seen.x}`);
      await fittedY(page, id, `${id} after +`);
      await page.keyboard.press('+');
      assert.ok(near(span((await shown(page, id)).x), span(last) / 4, 1e-9), `${id}: + again`);
      // The readout still tells the last sample, inside the view.
      const line = await page.textContent(`#${id} .readout`);
      await page.keyboard.press('-');
      assert.ok(near(span((await shown(page, id)).x), span(last) / 2, 1e-9), `${id}: - doubles x`);
      assert.equal(await page.textContent(`#${id} .readout`), line, `${id}: the sample read stays`);
      await page.keyboard.press('0');
      seen = await shown(page, id);
      assert.deepEqual([seen.x, seen.y], [home.x, home.y], `${id}: 0 shows it whole`);
      // The buttons do the same.
      await page.click(`#${id} button[aria-label="Ingrandisci"]`);
      assert.ok(near(span((await shown(page, id)).x), span(home.x) / 2, 1e-9), `${id}: the button +`);
      await page.click(`#${id} button[aria-label="Riduci"]`);
      await page.click(`#${id} button[aria-label="Riduci"]`);
      seen = await shown(page, id);
      assert.deepEqual(seen.x, home.x, `${id}: no wider than the whole`);
      await page.click(`#${id} .reset`);
    }
  });

  await t.test('one button shows each region the lab looks at, y fitted to its points', async () => {
    const pig = Math.fround(Math.PI);
    const cases = [
      ['error', '3π/4 … π', [(3 * Math.PI) / 4, pig]],
      ['error', 'vicino a 0', [0, pig / 64]],
      ['derivative', 'vicino a 0', [0, pig / 64]],
      ['derivative', '3π/4 … π', [(3 * Math.PI) / 4, pig]],
      ['convergence', '1e-3 … 1e-2', [1e-3, 1e-2]],
      ['convergence', '1e-6 … 1e-5', [homes.convergence.x[0], homes.convergence.x[0] * 10]],
    ];
    for (const [id, text, x] of cases) {
      await page.click(`#${id} .region:text-is("${text}")`);
      const seen = await shown(page, id);
      assert.ok(near(seen.x[0], x[0], 1e-9) && near(seen.x[1], x[1], 1e-9), `${id}, ${text}: x is ${seen.x}`);
      await fittedY(page, id, `${id}, ${text}`);
      await page.click(`#${id} .reset`);
    }
    // At 1000 intervals the points outside the band, at k ≤ 11, are all in view near 0.
    await page.click('#error .region:text-is("vicino a 0")');
    const outside = await page.evaluate(() => {
      const u = window.derivPlots.error.u;
      const ks = [];
      u.data[3].forEach((e, j) => {
        if (e != null && (e > u.data[1][j] || e < u.data[2][j])) ks.push(j);
      });
      return ks.map((j) => u.data[0][j]).filter((x) => x < u.scales.x.min || x > u.scales.x.max);
    });
    assert.deepEqual(outside, [], 'the points outside the band are in view');
    await page.click('#error .reset');
  });

  await t.test('a drag zooms x unless it is plainly vertical', async () => {
    const frame = await frameOf(page, 'error');
    const home = homes.error;
    const xAt = (px) => home.x[0] + (px / frame.width) * (home.x[1] - home.x[0]);
    const yAt = (py) => home.y[1] - (py / frame.height) * (home.y[1] - home.y[0]);
    // Each drag's corners, and whether it zooms x and y to its box, or fits y.
    const cases = [
      { what: 'a strip 8 px wide', from: [40, 50], to: [48, 250], x: true, y: 'box' },
      { what: 'a strip 5 px wide', from: [60, 20], to: [65, 300], x: true, y: 'box' },
      { what: 'a vertical drag 3 px wide', from: [300, 40], to: [303, 200], x: false, y: 'box' },
      { what: 'a horizontal drag 3 px high', from: [100, 120], to: [260, 123], x: true, y: 'fitted' },
      { what: 'a box', from: [200, 100], to: [400, 200], x: true, y: 'box' },
    ];
    for (const c of cases) {
      await page.locator('#error').scrollIntoViewIfNeeded();
      await drag(page, await frameOf(page, 'error'), c.from, c.to);
      const seen = await shown(page, 'error');
      const px = 1.5 * (home.x[1] - home.x[0]) / frame.width;
      if (c.x) {
        assert.ok(Math.abs(seen.x[0] - xAt(c.from[0])) < px && Math.abs(seen.x[1] - xAt(c.to[0])) < px,
                  `${c.what}: x is ${seen.x}`);
      } else {
        assert.deepEqual(seen.x, home.x, `${c.what}: x stays`);
      }
      if (c.y === 'box') {
        const py = 1.5 * (home.y[1] - home.y[0]) / frame.height;
        assert.ok(Math.abs(seen.y[0] - yAt(c.to[1])) < py && Math.abs(seen.y[1] - yAt(c.from[1])) < py,
                  `${c.what}: y is ${seen.y}`);
      } else {
        await fittedY(page, 'error', c.what);
      }
      await page.click('#error .reset');
    }
  });

  await t.test('the convergence plot\'s readout tells n, h and each shown formula\'s error', async () => {
    const rows = (await h.download(page, '#convergenza-data')).text.trimEnd().split('\n').map((l) => l.trim().split(/ +/));
    const names = await page.$$eval('#convergence .legend label', (ls) => ls.map((l) => l.textContent.split(':')[0]));
    assert.equal(names.length, 4);
    const told = (row, hidden = []) =>
      `n = ${row[0]}, h = ${row[1]}${names.map((name, m) => (hidden.includes(m) ? '' : `; ${name}: ${row[7 + 4 * m]}`)).join('')}`;
    const byCount = (n) => rows.find((r) => r[0] === String(n));
    const line = page.locator('#convergence .readout');
    assert.equal(await line.getAttribute('role'), 'slider');
    assert.match(await line.getAttribute('aria-label'), /conteggio per conteggio$/, 'a slider over the counts');
    assert.equal(await line.getAttribute('aria-valuemax'), String(rows.length - 1));
    // From no count told: the mouse, over the plot and off it, takes away what the keys
    // of the test before left there. The buttons under the readout stay where they are
    // meanwhile, its lines filled or not.
    const buttons = () => page.$eval('#convergence .reset', (b) =>
      b.getBoundingClientRect().top - b.closest('figure').getBoundingClientRect().top);
    await page.mouse.move(0, 0);
    const still = await buttons();
    await page.hover('#convergence .u-over');
    assert.match(await line.textContent(), /^n = /);
    assert.equal(await buttons(), still, 'the buttons stay as the readout fills');
    await page.mouse.move(0, 0);
    assert.equal(await buttons(), still, 'the buttons stay as the readout empties');
    await line.focus();
    // Each key and the count it leads to: the plot's h ascends, so its counts descend.
    const keys = [['ArrowRight', 1000000], ['End', 1], ['ArrowLeft', rows[1][0]], ['Home', 1000000]];
    for (const [key, n] of keys) {
      await page.keyboard.press(key);
      assert.equal(await line.textContent(), told(byCount(n)), `${key} to n = ${n}`);
      assert.equal(await line.getAttribute('aria-valuetext'), told(byCount(n)));
    }
    // A hidden method leaves the readout too.
    const box = page.locator('#convergence .legend input[type="checkbox"]').nth(2);
    await box.uncheck();
    await line.focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowLeft');
    assert.equal(await line.textContent(), told(byCount(1000000), [2]));
    await box.check();
    // Pointing at the least error of the central difference in single precision tells a
    // count within a pixel of it (the counts about it lie closer than a pixel).
    await page.click('#convergence .region:text-is("1e-3 … 1e-2")');
    const position = (row) =>
      page.evaluate((h) => window.derivPlots.convergence.u.valToPos(h, 'x'), Math.fround(Number(row[1])));
    const at = await position(byCount(469));
    await page.locator('#convergence .u-over').hover({ position: { x: at, y: 100 } });
    const text = await line.textContent();
    const row = rows.find((r) => told(r) === text);
    assert.ok(row, `hovered near n = 469: ${text} is a count's`);
    assert.ok(Math.abs((await position(row)) - at) <= 1, `hovered near n = 469: n = ${row[0]}`);
    await page.mouse.move(0, 0);
    await page.click('#convergence .reset');
  });

  await t.test('on a phone: a pinch redraws the plot at its new scale, a tap reads, every target fits a finger', async () => {
    const phone = await h.openPage(browser, h.pageAddress(null), 360, { touch: true });
    await h.ask(phone.page, '1000');
    await sweep(phone.page);
    // Before a count is told, the convergence readout says so in its own word.
    assert.equal(await phone.page.getAttribute('#convergence .readout', 'aria-valuetext'), 'nessun conteggio');
    for (const id of ['error', 'convergence']) {
      const over = phone.page.locator(`#${id} .u-over`);
      await over.scrollIntoViewIfNeeded();
      const frame = await over.boundingBox();
      const before = await shown(phone.page, id);
      const picture = () => phone.page.$eval(`#${id} canvas`, (c) => c.toDataURL());
      const drawn = await picture();
      const scroll = await phone.page.evaluate(() => window.scrollY);
      // Two fingers 60 px apart across the frame's middle, spread to 180 px.
      const mid = { x: frame.x + frame.width / 2, y: frame.y + frame.height / 2 };
      const touches = (d) => [
        { identifier: 0, clientX: mid.x - d / 2, clientY: mid.y },
        { identifier: 1, clientX: mid.x + d / 2, clientY: mid.y },
      ];
      const send = (type, list) => over.dispatchEvent(type, { touches: list, targetTouches: list, changedTouches: list });
      await send('touchstart', touches(60));
      for (const d of [90, 120, 150, 180]) {
        await send('touchmove', touches(d));
        await phone.page.evaluate(() => new Promise(requestAnimationFrame));
      }
      await over.dispatchEvent('touchend', { touches: [], targetTouches: [], changedTouches: touches(180) });
      const after = await shown(phone.page, id);
      const m = id === 'convergence' ? Math.log10 : (v) => v;
      const span = (r) => m(r[1]) - m(r[0]);
      assert.ok(near(span(after.x), span(before.x) / 3, 1e-6), `${id}: the fingers spread three times, x ${after.x}`);
      assert.deepEqual(after.y, before.y, `${id}: y stays, the fingers level`);
      assert.notEqual(await picture(), drawn, `${id}: drawn anew`);
      assert.notDeepEqual(after.ticks[0], before.ticks[0], `${id}: its ticks anew`);
      assert.equal(await phone.page.evaluate(() => window.scrollY), scroll, `${id}: the page stays`);
      // A tap tells the count there, in sight with the plot: the figure from the top of
      // the screen, its readout inside it.
      await phone.page.click(`#${id} .reset`);
      await phone.page.$eval(`#${id}`, (f) => f.scrollIntoView({ block: 'start' }));
      await over.tap({ position: { x: frame.width / 2, y: frame.height / 2 } });
      assert.match(await phone.page.textContent(`#${id} .readout`), id === 'convergence' ? /^n = \d+, h = / : /^k = \d+, x = /,
                   `${id}: a tap reads`);
      const line = await phone.page.locator(`#${id} .readout`).boundingBox();
      assert.ok(line.y >= 0 && line.y + line.height <= phone.page.viewportSize().height,
                `${id}: the readout in sight, at ${line.y} … ${line.y + line.height} px`);
      // The hint speaks of fingers, not of a mouse.
      const hint = await phone.page.textContent(`#${id} .hint`);
      assert.ok(/dita/.test(hint) && !/mouse/.test(hint), `${id}: ${hint}`);
      await phone.page.click(`#${id} .reset`);
    }
    // Every target a finger uses is 24 × 24 px at least: the plots' and the page's own
    // controls, the count's slider among them.
    const targets = await phone.page.$$eval(
      'figure .legend input, figure .readout, figure .zoom-tools button, main input, main button', (all) =>
        all.map((e) => {
          const r = e.getBoundingClientRect();
          const where = e.closest('figure')?.id ?? e.id;
          return [`${where} ${e.localName}.${e.className} ${e.textContent || e.parentNode.textContent}`, r.width, r.height];
        }));
    assert.ok(targets.length > 20);
    for (const [what, width, height] of targets) assert.ok(width >= 24 && height >= 24, `${what}: ${width} × ${height}`);
    assert.deepEqual(phone.notes.errors, []);
    await phone.context.close();
  });

  await t.test('the minima\'s labels: none for a mark outside the view, and text of 4.5:1', async () => {
    await page.click('#convergence .region:text-is("1e-3 … 1e-2")');
    const found = await page.evaluate(() => {
      const { u, labels } = window.derivPlots.convergence;
      const frame = u.over.getBoundingClientRect();
      return labels.map((l) => {
        const r = l.getBoundingClientRect();
        return { shown: !l.hidden, colour: getComputedStyle(l).color, background: getComputedStyle(l).backgroundColor,
                 inside: r.left >= frame.left && r.right <= frame.right + 0.5 && r.top >= frame.top && r.bottom <= frame.bottom + 0.5 };
      });
    });
    // Of the four least errors only the central difference's in single precision, at
    // h = 0.0067, lies in 1e-3 … 1e-2.
    assert.deepEqual(found.map((f) => f.shown), [false, true, false, false]);
    assert.ok(found[1].inside, 'its label inside the frame');
    await page.click('#convergence .reset');
    for (const f of await page.$$eval('.minimum-label', (ls) => ls.map((l) => [l.textContent, getComputedStyle(l).color, getComputedStyle(l).backgroundColor]))) {
      const [text, colour, background] = f;
      assert.equal(background, 'rgb(255, 255, 255)', `${text}: on white`);
      const ratio = contrastOnWhite(colour);
      assert.ok(ratio >= 4.5, `${text}: ${colour} is ${ratio.toFixed(2)}:1 against white`);
    }
  });

  await t.test('nothing goes wrong', () => {
    assert.deepEqual(notes.errors, []);
  });
});
