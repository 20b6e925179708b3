// The page as a lab's students use it, in a real browser: the truncation estimate seen
// over the points, the band of the rounding drawn and named, zoom and its reset on every
// plot, the legends' boxes, deriv_data as a table, the console's lines whole on a phone,
// the minima's labels placed apart, the colours and marks, and the worksheet reached
// from the page, offline, saying what the page does on a phone.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { fileURLToPath } = require('node:url');
const h = require('./harness');

const pig = Math.fround(Math.PI);

/// The fields of deriv_data's lines.
const rowsOf = (text) => text.trimEnd().split('\n').map((line) => line.trim().split(/ +/));

/// The spacing of the floats from the float x >= 0 up.
function ulpAbove(x) {
  const bits = new Uint32Array(new Float32Array([x]).buffer);
  bits[0] += 1;
  return new Float32Array(bits.buffer)[0] - x;
}

/// WCAG's contrast of a colour (#rrggbb) against white.
function contrastOnWhite(colour) {
  const n = parseInt(colour.slice(1), 16);
  const linear = (c) => ((c /= 255) <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
  const l = 0.2126 * linear(n >> 16) + 0.7152 * linear((n >> 8) & 255) + 0.0722 * linear(n & 255);
  return 1.05 / (l + 0.05);
}

/// A CSS colour, rgb(r, g, b) or #rrggbb, as #rrggbb.
function hex(colour) {
  const m = /^rgba?\((\d+), (\d+), (\d+)/.exec(colour);
  if (!m) return colour.toLowerCase();
  return `#${m.slice(1, 4).map((v) => Number(v).toString(16).padStart(2, '0')).join('')}`;
}

/// Drags a box over a plot's frame, from and to fractions of its width and height.
async function dragBox(page, id, [x0, y0], [x1, y1]) {
  const over = page.locator(`#${id} .u-over`);
  await over.scrollIntoViewIfNeeded();
  const b = await over.boundingBox();
  await page.mouse.move(b.x + b.width * x0, b.y + b.height * y0);
  await page.mouse.down();
  await page.mouse.move(b.x + (b.width * (x0 + x1)) / 2, b.y + (b.height * (y0 + y1)) / 2, { steps: 4 });
  await page.mouse.move(b.x + b.width * x1, b.y + b.height * y1, { steps: 4 });
  await page.mouse.up();
}

/// The ranges a plot's scales show, [[x min, x max], [y min, y max]].
const view = (page, id) =>
  page.evaluate((id) => {
    const u = window.derivPlots[id].u;
    return [u.scales.x, u.scales.y].map((s) => [s.min, s.max]);
  }, id);

/// The values a plot shows at fractions of its frame's width and height, its y axis
/// upwards, on a log scale for the convergence plot.
function valuesAt(range, fraction, log, upwards) {
  const [a, b] = log ? range.map(Math.log10) : range;
  const v = upwards ? b - fraction * (b - a) : a + fraction * (b - a);
  return log ? 10 ** v : v;
}

/// Whether two ranges are the same within a part of their span (of their decades on a
/// log scale).
function sameRange(got, want, what, part = 1e-6, log = false) {
  const [g, w] = log ? [got.map(Math.log10), want.map(Math.log10)] : [got, want];
  const span = Math.abs(w[1] - w[0]);
  assert.ok(Math.abs(g[0] - w[0]) <= span * part && Math.abs(g[1] - w[1]) <= span * part,
            `${what}: ${got} is not ${want}`);
}

/// Runs the sweep to its end.
async function sweep(page) {
  await page.click('#sweep-start');
  await page.waitForSelector('#convergenza-data:not([hidden])', { timeout: 120000 });
}

test('the page as a lab uses it', async (t) => {
  const browser = await h.launch();
  const address = h.pageAddress(null);
  const { page, notes, context } = await h.openPage(browser, address, 1280);
  t.after(() => browser.close());

  await t.test('at 1000 intervals the estimate is seen over the points', async () => {
    await h.ask(page, '1000');
    const seen = await page.evaluate(() => {
      const u = window.derivPlots.error.u;
      const colour = [0x00, 0x72, 0xb2];
      const h = u.data[0];
      const step = Math.PI / 1000;
      const ctx = u.ctx;
      let on = 0;
      let total = 0;
      // Along the estimate away from its ends, where the points are thickest about it.
      for (let x = 0.1 * Math.PI; x < 0.9 * Math.PI; x += step) {
        const px = Math.round(u.valToPos(x, 'x', true));
        const py = Math.round(u.valToPos((step / 2) * Math.abs(Math.sin(x)), 'y', true));
        const data = ctx.getImageData(px - 1, py - 1, 3, 3).data;
        let near = false;
        for (let i = 0; i < data.length; i += 4) {
          const d = Math.hypot(data[i] - colour[0], data[i + 1] - colour[1], data[i + 2] - colour[2]);
          if (data[i + 3] > 200 && d < 60) near = true;
        }
        on += near ? 1 : 0;
        ++total;
      }
      return { on, total, samples: h.length };
    });
    // The dash is drawn six pixels in ten: over the points, most of the places show it.
    assert.ok(seen.on > 0.45 * seen.total, `the estimate's colour at ${seen.on} of ${seen.total} places`);
  });

  await t.test('the band of the rounding is drawn about the estimate and named', async () => {
    for (const n of [10, 1000]) {
      await h.ask(page, String(n));
      const file = await h.download(page, '#deriv-data');
      const rows = rowsOf(file.text).map((row) => row.map(Number));
      const step = rows[1][1];
      const drawn = await page.evaluate(() => {
        const u = window.derivPlots.error.u;
        return {
          data: u.data.map((s) => Array.from(s)),
          shown: u.series.map((s) => s.show),
          labels: u.series.map((s) => s.label),
          band: u.bands.map((b) => b.series),
        };
      });
      assert.deepEqual(drawn.band, [[1, 2]], 'a band between the rounding\'s two edges');
      assert.ok(drawn.shown[1] && drawn.shown[2]);
      // At each sample but the last, the estimate plus and minus the samples' and the
      // abscissae's rounding over the step, worked out from the file's columns.
      const [xs, above, below, , , estimate] = drawn.data;
      const u = 2 ** -24;
      let samples = 0;
      xs.forEach((x, i) => {
        const k = rows.findIndex((row) => Math.fround(row[1]) === x);
        assert.ok(Math.abs(estimate[i] - (Math.fround(step) / 2) * Math.abs(Math.sin(x))) <= 1e-9 * step, `estimate at ${x}`);
        if (k < 0 || k === n) {
          assert.equal(above[i], null, `no band off the samples, at ${x}`);
          return;
        }
        ++samples;
        const f = rows[k].map(Math.fround);
        const bound = Math.fround((u * (Math.abs(f[2]) + Math.abs(Math.fround(rows[k + 1][2]))) +
                                   ulpAbove(Math.fround(rows[k + 1][1])) * Math.abs(f[3])) / Math.fround(step));
        const middle = (Math.fround(step) / 2) * Math.abs(Math.sin(x));
        assert.ok(Math.abs(above[i] - (middle + bound)) <= 1e-12, `above at k = ${k}: ${above[i]}`);
        assert.ok(Math.abs(below[i] - (middle - bound)) <= 1e-12, `below at k = ${k}: ${below[i]}`);
      });
      assert.equal(samples, n);
      const legend = await page.textContent('#error .legend');
      assert.ok(legend.includes('arrotondamento: la stima ± (2u|sin x| + ulp(x)|cos x|)/h, con u = 2⁻²⁴'));
    }
  });

  await t.test('each plot zooms into the box dragged over it, and its button shows it whole', async () => {
    await h.ask(page, '1000');
    await sweep(page);
    const top = 1.25 * Number((await page.textContent('#error .mark')).split(' ')[2]);
    const homes = {
      error: [[0, pig], [0, top]],
      derivative: await view(page, 'derivative'),
      convergence: [await view(page, 'convergence').then((v) => v[0]), [1e-13, 10]],
    };
    for (const id of ['error', 'derivative', 'convergence']) {
      const log = id === 'convergence';
      const home = homes[id];
      sameRange((await view(page, id))[0], home[0], `${id}: x at first`);
      sameRange((await view(page, id))[1], home[1], `${id}: y at first`);
      // The box's corners, in the values of the home view, are the ranges of the zoom,
      // within a pixel or two of the frame.
      const [x0, y0, x1, y1] = [0.55, 0.2, 0.8, 0.6];
      await dragBox(page, id, [x0, y0], [x1, y1]);
      const zoomed = await view(page, id);
      const want = [
        [valuesAt(home[0], x0, log, false), valuesAt(home[0], x1, log, false)],
        [valuesAt(home[1], y1, log, true), valuesAt(home[1], y0, log, true)],
      ];
      sameRange(zoomed[0], want[0], `${id}: x of the zoom`, 0.02, log);
      sameRange(zoomed[1], want[1], `${id}: y of the zoom`, 0.02, log);
      // A box shown stays when a series is hidden and shown again.
      const first = page.locator(`#${id} .legend input[type="checkbox"]`).nth(0);
      await first.uncheck();
      await first.check();
      assert.deepEqual(await view(page, id), zoomed, `${id}: the zoom stays through the legend's boxes`);
      await page.click(`#${id} .reset`);
      sameRange((await view(page, id))[0], home[0], `${id}: x after the reset`);
      sameRange((await view(page, id))[1], home[1], `${id}: y after the reset`);
      // A double click shows it whole too.
      await dragBox(page, id, [0.3, 0.3], [0.5, 0.5]);
      sameRange((await view(page, id))[0], want[0].map(() => 0).map((_, i) => valuesAt(home[0], [0.3, 0.5][i], log, false)),
                `${id}: x of another zoom`, 0.02, log);
      await page.locator(`#${id} .u-over`).dblclick();
      sameRange((await view(page, id))[0], home[0], `${id}: x after a double click`);
      sameRange((await view(page, id))[1], home[1], `${id}: y after a double click`);
    }
    // The zoom's box, as the lab's step 5 has it: past 3π/4, the band and the points.
    await dragBox(page, 'error', [0.6, 0.08], [0.82, 0.5]);
    await page.mouse.move(0, 0);
    await page.locator('#error').screenshot({ path: path.join(h.screenshots, 'web_arrotondamento.png') });
    await page.click('#error .reset');
  });

  await t.test('the legends\' boxes show and hide their series on the deriv plots', async () => {
    await h.ask(page, '10');
    const cases = [
      ['derivative', 'sin x', [2]],
      ['derivative', 'derivata esatta cos x', [3]],
      ['derivative', 'differenza in avanti', [1]],
      ['error', 'stima di troncamento (h/2)|sin x|', [5]],
      ['error', 'arrotondamento', [1, 2]],
      ['error', 'errore |differenza in avanti − cos x|', [3]],
      ['error', 'ultimo campione: derivata estrapolata', [4]],
    ];
    const shown = (id) => page.evaluate((id) => window.derivPlots[id].u.series.map((s) => s.show), id);
    for (const [id, name, series] of cases) {
      const box = page.locator(`#${id} .legend label`, { hasText: name }).locator('input');
      assert.equal(await box.count(), 1, name);
      const before = await shown(id);
      await box.uncheck();
      const hidden = await shown(id);
      before.forEach((s, i) => assert.equal(hidden[i], series.includes(i) ? false : s, `${name}: series ${i}`));
      await box.check();
      assert.deepEqual(await shown(id), before, name);
    }
    // The largest error's mark, its ring drawn in black at the mark's place, goes.
    const ringInk = () =>
      page.evaluate(() => {
        const u = window.derivPlots.error.u;
        const cx = Math.round(u.valToPos(Math.fround(Math.PI / 2), 'x', true));
        const cy = Math.round(u.valToPos(0.15579201, 'y', true));
        const data = u.ctx.getImageData(cx - 10, cy - 10, 21, 21).data;
        let black = 0;
        for (let i = 0; i < data.length; i += 4) if (data[i + 3] > 200 && data[i] + data[i + 1] + data[i + 2] < 90) ++black;
        return black;
      });
    assert.ok((await ringInk()) > 20, 'the ring is drawn');
    const markBox = page.locator('#error .legend label', { hasText: 'errore massimo' }).locator('input');
    await markBox.uncheck();
    assert.equal(await ringInk(), 0, 'no ring');
    await markBox.check();
    assert.ok((await ringInk()) > 20);
  });

  await t.test('deriv_data is a table, its cells the file\'s fields', async () => {
    assert.equal(await page.isVisible('#deriv-table'), true);
    await page.click('#deriv-table summary');
    for (const n of [10, 592, 1000]) {
      await page.fill('#slider', String(n));
      const file = await h.download(page, '#deriv-data');
      const cells = await page.$$eval('#deriv-table tbody tr', (rows) =>
        rows.map((row) => Array.from(row.cells, (cell) => cell.textContent)));
      assert.deepEqual(cells, rowsOf(file.text), `at ${n}`);
    }
    const heads = await page.$$eval('#deriv-table thead th', (cells) => cells.map((c) => c.textContent));
    assert.deepEqual(heads, ['k', 'x', 'sin x', 'cos x', 'differenza in avanti', 'errore']);
  });

  await t.test('the colours of every plot stand 3:1 against white, and each method has its mark and dash', async () => {
    const used = await page.evaluate(() => {
      const colours = [];
      for (const id of ['derivative', 'error', 'convergence']) {
        const u = window.derivPlots[id].u;
        u.series.slice(1).forEach((s, i) => {
          colours.push([`${id} ${s.label}`, s.stroke(u, i + 1)]);
          if (s.points.show) colours.push([`${id} ${s.label}: points`, s.points.stroke(u, i + 1)]);
        });
      }
      document.querySelectorAll('.legend svg *').forEach((e) => {
        const what = e.closest('label').textContent;
        colours.push([`legend ${what}`, e.getAttribute('stroke')]);
      });
      document.querySelectorAll('.minimum-label').forEach((e) => colours.push([`label ${e.textContent}`, getComputedStyle(e).color]));
      return colours;
    });
    assert.ok(used.length > 30);
    for (const [what, colour] of used) {
      const ratio = contrastOnWhite(hex(colour));
      assert.ok(ratio >= 3, `${what}: ${colour} is ${ratio.toFixed(2)}:1 against white`);
    }
    const methods = await page.evaluate(() => {
      const u = window.derivPlots.convergence.u;
      return [1, 3, 5, 7].map((i) => ({ dash: JSON.stringify(u.series[i].dash || []), marker: u.series[i + 1].marker,
                                        colour: u.series[i + 1].points.stroke(u, i + 1) }));
    });
    for (const key of ['dash', 'marker', 'colour']) {
      assert.equal(new Set(methods.map((m) => m[key])).size, 4, `each method its own ${key}`);
    }
    // The log-log plot's grid: a light line at each power of ten, none between.
    const grids = await page.evaluate(() => {
      const u = window.derivPlots.convergence.u;
      return u.axes.map((a, i) => ({ stroke: a.grid.stroke(u, i), lines: a.grid.filter(u, a._splits, i).filter((v) => v != null),
                                      ticks: a._splits.length }));
    });
    for (const [i, grid] of grids.entries()) {
      assert.ok(grid.lines.length >= 6 && grid.lines.length < grid.ticks, `axis ${i}: ${grid.lines.length} lines of ${grid.ticks} ticks`);
      for (const v of grid.lines) assert.ok(Math.abs(Math.log10(v) - Math.round(Math.log10(v))) < 1e-9, `axis ${i}: a line at ${v}`);
      assert.ok(contrastOnWhite(hex(grid.stroke)) < 1.5, `axis ${i}: the grid's ${grid.stroke} is quiet`);
    }
  });

  await t.test('the minima\'s labels: inside the frame, apart, off the points, in the legend\'s notation', async () => {
    for (const width of [1280, 360]) {
      const narrow = width === 360 ? await h.openPage(browser, address, 360) : null;
      const p = narrow ? narrow.page : page;
      if (narrow) await sweep(p);
      await p.locator('#convergence').scrollIntoViewIfNeeded();
      const found = await p.evaluate(() => {
        const { u, labels } = window.derivPlots.convergence;
        const frame = u.over.getBoundingClientRect();
        const boxes = labels.filter((l) => !l.hidden).map((l) => {
          const r = l.getBoundingClientRect();
          return { text: l.textContent, left: r.left - frame.left, top: r.top - frame.top, right: r.right - frame.left, bottom: r.bottom - frame.top };
        });
        const points = [];
        for (let s = 2; s < u.series.length; s += 2) {
          u.data[0].forEach((h, j) => {
            if (u.data[s][j] != null) points.push([u.valToPos(h, 'x'), u.valToPos(u.data[s][j], 'y')]);
          });
        }
        // The rings' centres: each method's least error.
        const rings = window.derivPlots.convergence.minima.map(({ h, e }) => [u.valToPos(h, 'x'), u.valToPos(e, 'y')]);
        return { boxes, points, rings, frame: { width: frame.width, height: frame.height } };
      });
      assert.equal(found.boxes.length, 4, `${width} px: a label a method`);
      found.boxes.forEach((b, i) => {
        const what = `${width} px: ${b.text}`;
        assert.ok(b.left >= 0 && b.top >= 0 && b.right <= found.frame.width + 0.5 && b.bottom <= found.frame.height + 0.5,
                  `${what} lies inside the frame`);
        found.boxes.slice(i + 1).forEach((c) => {
          const apart = b.right <= c.left || c.right <= b.left || b.bottom <= c.top || c.bottom <= b.top;
          assert.ok(apart, `${what} and ${c.text} do not overlap`);
        });
        const under = found.points.filter(([x, y]) => x > b.left && x < b.right && y > b.top && y < b.bottom);
        assert.equal(under.length, 0, `${what} lies over no point`);
        // Nor over a ring: the box keeps clear of each ring's circle, radius 8 px and its
        // stroke.
        found.rings.forEach(([x, y], j) => {
          const dx = Math.max(b.left - x, 0, x - b.right);
          const dy = Math.max(b.top - y, 0, y - b.bottom);
          assert.ok(Math.hypot(dx, dy) > 9, `${what} lies clear of ring ${j}`);
        });
      });
      // One notation: the label's error is the legend's, to four digits, as e-05; the
      // end of the sweep's label keeps its words, which the worksheet's step 11 names, at
      // every width, and its number where room allows.
      const legend = await p.$$eval('#convergence .legend label', (ls) => ls.map((l) => l.textContent));
      found.boxes.forEach((b, i) => {
        const full = /(\d\.\d+e[-+]\d\d)/.exec(legend[i])[1];
        const [mantissa, exponent] = Number(full).toExponential(3).split('e');
        const four = `${mantissa}e${exponent[0] === '-' ? '-' : '+'}${exponent.replace(/^[-+]/, '').padStart(2, '0')}`;
        const atEnd = legend[i].includes('fine della scansione');
        if (atEnd) assert.ok(b.text.startsWith('fine della scansione'), `${width} px: the label ${b.text} says so`);
        if (!atEnd || b.text !== 'fine della scansione') {
          assert.ok(b.text.includes(four), `${width} px: the label ${b.text} gives ${four}`);
        }
      });
      if (narrow) {
        assert.deepEqual(narrow.notes.errors, []);
        await narrow.context.close();
      }
    }
    // A hidden method's label goes with it.
    const box = page.locator('#convergence .legend input[type="checkbox"]').nth(1);
    await box.uncheck();
    assert.equal(await page.locator('.minimum-label[data-method="1"]').isHidden(), true);
    await box.check();
    assert.equal(await page.locator('.minimum-label[data-method="1"]').isVisible(), true);
  });

  await t.test('at 360 px each console line is one line, its box scrolling sideways, its facts in words', async () => {
    const phone = await h.openPage(browser, address, 360);
    await h.ask(phone.page, '1000');
    await sweep(phone.page);
    for (const id of ['report', 'minima']) {
      const lines = await phone.page.$eval(`#${id}`, (pre) => {
        const node = pre.firstChild;
        const text = node.textContent;
        const boxes = [];
        let start = 0;
        for (const line of text.split('\n')) {
          if (line.length > 0) {
            const range = document.createRange();
            range.setStart(node, start);
            range.setEnd(node, start + line.length);
            const tops = new Set(Array.from(range.getClientRects(), (r) => Math.round(r.top)));
            boxes.push({ line, boxes: tops.size });
          }
          start += line.length + 1;
        }
        return { boxes, scrolls: pre.scrollWidth > pre.clientWidth, overflow: getComputedStyle(pre).overflowX, tabIndex: pre.tabIndex };
      });
      assert.ok(lines.boxes.length >= 1);
      for (const l of lines.boxes) assert.equal(l.boxes, 1, `${id}: ${JSON.stringify(l.line)} in one line box`);
      assert.equal(lines.scrolls, true, `${id} scrolls sideways`);
      assert.equal(lines.overflow, 'auto');
      assert.equal(lines.tabIndex, 0, `${id} is reached by the keyboard`);
    }
    // Each line's facts in words that wrap, all in sight, with the line's own digits.
    const inSight = (id) =>
      phone.page.$eval(`#${id}`, (e) => e.getBoundingClientRect().right <= innerWidth && e.scrollWidth <= e.clientWidth);
    const report = (await phone.page.textContent('#report')).trim().split(/ +/);
    assert.equal(await phone.page.textContent('#report-words'),
                 `errore massimo ${report[2]} a k = ${report[5]}, x = ${report[8]}`);
    assert.equal(await inSight('report-words'), true, 'the report in words is in sight');
    const minima = (await phone.page.textContent('#minima')).trimEnd().split('\n');
    const words = await phone.page.$$eval('#minima-words li', (items) => items.map((li) => li.textContent));
    assert.equal(words.length, minima.length / 2);
    words.forEach((said, i) => {
      const heading = minima[2 * i];
      const [error, , , n, , , step] = minima[2 * i + 1].trim().split(/ +/);
      const name = /(differenza .*):$/.exec(heading)[1];
      const label = heading.startsWith(' Fine della scansione') ? 'fine della scansione' : 'minimo';
      assert.equal(said, `${name}: ${label} ${error} a n = ${n}, h = ${step}`, heading);
    });
    assert.equal(await inSight('minima-words'), true, 'the minima in words are in sight');
    // The table's k column stays in sight with the table scrolled to its last column.
    await phone.page.click('#deriv-table summary');
    await phone.page.waitForSelector('#deriv-table tbody tr:nth-child(500)');
    const k = await phone.page.$eval('#deriv-table .table-box', (box) => {
      box.scrollLeft = box.scrollWidth;
      const cell = box.querySelector('tbody tr:nth-child(500) td').getBoundingClientRect();
      const frame = box.getBoundingClientRect();
      return { scrolled: box.scrollLeft > 0, left: cell.left - frame.left, right: frame.right - cell.right };
    });
    assert.equal(k.scrolled, true, 'the table scrolls sideways');
    assert.ok(k.left >= 0 && k.right >= 0, `k in the box: ${JSON.stringify(k)}`);
    assert.ok((await phone.page.evaluate(() => document.documentElement.scrollWidth)) <= 360);
    assert.deepEqual(phone.notes.errors, []);
    await phone.context.close();
  });

  await t.test('the worksheet is a page of the site, reached from the page and back, offline', async () => {
    const link = page.locator('a#worksheet');
    assert.equal(await link.getAttribute('href'), 'laboratorio.html');
    await Promise.all([page.waitForURL(/laboratorio\.html(#.*)?$/), link.click()]);
    assert.match(await page.textContent('h1'), /^Laboratorio: la derivata per differenze finite/);
    // The steps are there, each saying what to do on the page.
    const steps = await page.$$eval('main > ol > li', (items) => items.map((li) => li.textContent));
    assert.equal(steps.length, 12);
    steps.forEach((step, i) => assert.match(step, /Nella pagina|Solo nella console/, `step ${i + 1}`));
    // Every link leads to a file of the site's folder, or to a place of the worksheet.
    const hrefs = await page.$$eval('a', (as) => as.map((a) => [a.getAttribute('href'), a.href]));
    assert.ok(hrefs.length >= 2);
    for (const [href, url] of hrefs) {
      if (href.startsWith('#')) {
        assert.equal(await page.locator(href).count(), 1, href);
        continue;
      }
      assert.ok(url.startsWith('file:'), `${href} stays in the folder`);
      const file = fileURLToPath(url.split('#')[0]);
      assert.equal(path.dirname(file), h.site, `${href} lies in the site's folder`);
      assert.ok(fs.existsSync(file), `${href} is there`);
    }
    await Promise.all([page.waitForURL(/index\.html(#.*)?$/), page.click('nav a[href="index.html"]')]);
    await page.waitForSelector('body[data-ready="yes"]');
    assert.deepEqual(h.foreignRequests(notes, address), []);
    assert.deepEqual(notes.errors, []);
  });
  await t.test('the worksheet says of the page on a phone what the page does there', async () => {
    const phone = await h.openPage(browser, h.pageAddress(null), 360, { touch: true });
    await h.ask(phone.page, '1000');
    await phone.page.click('#sweep-start');
    await phone.page.waitForSelector('#convergenza-data:not([hidden])', { timeout: 120000 });
    const shown = await phone.page.evaluate(() => document.body.innerText.replace(/\s+/g, ' '));
    await phone.page.goto(h.pageAddress(null).replace(/index\.html$/, 'laboratorio.html'));
    const intro = await phone.page.$$eval('main > p', (ps) => ps.map((p) => p.textContent.replace(/\s+/g, ' ')));
    const steps = await phone.page.$$eval('main > ol > li', (items) => items.map((li) =>
      [...li.querySelectorAll('p')].map((p) => p.textContent.replace(/\s+/g, ' ')).filter((p) => p.startsWith('Nella pagina'))));
    // The steps the introduction says a phone does are those that say what to do on the page.
    const claim = intro.map((p) => /Nella pagina i passi ([0-9–, e]+) si fanno anche su un telefono/.exec(p)).find(Boolean);
    assert.ok(claim, 'the introduction says which steps a phone does');
    const listed = claim[1].split(/, | e /).flatMap((part) => {
      const [a, b = a] = part.split('–').map(Number);
      return Array.from({ length: b - a + 1 }, (_, i) => a + i);
    });
    const onPage = steps.flatMap((ps, i) => (ps.length > 0 ? [i + 1] : []));
    assert.deepEqual(listed, onPage, claim[0]);
    // What each step quotes of the page, the page shows on a phone ("…" ends a quote's
    // beginning).
    for (const [i, ps] of steps.entries()) {
      for (const quote of ps.join(' ').matchAll(/«([^»]+)»/g)) {
        const text = quote[1].replace(/ …$/, '');
        assert.ok(shown.includes(text), `step ${i + 1}: «${quote[1]}» is on the page`);
      }
    }
    assert.deepEqual(phone.notes.errors, []);
    await phone.context.close();
  });
  await t.test('the worksheet\'s answers are kept across a reload and saved as one file', async () => {
    const sheet = h.pageAddress(null).replace(/index\.html$/, 'laboratorio.html');
    // A browser that keeps them, and one that refuses its storage to the page.
    const refuse = () => Object.defineProperty(window, 'localStorage', {
      get() { throw new DOMException('refused', 'SecurityError'); },
    });
    for (const [what, init] of [['kept', null], ['refused', refuse]]) {
      const { page: p, context: c, notes: n } = await h.openPage(browser, h.pageAddress(null), 360, { init });
      await p.goto(sheet);
      const field = (q) => p.locator(`[data-question="${q}"]`);
      assert.equal(await p.locator('textarea[data-question]').count(), 11, `${what}: a field a question`);
      assert.equal(await p.getByText('Risposta: _').count(), 0, `${what}: no line of underscores`);
      await field('nome').fill('Ada Lovelace');
      await field(3).fill('2·d₉ − d₈ = −1.0799152\nperché x = pig');
      await field(12).fill('il mio');
      await p.reload();
      const state = await p.textContent('.answers-state');
      if (what === 'kept') {
        assert.match(state, /restano su questo dispositivo/);
        assert.equal(await field(3).inputValue(), '2·d₉ − d₈ = −1.0799152\nperché x = pig', 'kept across the reload');
        assert.equal(await field('nome').inputValue(), 'Ada Lovelace');
      } else {
        assert.match(state, /non lascia conservare le risposte/);
        assert.equal(await field(3).inputValue(), '', 'nothing kept, and said so');
        await field('nome').fill('Ada Lovelace');
        await field(3).fill('2·d₉ − d₈ = −1.0799152\nperché x = pig');
        await field(12).fill('il mio');
      }
      assert.equal(await p.locator('.answers-save').count(), 2, 'before the questions and after them');
      const file = await h.download(p, '.answers-save >> nth=1');
      assert.equal(file.name, 'risposte_laboratorio.txt');
      const text = Buffer.from(file.text, 'latin1').toString('utf8');
      assert.ok(text.startsWith('Laboratorio: la derivata per differenze finite (due ore): risposte\n\nNome: Ada Lovelace\n'), text);
      assert.ok(text.includes('\nDomanda 3\n2·d₉ − d₈ = −1.0799152\nperché x = pig\n\nDomanda 4\n(nessuna risposta)\n'), text);
      assert.ok(text.endsWith('\nDomanda 12\nil mio\n'), text);
      assert.deepEqual(n.errors, [], what);
      await c.close();
    }
  });
  await context.close();
});
