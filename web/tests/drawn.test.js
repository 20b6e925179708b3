// What the plots draw, in a real browser, against the files the page offers (which the
// other tests hold to the native programs and the exact formulas): each series of the
// deriv plots has a point at every sample of its own and nowhere else, with the file's
// values, and its points are on the canvas where those values lie; the error plot's last
// sample is only its ring's; the estimate is (h/2)|sin x|; the convergence plot's models
// are the file's truncation and rounding terms together, its points the file's errors.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

/// Notes every plot the page makes, and gives the test its probes of them (window.probe):
/// uPlot, as the page's script finds it, makes them through a proxy. An init script, so
/// that the probes run under the page's policy, which allows no code made of text.
function notePlots(context) {
  return context.addInitScript(() => {
    const plots = [];
    let real;
    Object.defineProperty(window, 'uPlot', {
      configurable: true,
      get: () => real,
      set: (value) => {
        real = new Proxy(value, {
          construct(target, args) {
            const plot = Reflect.construct(target, args);
            plots.push(plot);
            return plot;
          },
        });
      },
    });
    /// The last plot made in the figure of the id, and the index of its series of label.
    const plotOf = (id) => plots.filter((p) => p.root.closest('figure').id === id).pop();
    const seriesOf = (plot, label) => plot.series.findIndex((s) => s.label === label);
    /// Whether the canvas has the colour of the series' points near where each point
    /// [x, y] lies: their fill within two pixels, or for a ring (points filled white),
    /// their outline within five.
    const inked = (plot, label, points) => {
      const probe = document.createElement('canvas').getContext('2d');
      // uPlot keeps a series' colours, once set up, under names of its own.
      const s = seriesOf(plot, label);
      const colourOf = (c) => (typeof c === 'function' ? c(plot, s) : c);
      const fill = colourOf(plot.series[s].points._fill);
      const ring = fill === '#ffffff';
      probe.fillStyle = ring ? colourOf(plot.series[s].points._stroke) : fill;
      probe.fillRect(0, 0, 1, 1);
      const colour = probe.getImageData(0, 0, 1, 1).data;
      const r = ring ? 5 : 2;
      return points.map(([x, y]) => {
        const cx = Math.round(plot.valToPos(x, 'x', true));
        const cy = Math.round(plot.valToPos(y, 'y', true));
        const d = plot.ctx.getImageData(cx - r, cy - r, 2 * r + 1, 2 * r + 1).data;
        for (let i = 0; i < d.length; i += 4) {
          // Near enough the colour for the edges that the canvas smooths.
          if ([0, 1, 2].every((c) => Math.abs(d[i + c] - colour[c]) <= 40) && d[i + 3] > 150) return true;
        }
        return false;
      });
    };
    const curves = {
      sin: () => Math.sin,
      cos: () => Math.cos,
      estimate: (half) => (x) => half * Math.abs(Math.sin(x)),
    };
    window.probe = {
      /// The points a series draws: its abscissae and values where it has one; null
      /// where the plot has no such series.
      points(id, label) {
        const plot = plotOf(id);
        const s = seriesOf(plot, label);
        if (s < 0) return null;
        const points = [];
        plot.data[0].forEach((x, j) => {
          if (plot.data[s][j] != null) points.push([x, plot.data[s][j]]);
        });
        return points;
      },
      /// A series' values as given, and the abscissae.
      values: (id, label) => Array.from(plotOf(id).data[label === null ? 0 : seriesOf(plotOf(id), label)]),
      /// How many abscissae a curve's value is not the function's there.
      curveOff(id, label, kind, parameter) {
        const plot = plotOf(id);
        const f = curves[kind](parameter);
        const s = seriesOf(plot, label);
        return s < 0 ? -1 : plot.data[0].filter((x, j) => plot.data[s][j] !== f(x)).length;
      },
      inked: (id, label, points) => inked(plotOf(id), label, points),
      /// Whether a series' points are drawn at the points given while another series
      /// is hidden.
      async inkedWithout(id, label, hidden, points) {
        const plot = plotOf(id);
        const s = seriesOf(plot, hidden);
        // uPlot draws anew in a microtask after the change, which a frame follows.
        const drawn = () => new Promise(requestAnimationFrame);
        plot.setSeries(s, { show: false });
        await drawn();
        const seen = inked(plot, label, points);
        plot.setSeries(s, { show: true });
        await drawn();
        return seen;
      },
    };
  });
}

