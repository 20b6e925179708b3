// The plots' zoom in a real browser, as a student uses it: boxes dragged over the
// convergence plot's log axes, wherever they fall, each shown with ticks inside it.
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

/// Numbers that look random but are the same at every run.
function seeded(seed) {
  let s = seed;
  return () => {
    s = (s * 1103515245 + 12345) % 2147483648;
    return s / 2147483648;
  };
}

test('the plots zoom as a student asks', async (t) => {
  const browser = await h.launch();
  t.after(() => browser.close());
  const { page, notes } = await h.openPage(browser, h.pageAddress(null), 1280);
  await sweep(page);
  await page.locator('#convergence').scrollIntoViewIfNeeded();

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
});
