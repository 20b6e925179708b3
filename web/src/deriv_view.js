// deriv on the page: the typed line read as the console reads it, the report line, the
// plots of the derivative and of its error, the slider and the arrow keys.
/* global uPlot */
import { describePlot, keyboardReadout } from './access.js';
import { failureHelp, noValueText } from './help.js';
import {
  colours, curveSeries, drawn, fillLegend, plainLabels, plotSize, pointSeries, roundStep, tint,
} from './plots.js';
import { zoomable } from './zoom.js';

const piTicks = [0, Math.PI / 4, Math.PI / 2, (3 * Math.PI) / 4, Math.PI];
const piLabels = ['0', 'π/4', 'π/2', '3π/4', 'π'];
/// The abscissae of the smooth curves, beside the samples.
const curveSteps = 400;

/// An x axis of multiples of π/4, as the console's plots have; in a zoom too narrow for
/// three of them, of round decimal steps.
function piAxis() {
  const quarters = (min, max) => piTicks.filter((v) => v >= min - 1e-9 && v <= max + 1e-9);
  return {
    label: 'x',
    splits: (u, axis, min, max) => {
      const ticks = quarters(min, max);
      if (ticks.length >= 3) return ticks;
      const step = roundStep((max - min) / 5);
      const first = Math.ceil(min / step) * step;
      return Array.from({ length: Math.floor((max - first) / step + 1e-9) + 1 }, (_, i) => first + i * step);
    },
    values: (u, splits) =>
      splits.map((v) => {
        const quarter = piTicks.findIndex((t) => Math.abs(t - v) < 1e-12);
        return quarter >= 0 ? piLabels[quarter] : String(Number(v.toPrecision(6)));
      }),
    grid: { show: true },
  };
}

/// The abscissae of samples and curve together over [0, pig], in ascending order, with
/// for each the sample k it is (or -1).
function abscissae(x, n, pig) {
  const xs = [];
  const ks = [];
  let k = 0;
  for (let i = 0; i <= curveSteps; ++i) {
    const c = (pig * i) / curveSteps;
    while (k <= n && x[k] <= c) {
      xs.push(x[k]);
      ks.push(k);
      ++k;
    }
    if (xs.length === 0 || xs[xs.length - 1] < c) {
      xs.push(c);
      ks.push(-1);
    }
  }
  for (; k <= n; ++k) {
    xs.push(x[k]);
    ks.push(k);
  }
  return { xs, ks };
}

/// The regions of the deriv plots the lab looks at, each one button away: the samples
/// next to 0 (at least five of them), and the last quarter, where the rounding's band
/// widens.
const regionsOf = (pig, step) => [
  { text: 'vicino a 0', x: () => [0, Math.max(pig / 64, 4 * step())] },
  { text: '3π/4 … π', x: () => [(3 * Math.PI) / 4, pig] },
];

const plural = (n) => (n === 1 ? 'intervallo' : 'intervalli');

/// How each series looks, on the plot and in its legend entry.
const looks = {
  differences: { colour: colours.vermillion, marker: 'circle' },
  sine: { colour: colours.grey, dash: [6, 4] },
  cosine: { colour: colours.blue, dash: [] },
  estimate: { colour: colours.blue, dash: [6, 4] },
  rounding: { colour: colours.green, band: tint(colours.green, 0.22) },
  errors: { colour: colours.vermillion, marker: 'circle' },
  last: { colour: colours.violet, marker: 'circle', fill: '#ffffff' },
  mark: { colour: colours.black, ring: 5 },
};

/// The least and the largest of arrays of values, the nulls left out.
function extent(...arrays) {
  let min = Infinity;
  let max = -Infinity;
  for (const a of arrays) {
    for (const v of a) {
      if (v == null) continue;
      if (v < min) min = v;
      if (v > max) max = v;
    }
  }
  return [min, max];
}

/// The length of a paste beyond which the field keeps only what the reading takes.
const longPaste = 1024;

/**
 * deriv's part of the page over the binding study, in the elements of the document.
 * @param {ReturnType<typeof import('./binding.js').bind>} study
 * @param {(id: string) => HTMLElement} $ The element of an id.
 */