/// The fields of the file's lines, each line's fields as texts.
const rowsOf = (file) => file.trimEnd().split('\n').map((line) => line.trim().split(/ +/));

/// A float of the file, exactly: its shortest digits read back in single precision.
const single = (text) => Math.fround(parseFloat(text));

/// Asks the page's probe.
const probe = (page, what, ...args) => page.evaluate(({ what, args }) => window.probe[what](...args), { what, args });

test('the plots draw the files’ values', async (t) => {
  const browser = await h.launch();
  t.after(() => browser.close());
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1000, height: 800 } });
  await notePlots(context);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(h.pageAddress(null));
  await page.waitForSelector('body[data-ready="yes"]');

  for (const n of [1, 10, 592, 1000]) {
    await t.test(`the deriv plots at ${n} intervals`, async () => {
      await h.ask(page, String(n));
      const rows = rowsOf((await h.download(page, '#deriv-data')).text);
      const sample = (k, c) => [single(rows[k][1]), single(rows[k][c])];
      const all = (c, ks) => ks.map((k) => sample(k, c));
      const ks = rows.map((_, k) => k);
      // Each series with a point a sample: its label, its figure, the column of its
      // values, the samples it has.
      const series = [
        ['derivative', 'differenza in avanti', 4, ks],
        ['error', 'errore |differenza in avanti − cos x|', 5, ks.slice(0, n)],
        ['error', 'ultimo campione: derivata estrapolata', 5, [n]],
      ];
      for (const [id, label, column, samples] of series) {
        const drawn = await probe(page, 'points', id, label);
        assert.ok(drawn, `${id}: a series "${label}"`);
        assert.deepEqual(drawn, all(column, samples), `${id}: "${label}" has the file's values, at its samples alone`);
      }
      // The curves: sin x and cos x, and the estimate (h/2)|sin x| with the file's h
      // (the abscissa of the first sample after 0), computed in the page's own browser.
      const curves = [
        ['derivative', 'sin x', 'sin'],
        ['derivative', 'derivata esatta cos x', 'cos'],
        ['error', 'stima di troncamento (h/2)|sin x|', 'estimate'],
      ];
      for (const [id, label, kind] of curves) {
        assert.equal(await probe(page, 'curveOff', id, label, kind, single(rows[1][1]) / 2), 0, `${id}: "${label}" at every abscissa`);
      }
      if (n !== 10) return;
      // Where the points are drawn: each on the canvas where its values lie.
      for (const [id, label, column, samples] of series) {
        const seen = await probe(page, 'inked', id, label, all(column, samples));
        assert.deepEqual(seen, samples.map(() => true), `${id}: "${label}" is drawn at its values`);
      }
      // The error series has nothing under the last sample's ring: with the ring
      // hidden, nothing of the errors' colour is there.
      const under = await probe(page, 'inkedWithout', 'error', 'errore |differenza in avanti − cos x|',
                                'ultimo campione: derivata estrapolata', all(5, [n]));
      assert.deepEqual(under, [false], 'no error point under the ring');
    });
  }

  await t.test('the convergence plot', async () => {
    await page.click('#sweep-start');
    await page.waitForSelector('#convergenza-data:not([hidden])', { timeout: 120000 });
    const rows = rowsOf((await h.download(page, '#convergenza-data')).text);
    // Each method: the column of its error, the precision of its numbers.
    const methods = [
      ['differenza in avanti, precisione singola', 8, single],
      ['differenza centrale, precisione singola', 12, single],
      ['differenza in avanti, precisione doppia', 16, parseFloat],
      ['differenza centrale, precisione doppia', 20, parseFloat],
    ];
    // The plot's abscissae ascend: the counts descend.
    const down = [...rows].reverse();
    assert.deepEqual(await probe(page, 'values', 'convergence', null), down.map((r) => single(r[1])), 'the steps h');
    for (const [name, column, read] of methods) {
      const errors = down.map((r) => (r[column - 1] === 'nan' ? null : read(r[column - 1])));
      assert.deepEqual(await probe(page, 'values', 'convergence', name), errors, `${name}: the errors`);
      const model = down.map((r) => read(r[column + 1]) + read(r[column + 2]));
      assert.deepEqual(await probe(page, 'values', 'convergence', `modello: ${name}`), model, `${name}: the model, truncation and rounding`);
    }
    assert.deepEqual(errors, []);
  });
});