export function derivView(study, $) {
  const field = /** @type {HTMLInputElement} */ ($('count'));
  const slider = /** @type {HTMLInputElement} */ ($('slider'));
  const status = $('status');
  const help = $('help');
  const report = $('report');
  const derivLink = $('deriv-data');
  const table = /** @type {HTMLDetailsElement} */ ($('deriv-table'));
  const pig = study.end;
  const regions = regionsOf(pig, () => current.dx);
  /// The count whose deriv_data the table holds (0: none, or another's).
  let tableCount = 0;
  /// The tables shown, and the largest error's mark.
  const current = { n: 0, dx: 0, x: new Float32Array(0), dfnum: new Float32Array(0), err: new Float32Array(0) };
  let mark = null;
  let markShown = true;
  let top = 1;
  let derivativePlot = null;
  let errorPlot = null;

  /// The sample nearest to where the cursor points, told as k, x and the value; the
  /// keyboard moves the cursor too, from the readout line.
  function readout(figure, values, name) {
    const line = figure.querySelector('.readout');
    let plot = null;
    let zoom = null;
    let shown = null;
    const { told, recount } = keyboardReadout(line, name, () => current.n, (k) => {
      // A sample outside a zoom's view brings the view to it, as wide as it was.
      const [a, b] = zoom.current(plot).x;
      const x = current.x[k];
      if (x < a || x > b) zoom.showX(plot, [x - (b - a) / 2, x + (b - a) / 2]);
      plot.setCursor({ left: plot.valToPos(x, 'x'), top: plot.valToPos(values()[k], 'y') });
    });
    const tell = (k) => {
      shown = k;
      told(k);
    };
    return {
      init: (u) => {
        plot = u;
      },
      recount,
      /// The zoom whose view the keys move.
      zoomed: (z) => {
        zoom = z;
      },
      /// After a zoom from the keys, the cursor back on the sample told, which the zoom
      /// moved from under it.
      setScale: () => {
        if (shown === null || document.activeElement !== line) return;
        const k = shown;
        queueMicrotask(() => plot.setCursor({ left: plot.valToPos(current.x[k], 'x'), top: plot.valToPos(values()[k], 'y') }));
      },
      /// The abscissa of the sample told, if any.
      at: () => (shown === null ? undefined : current.x[shown]),
      setCursor: (u) => {
        if (u.cursor.left == null || u.cursor.left < 0 || !current.n) {
          line.textContent = '';
          tell(null);
          return;
        }
        const xv = u.posToVal(u.cursor.left, 'x');
        const k = Math.max(0, Math.min(current.n, Math.round(xv / current.dx)));
        line.textContent = `k = ${k}, x = ${study.real(current.x[k])}, ${name} = ${study.real(values()[k])}`;
        tell(k);
      },
    };
  }

  /// The derivative plot: sin x and cos x as curves, the forward differences as points.
  function makeDerivativePlot() {
    const figure = $('derivative');
    figure.hidden = false;
    const reading = readout(figure, () => current.dfnum, 'differenza in avanti');
    // Home: the whole interval, and the values with a tenth of their span about them.
    const zoom = zoomable(
      (u) => ({ x: [0, pig], y: uPlot.rangeNum(...extent(u.data[1], u.data[2], u.data[3]), 0.1, true) }),
      { x: {}, y: {} },
    );
    const u = new uPlot(
      {
        ...plotSize(figure),
        legend: { show: false },
        cursor: zoom.cursor,
        scales: zoom.scales,
        axes: [piAxis(), { label: 'derivata', grid: { show: true }, size: 56, values: plainLabels }],
        series: [
          {},
          pointSeries('differenza in avanti', looks.differences.colour, 5),
          curveSeries('sin x', looks.sine.colour, 1.5, looks.sine.dash),
          curveSeries('derivata esatta cos x', looks.cosine.colour, 2),
        ],
        hooks: { ...zoom.hooks, init: [reading.init], setCursor: [reading.setCursor], setScale: [reading.setScale] },
      },
      [[], [], [], []],
      figure.querySelector('.canvas'),
    );
    fillLegend(figure.querySelector('.legend'), () => u, [
      { text: 'sin x', series: [2], look: looks.sine },
      { text: 'derivata esatta cos x', series: [3], look: looks.cosine },
      { text: 'differenza in avanti', series: [1], look: looks.differences },
    ]);
    reading.zoomed(zoom);
    zoom.attach(u, figure, regions, reading.at);
    return { u, whole: zoom.whole, reading };
  }

  /// Draws the ring and the text of the largest error's mark.
  function drawMark(u) {
    const m = mark;
    if (!m || !markShown) return;
    const ctx = u.ctx;
    const cx = u.valToPos(m.x, 'x', true);
    const cy = u.valToPos(m.e, 'y', true);
    const r = 8 * devicePixelRatio;
    // Nothing of it where a zoom leaves it out.
    const { left: bl, top: bt, width: bw, height: bh } = u.bbox;
    if (cx < bl || cx > bl + bw || cy < bt || cy > bt + bh) return;
    ctx.save();
    ctx.setLineDash([]);
    ctx.strokeStyle = '#000';
    ctx.lineWidth = 1.5 * devicePixelRatio;
    ctx.beginPath();
    ctx.arc(cx, cy, r, 0, 2 * Math.PI);
    ctx.stroke();
    ctx.fillStyle = '#000';
    ctx.font = `${12 * devicePixelRatio}px sans-serif`;
    // The whole text where it fits (the legend below has it all), else its k and x.
    const text = ctx.measureText(m.text).width <= u.bbox.width ? m.text : m.short;
    const width = ctx.measureText(text).width;
    const left = u.bbox.left;
    const right = u.bbox.left + u.bbox.width;
    ctx.textAlign = 'left';
    ctx.textBaseline = 'alphabetic';
    ctx.fillText(text, Math.max(left, Math.min(cx - width / 2, right - width)), cy - r - 4);
    ctx.restore();
  }

  /// The error plot: the band of the rounding about the truncation estimate, the errors
  /// as points, the last (extrapolated) sample apart, the estimate as a curve over them
  /// all, and the largest error marked.
  function makeErrorPlot() {
    const figure = $('error');
    figure.hidden = false;
    const reading = readout(figure, () => current.err, 'errore');
    const zoom = zoomable(() => ({ x: [0, pig], y: [0, top] }), { x: {}, y: {} });
    const u = new uPlot(
      {
        ...plotSize(figure),
        legend: { show: false },
        cursor: zoom.cursor,
        scales: zoom.scales,
        axes: [piAxis(), { label: 'errore assoluto', grid: { show: true }, size: 72, values: plainLabels }],
        series: [
          {},
          curveSeries('arrotondamento, sopra', looks.rounding.colour, 1),
          curveSeries('arrotondamento, sotto', looks.rounding.colour, 1),
          pointSeries('errore |differenza in avanti − cos x|', looks.errors.colour, 5),
          pointSeries('ultimo campione: derivata estrapolata', looks.last.colour, 9, { fill: looks.last.fill }),
          curveSeries('stima di troncamento (h/2)|sin x|', looks.estimate.colour, 2, looks.estimate.dash),
        ],
        bands: [{ series: [1, 2], fill: looks.rounding.band }],
        hooks: {
          ...zoom.hooks,
          draw: [drawMark],
          init: [reading.init],
          setCursor: [reading.setCursor],
          setScale: [reading.setScale],
        },
      },
      [[], [], [], [], [], []],
      figure.querySelector('.canvas'),
    );
    const markText = document.createElement('span');
    markText.className = 'mark';
    fillLegend(figure.querySelector('.legend'), () => u, [
      { text: 'stima di troncamento (h/2)|sin x|', series: [5], look: looks.estimate },
      {
        text: 'arrotondamento: la stima ± (2u|sin x| + ulp(x)|cos x|)/h, con u = 2⁻²⁴',
        series: [1, 2],
        look: looks.rounding,
      },
      { text: 'errore |differenza in avanti − cos x|', series: [3], look: looks.errors },
      { text: 'ultimo campione: derivata estrapolata', series: [4], look: looks.last },
      {
        text: [markText],
        toggle: (shown) => {
          markShown = shown;
          u.redraw(false);
        },
        look: looks.mark,
      },
    ]);
    reading.zoomed(zoom);
    zoom.attach(u, figure, regions, reading.at);
    return { u, whole: zoom.whole, reading };
  }

  /// Computes the tables at n intervals and shows all of it: the report line, both
  /// plots, and the file to download.
  function show(n) {
    const line = study.tables(n);
    if (line === null) return;
    report.textContent = line;
    const t = study.lastTables();
    const { x, differences: dfnum, errors: err, kmax } = t;
    const step = study.real(t.step);
    Object.assign(current, { n, dx: t.step, x, dfnum, err });
    slider.value = String(n);
    $('slider-value').textContent = String(n);
    derivLink.hidden = false;
    table.hidden = false;
    tableCount = 0;
    if (table.open) fillTable();
    $('report-words').textContent = `errore massimo ${study.real(err[kmax])} a k = ${kmax}, x = ${study.real(x[kmax])}`;
    // Without uPlot (the page says so) all but the plots.
    if (typeof uPlot !== 'function') return;
    const { xs, ks } = abscissae(x, n, pig);
    const differences = ks.map((k) => (k >= 0 ? dfnum[k] : null));
    const errors = ks.map((k) => (k >= 0 && k < n ? err[k] : null));
    const last = ks.map((k) => (k === n ? err[k] : null));
    const truncation = xs.map((v) => t.truncation * Math.abs(Math.sin(v)));
    // The band of the rounding about the estimate, at each sample but the last.
    const estimateAt = (k) => t.truncation * Math.abs(Math.sin(x[k]));
    const above = ks.map((k) => (k >= 0 && k < n ? estimateAt(k) + t.rounding[k] : null));
    const below = ks.map((k) => (k >= 0 && k < n ? estimateAt(k) - t.rounding[k] : null));
    mark = {
      x: x[kmax],
      e: err[kmax],
      text: `errore massimo ${study.real(err[kmax])} (k = ${kmax}, x = ${study.real(x[kmax])})`,
      short: `k = ${kmax}, x = ${study.real(x[kmax])}`,
    };
    top = err[kmax] > 0 ? err[kmax] * 1.25 : 1;
    // The points shrink as they grow many, so that the curves stay visible among them.
    const dot = n <= 50 ? 6 : n <= 200 ? 4 : 2.5;
    if (!derivativePlot) derivativePlot = drawn.derivative = makeDerivativePlot();
    if (!errorPlot) errorPlot = drawn.error = makeErrorPlot();
    derivativePlot.u.series[1].points.size = dot;
    errorPlot.u.series[3].points.size = dot;
    // Each new count is shown whole: a zoom of another count's errors would show nothing.
    derivativePlot.u.batch(() => {
      derivativePlot.u.setData([xs, differences, xs.map(Math.sin), xs.map(Math.cos)]);
      derivativePlot.whole(derivativePlot.u);
    });
    errorPlot.u.batch(() => {
      errorPlot.u.setData([xs, above, below, errors, last, truncation]);
      errorPlot.whole(errorPlot.u);
    });
    // The readouts anew for the new count, which new data alone does not tell them: the
    // sample under the cursor, and the last sample of their sliders.
    for (const plot of [derivativePlot, errorPlot]) plot.reading.setCursor(plot.u);
    $('derivative').querySelector('.title').textContent = `Derivata di sin x: ${n} ${plural(n)}, passo h = ${step}`;
    $('error').querySelector('.title').textContent =
      `Errore della differenza in avanti: ${n} ${plural(n)}, passo h = ${step}`;
    $('error').querySelector('.mark').textContent = mark.text;
    describePlot(derivativePlot.u, `Grafico: ${$('derivative').querySelector('.title').textContent}. ` +
      `I punti: la differenza in avanti nei ${n + 1} campioni; le curve: sin x e la derivata esatta cos x.`);
    describePlot(errorPlot.u, `Grafico: ${$('error').querySelector('.title').textContent}. ` +
      `I punti: l'errore nei ${n + 1} campioni, l'ultimo con la derivata estrapolata; ` +
      `la curva: la stima di troncamento (h/2)|sin x|, nella fascia del suo arrotondamento; ${mark.text}.`);
  }

  /// Fills the table with deriv_data of the tables shown, its fields as the file has
  /// them, one row a line.
  function fillTable() {
    if (tableCount === current.n) return;
    tableCount = current.n;
    const rows = study.derivData().trimEnd().split('\n').map((line) => {
      const row = document.createElement('tr');
      for (const field of line.trim().split(/ +/)) {
        const cell = document.createElement('td');
        cell.textContent = field;
        row.append(cell);
      }
      return row;
    });
    table.querySelector('tbody').replaceChildren(...rows);
  }

  /// Says what became of a line: the status line, and the help in Italian under it.
  function tell(text, helpText = '') {
    status.textContent = text;
    help.textContent = helpText;
  }

  /// Reads the typed line as the console reads an answer to its question.
  function ask(line) {
    const r = study.read(line);
    const accepted = r.kind === 'value' && r.value >= study.countMin && r.value <= study.countMax;
    if (accepted) {
      tell('');
      status.dataset.outcome = 'value';
      show(r.value);
      return;
    }
    status.dataset.outcome = r.kind === 'value' ? 'refused' : r.kind;
    if (r.kind === 'failure') {
      // The console's own line, and under it what it means.
      tell(r.message, failureHelp(r, study.countMin, study.countMax));
    } else {
      tell(noValueText(r.kind, r.value, study.countMin, study.countMax));
    }
  }

  /// Shows the count n, written in the field as if typed there.
  function setCount(n) {
    field.value = String(n);
    tell('');
    show(n);
  }

  /// The counts of the arrow keys: one step, within the counts the question accepts.
  function move(by) {
    setCount(Math.max(study.countMin, Math.min(study.countMax, (current.n || Number(slider.value)) + by)));
  }

  /// Fits the plots to their boxes anew.
  function resize() {
    if (derivativePlot) derivativePlot.u.setSize(plotSize($('derivative')));
    if (errorPlot) errorPlot.u.setSize(plotSize($('error')));
  }

  // The field, its arrow keys and the slider, which takes the core's bounds.
  slider.min = String(study.countMin);
  slider.max = String(study.countMax);
  $('slider-value').textContent = slider.value;
  $('ask').addEventListener('submit', (event) => {
    event.preventDefault();
    ask(field.value);
  });
  // A long paste keeps only as much as the reading takes, all that the answer depends
  // on: the rest would only keep the browser busy for seconds, laying out megabytes.
  field.addEventListener('paste', (event) => {
    const pasted = event.clipboardData ? event.clipboardData.getData('text/plain') : '';
    if (pasted.length <= longPaste) return;
    event.preventDefault();
    // A field of one line holds no line end.
    const text = pasted.replace(/[\r\n]/g, '');
    const from = field.selectionStart;
    const to = field.selectionEnd;
    study.read(field.value.slice(0, from) + text + field.value.slice(to));
    const keep = Math.max(0, Math.min(text.length, study.taken() - from));
    field.setRangeText(text.slice(0, keep), from, to, 'end');
    if (keep < text.length) {
      tell(`Incollati solo i primi ${keep} caratteri di ${text.length}: quelli che seguono non cambiano la lettura della riga.`);
    }
  });
  field.addEventListener('keydown', (event) => {
    if (event.key === 'ArrowUp' || event.key === 'ArrowDown') {
      event.preventDefault();
      move(event.key === 'ArrowUp' ? 1 : -1);
    }
  });
  table.addEventListener('toggle', () => {
    if (table.open) fillTable();
  });
  slider.addEventListener('input', () => {
    field.value = slider.value;
    tell('');
    show(Number(slider.value));
  });
  return {
    resize,
    /// The count shown, 0 before any.
    count: () => current.n,
    /// Shows the count n, if the question accepts it; a link's count, as if typed.
    set(n) {
      if (n >= study.countMin && n <= study.countMax) setCount(n);
    },
  };
}
