// convergenza on the page: the sweep's buttons and progress, and the log-log plot of its
// four methods with their models, each method's least error marked and labelled, and the
// legend that shows or hides each.
/* global uPlot */
import workerSource from 'deriv:worker-source';
import { describePlot, keyboardReadout } from './access.js';
import { offer } from './downloads.js';
import { tellMissing } from './missing.js';
import {
  colours, curveSeries, decadesShown, drawn, fillLegend, forText, fourDigits, logLabel, logSplits, plotSize,
  pointSeries, powerLabels, powersOnly,
} from './plots.js';
import { startSweep, workerPool } from './sweep.js';
import { fillWords, minimaWords } from './words.js';
import { zoomable } from './zoom.js';

/// How the methods look, in the order of the file's columns: each its colour, its mark
/// and its model's dash, so that none is told by its colour alone.
const looks = [
  { colour: colours.vermillion, marker: 'circle', dash: [] },
  { colour: colours.blue, marker: 'square', dash: [6, 3] },
  { colour: colours.green, marker: 'triangle', dash: [2, 3] },
  { colour: colours.purple, marker: 'diamond', dash: [9, 3, 2, 3] },
];

/// Every tick's value, for the labels to choose from (uPlot's own choice would thin them
/// again).
const all = (u, splits) => splits;

/// The grid and the ticks of the log axes.
const quietGrid = { show: true, stroke: '#e4e4e4', width: 1, filter: powersOnly };
const quietTicks = { show: true, filter: powersOnly };

/// The labels of an axis's powers of ten: of every decade where they lie room apart
/// (room CSS pixels), else of every second, third or fifth. In a zoom that shows fewer
/// than two, of its ticks, each at least room from the one labelled before it.
function spacedPowerLabels(room) {
  return (u, splits, axis) => {
    const scale = u.axes[axis].scale;
    if (!decadesShown(splits)) {
      let last = -Infinity;
      return splits.map((v) => {
        const at = u.valToPos(v, scale);
        if (Math.abs(at - last) < room) return '';
        last = at;
        return logLabel(v);
      });
    }
    const decade = Math.abs(u.valToPos(1, scale) - u.valToPos(10, scale));
    const every = [1, 2, 3, 5, 10].find((n) => n * decade >= room) || 10;
    return powerLabels(u, splits).map((text, i) => (Math.round(Math.log10(splits[i])) % every === 0 ? text : ''));
  };
}

/// The index of the value of ascending that lies nearest v on a log scale.
function nearestOnLog(ascending, v) {
  let lo = 0;
  let hi = ascending.length - 1;
  while (hi - lo > 1) {
    const mid = (lo + hi) >> 1;
    if (ascending[mid] <= v) lo = mid;
    else hi = mid;
  }
  return Math.abs(Math.log(v / ascending[lo])) <= Math.abs(Math.log(ascending[hi] / v)) ? lo : hi;
}

/// The decades of the steps, each a region one button away: where the lab reads a slope.
function decades(steps) {
  const first = Math.floor(Math.log10(steps[0]));
  const last = Math.ceil(Math.log10(steps[steps.length - 1]));
  return Array.from({ length: last - first }, (_, i) => ({
    text: `1e${first + i} … 1e${first + i + 1}`,
    x: () => [10 ** (first + i), 10 ** (first + i + 1)],
  }));
}

/// The radius of a least error's ring, in CSS pixels.
const ringRadius = 8;

/**
 * Where the labels of the least errors go: for each, in turn, the first of its texts (the
 * longest first) and of the places about its mark whose box lies inside the frame, off
 * the points shown, off the rings and off the labels placed before it; where none is
 * free, the place over the fewest points. Boxes and points are in CSS pixels of the
 * frame.
 * @param {{ x: number, y: number, sizes: { width: number, height: number }[] }[]} marks
 * @param {{ x: number, y: number }[]} points
 * @param {{ width: number, height: number }} frame
 * @returns {{ text: number, left: number, top: number }[]}
 */
export function placeLabels(marks, points, frame) {
  const placed = [];
  const gap = 2;
  const overlaps = (a, b) =>
    a.left < b.left + b.width + gap && b.left < a.left + a.width + gap &&
    a.top < b.top + b.height + gap && b.top < a.top + a.height + gap;
  // The points inside the frame by cells of the frame, so that a box counts only those of
  // the cells it covers: a zoom's each frame places the labels anew.
  const cell = 24;
  const cells = new Map();
  for (const p of points) {
    if (p.x < -4 || p.y < -4 || p.x > frame.width + 4 || p.y > frame.height + 4) continue;
    const key = Math.floor(p.x / cell) * 4096 + Math.floor(p.y / cell);
    if (!cells.has(key)) cells.set(key, []);
    cells.get(key).push(p);
  }
  const pointsIn = (box) => {
    const [left, top, right, bottom] = [box.left - 2, box.top - 2, box.left + box.width + 2, box.top + box.height + 2];
    let n = 0;
    for (let gx = Math.floor(left / cell); gx <= Math.floor(right / cell); ++gx) {
      for (let gy = Math.floor(top / cell); gy <= Math.floor(bottom / cell); ++gy) {
        for (const p of cells.get(gx * 4096 + gy) || []) {
          if (p.x >= left && p.x <= right && p.y >= top && p.y <= bottom) ++n;
        }
      }
    }
    return n;
  };
  const rings = marks.map((m) => ({
    left: m.x - ringRadius, top: m.y - ringRadius, width: 2 * ringRadius, height: 2 * ringRadius,
  }));
  return marks.map((m) => {
    let best = null;
    m.sizes.forEach((size, text) => {
      for (const distance of [4, 10, 18, 28, 40, 56, 76, 100]) {
        // A free place for a fuller text, or nearer, is found already.
        if (best && best.cost < 1e6) break;
        for (let step = 0; step < 16; ++step) {
          const angle = (step * Math.PI) / 8;
          // The box's side nearest the mark at the distance from the ring, in that direction.
          const cx = m.x + Math.cos(angle) * (ringRadius + distance + size.width / 2);
          const cy = m.y - Math.sin(angle) * (ringRadius + distance + size.height / 2);
          const box = { left: cx - size.width / 2, top: cy - size.height / 2, ...size };
          if (box.left < 0 || box.top < 0 || box.left + box.width > frame.width || box.top + box.height > frame.height)
            continue;
          if (placed.some((p) => overlaps(p, box)) || rings.some((r) => overlaps(r, box))) continue;
          // Off the points above all, then the fullest text, then nearest its mark.
          const cost = pointsIn(box) * 1e6 + text * 1e3 + distance;
          if (!best || cost < best.cost) best = { cost, text, box };
        }
      }
    });
    if (!best) {
      // No room anywhere: the shortest text at the frame's corner below the mark.
      const size = m.sizes[m.sizes.length - 1];
      best = { text: m.sizes.length - 1, box: { left: 0, top: Math.max(0, frame.height - size.height), ...size } };
    }
    placed.push(best.box);
    return { text: best.text, left: best.box.left, top: best.box.top };
  });
}

/**
 * The convergence plot in its figure, drawn anew for each sweep.
 * @param {HTMLElement} figure
 */
function convergencePlot(figure) {
  let plot = null;
  let zoom = null;
  /// The fields of convergenza_data's lines in the plot's order (h ascending), and the
  /// methods' names: what the readout tells.
  let rows = [];
  let names = [];
  /// The count the readout tells, as its index in rows, or null.
  let shown = null;
  const line = figure.querySelector('.readout');
  /// The cursor on the count of index i, the view brought to it if a zoom leaves it out.
  const point = (i) => {
    const h = plot.data[0][i];
    const [a, b] = zoom.current(plot).x;
    if (h < a || h > b) zoom.showX(plot, [h / Math.sqrt(b / a), h * Math.sqrt(b / a)]);
    plot.setCursor({ left: plot.valToPos(h, 'x'), top: plot.over.clientHeight / 2 });
  };
  const { told, recount } = keyboardReadout(line, 'gli errori massimi', () => Math.max(0, rows.length - 1), point, 'conteggio');
  /// The readout of the count nearest the cursor: n, h and each shown method's error,
  /// with the file's digits.
  const readCursor = (u) => {
    if (u.cursor.left == null || u.cursor.left < 0 || rows.length === 0) {
      line.textContent = '';
      shown = null;
      told(null);
      return;
    }
    const i = nearestOnLog(u.data[0], u.posToVal(u.cursor.left, 'x'));
    line.textContent = reading(rows[i], (m) => u.series[2 + 2 * m].show);
    shown = i;
    told(i);
  };
  /// What the readout tells of a line of the file: n, h and the error of each method shown.
  const reading = (f, showing) =>
    `n = ${f[0]}, h = ${f[1]}${names.map((name, m) => (showing(m) ? `; ${name}: ${f[7 + 4 * m]}` : '')).join('')}`;
  /// The readout's height kept at its longest reading's, so that the buttons under it stay
  /// where they are as the mouse comes onto the plot and leaves it. A finger's reading
  /// stays until the next tap: there the line takes its room at the first, and the
  /// buttons stay high on a phone until then.
  const reserve = () => {
    line.style.minHeight = '';
    if (globalThis.matchMedia('(pointer: coarse)').matches) return;
    const longest = rows.map((f) => reading(f, () => true)).reduce((a, b) => (b.length > a.length ? b : a), '');
    const text = line.textContent;
    line.textContent = longest;
    line.style.minHeight = `${line.offsetHeight}px`;
    line.textContent = text;
  };
  /// After a zoom from the keys, the cursor back on the count told.
  const rePoint = () => {
    if (shown === null || document.activeElement !== line) return;
    const i = shown;
    queueMicrotask(() => plot.setCursor({ left: plot.valToPos(plot.data[0][i], 'x'), top: plot.over.clientHeight / 2 }));
  };

  /**
   * Draws what a sweep found.
   * @param {import('./binding.js').SweepResult} result
   */
  function draw(result) {
    const { methods } = result;
    // The step falls as the count grows: reversed, the abscissae ascend.
    const reversed = (values) => Array.from(values).reverse();
    const data = [reversed(result.steps)];
    for (const m of methods) {
      const rounding = reversed(m.rounding);
      data.push(reversed(m.truncation).map((t, i) => t + rounding[i]));
      data.push(reversed(m.errors).map((e) => (Number.isNaN(e) ? null : e)));
    }
    // The legend, text of the page, keeps every digit of the file; the label on the
    // plot four, which are all a reader takes from a picture, in the file's notation.
    // The mark stands at the method's own step, the double one for the double methods.
    const minima = methods.map(({ least }) => ({
      h: least.step,
      e: least.error,
      label: `${least.label} ${least.errorText} (n = ${least.count})`,
      // Where room is short the label shortens; the end of the sweep keeps its words,
      // which the worksheet names, and gives up its number first.
      texts: least.atEnd ? [
        `${least.label} ${fourDigits(least.errorText)} (n = ${least.count})`,
        `${least.label} ${fourDigits(least.errorText)}`,
        least.label,
      ] : [
        `${least.label} ${fourDigits(least.errorText)} (n = ${least.count})`,
        `${fourDigits(least.errorText)} (n = ${least.count})`,
        fourDigits(least.errorText),
      ],
    }));
    rows = result.file.trimEnd().split('\n').reverse().map((l) => l.trim().split(/ +/));
    names = methods.map((m) => m.name);
    shown = null;
    figure.hidden = false;
    if (plot) plot.destroy();
    const series = [{}];
    methods.forEach((m, i) => {
      series.push(curveSeries(`modello: ${m.name}`, looks[i].colour, 1.5, looks[i].dash));
      series.push(pointSeries(m.name, looks[i].colour, 5, { shape: looks[i].marker }));
    });
    // The labels are text of the page over the plot, placed at each drawing.
    const labels = minima.map((m, i) => {
      const label = document.createElement('span');
      label.className = 'minimum-label';
      label.dataset.method = String(i);
      label.style.color = forText(looks[i].colour);
      return label;
    });
    // A least error is marked where its method is shown and the view holds its mark: a
    // mark outside a zoom's view has no ring there, and no label to pile at the frame's
    // edge.
    const marked = (u, i, frame) => {
      if (!u.series[2 + 2 * i].show) return false;
      const x = u.valToPos(minima[i].h, 'x');
      const y = u.valToPos(minima[i].e, 'y');
      return x >= 0 && x <= frame.width && y >= 0 && y <= frame.height;
    };
    // The frame's size in CSS pixels, read anew only when the plot's box changes: a read
    // after the labels moved lays the page out again, some 3 ms of a phone's zoom step.
    let frame = null;
    let frameOf = null;
    /// Each shown label's box in CSS pixels of the frame.
    const boxes = [];
    const frameSize = (u) => {
      if (!frameOf || frameOf.width !== u.bbox.width || frameOf.height !== u.bbox.height) {
        frameOf = { width: u.bbox.width, height: u.bbox.height };
        frame = { width: u.over.clientWidth, height: u.over.clientHeight };
      }
      return frame;
    };
    /// The first index of the ascending steps whose place on x is past(x), or their count.
    const firstPast = (u, past) => {
      let [lo, hi] = [0, u.data[0].length];
      while (lo < hi) {
        const mid = (lo + hi) >> 1;
        if (!past(u.valToPos(u.data[0][mid], 'x'))) lo = mid + 1;
        else hi = mid;
      }
      return lo;
    };
    const placeMinima = (u) => {
      const frame = frameSize(u);
      const shown = minima.map((m, i) => marked(u, i, frame));
      const marks = [];
      const at = [];
      minima.forEach((m, i) => {
        labels[i].hidden = !shown[i];
        if (!shown[i]) return;
        at.push(i);
        // Each text's box, measured once: a measure lays the page out again.
        m.sizes ||= m.texts.map((text) => {
          labels[i].textContent = text;
          return { width: labels[i].offsetWidth, height: labels[i].offsetHeight };
        });
        marks.push({ x: u.valToPos(m.h, 'x'), y: u.valToPos(m.e, 'y'), sizes: m.sizes });
      });
      // The points of the steps the view's margin holds alone: the labels' placement
      // passes over the others.
      const points = [];
      const [j0, j1] = [firstPast(u, (x) => x >= -4), firstPast(u, (x) => x > frame.width + 4)];
      for (let s = 2; s < u.series.length; s += 2) {
        if (!u.series[s].show) continue;
        for (let j = j0; j < j1; ++j) {
          const e = u.data[s][j];
          if (e != null) points.push({ x: u.valToPos(u.data[0][j], 'x'), y: u.valToPos(e, 'y') });
        }
      }
      placeLabels(marks, points, frame).forEach((p, j) => {
        const label = labels[at[j]];
        // The same text kept, not written again: a new text lays the label out anew.
        const text = minima[at[j]].texts[p.text];
        if (label.textContent !== text) label.textContent = text;
        label.style.left = `${p.left}px`;
        label.style.top = `${p.top}px`;
        // The box as the page lays it out, whole pixels as its offsets read, kept for the
        // ring's line: reading the offsets would lay the page out again, at each draw.
        boxes[at[j]] = { left: Math.round(p.left), top: Math.round(p.top), ...minima[at[j]].sizes[p.text] };
      });
    };
    // Each shown least error's ring, and a thin line to its label where that stands apart.
    const drawRings = (u) => {
      placeMinima(u);
      const ctx = u.ctx;
      const r = devicePixelRatio;
      ctx.save();
      ctx.setLineDash([]);
      minima.forEach((m, i) => {
        if (labels[i].hidden) return;
        const cx = u.valToPos(m.h, 'x', true);
        const cy = u.valToPos(m.e, 'y', true);
        ctx.strokeStyle = looks[i].colour;
        ctx.lineWidth = 2 * r;
        ctx.beginPath();
        ctx.arc(cx, cy, ringRadius * r, 0, 2 * Math.PI);
        ctx.stroke();
        // The nearest point of the label's box, in the canvas's pixels.
        const box = boxes[i];
        const left = u.bbox.left + box.left * r;
        const top = u.bbox.top + box.top * r;
        const nx = Math.max(left, Math.min(cx, left + box.width * r));
        const ny = Math.max(top, Math.min(cy, top + box.height * r));
        const distance = Math.hypot(nx - cx, ny - cy);
        if (distance > (ringRadius + 12) * r) {
          ctx.lineWidth = r;
          ctx.beginPath();
          ctx.moveTo(cx + ((nx - cx) * ringRadius * r) / distance, cy + ((ny - cy) * ringRadius * r) / distance);
          ctx.lineTo(nx, ny);
          ctx.stroke();
        }
      });
      ctx.restore();
    };
    const steps = data[0];
    zoom = zoomable(
      () => ({ x: uPlot.rangeLog(steps[0], steps[steps.length - 1], 10, false), y: [1e-13, 10] }),
      { x: { distr: 3 }, y: { distr: 3 } },
      true,
    );
    plot = new uPlot(
      {
        ...plotSize(figure),
        legend: { show: false },
        cursor: zoom.cursor,
        scales: zoom.scales,
        // Grid lines and ticks at the powers of ten alone, light: a quiet ground.
        axes: [
          {
            label: 'passo h',
            grid: quietGrid,
            ticks: quietTicks,
            splits: logSplits,
            filter: all,
            values: spacedPowerLabels(44),
          },
          {
            label: 'errore massimo',
            grid: quietGrid,
            ticks: quietTicks,
            splits: logSplits,
            filter: all,
            values: spacedPowerLabels(20),
            size: 64,
          },
        ],
        series,
        hooks: { ...zoom.hooks, draw: [drawRings], setCursor: [readCursor], setScale: [rePoint] },
      },
      null,
      figure.querySelector('.canvas'),
    );
    plot.over.append(...labels);
    reserve();
    zoom.attach(plot, figure, decades(steps), () => (shown === null ? undefined : plot.data[0][shown]));
    plot.batch(() => {
      plot.setData(data);
      zoom.whole(plot);
    });
    drawn.convergence = { u: plot, whole: zoom.whole, labels, minima };
    recount();
    describePlot(plot, `Grafico in scala logaritmica: ${figure.querySelector('.title').textContent.replace(/\s+/g, ' ')}. ` +
      `${methods.map((m, i) => `${m.name}: ${minima[i].label}`).join('; ')}.`);
    // The legend: one entry a method, which shows or hides its points and its model.
    fillLegend(
      figure.querySelector('.legend'),
      () => plot,
      methods.map((m, i) => ({
        text: `${m.name}: ${minima[i].label}`,
        series: [1 + 2 * i, 2 + 2 * i],
        look: looks[i],
      })),
    );
  }

  /// Fits the plot to its box anew.
  function resize() {
    if (!plot) return;
    plot.setSize(plotSize(figure));
    reserve();
  }

  return { draw, resize };
}

/// The workers of a sweep: one a core the browser tells of, as the console's pool has a
/// thread a CPU.
const sweepWorkers = () => Math.max(1, Math.floor(navigator.hardwareConcurrency) || 1);

/**
 * convergenza's part of the page: the sweep's buttons, its progress and what it found,
 * with the page's own binding taking every count's results, and the plot.
 * @param {WebAssembly.Module} module The compiled module, for the sweep's workers.
 * @param {ReturnType<typeof import('./binding.js').bind>} study
 * @param {(id: string) => HTMLElement} $ The element of an id.
 */
export function convergenzaView(module, study, $) {
  const start = /** @type {HTMLButtonElement} */ ($('sweep-start'));
  const cancel = /** @type {HTMLButtonElement} */ ($('sweep-cancel'));
  const progress = /** @type {HTMLProgressElement} */ ($('sweep-progress'));
  const status = $('sweep-status');
  const link = $('convergenza-data');
  const view = convergencePlot($('convergence'));
  let stop = null;
  let started = 0;
  let file = '';
  // The sweep's workers, made once the page is ready (prepare) or at the first click:
  // at the click their instances are ready, and a worker's start (some 15 ms each) is
  // not part of the sweep's time.
  const pool = workerPool(module, workerSource, sweepWorkers());

  /// The buttons of a sweep that runs, or of none; the focus, on a button that is
  /// disabled now, goes to the other, so that the keyboard keeps its place.
  const running = (on) => {
    const focused = document.activeElement;
    start.disabled = on;
    cancel.disabled = !on;
    if (focused === start && on) cancel.focus();
    else if (focused === cancel && !on) start.focus();
  };
  /// The end of a sweep, whatever it was.
  const ended = (text) => {
    stop = null;
    status.textContent = text;
    running(false);
  };

  const listener = {
    started(where, workers) {
      started = performance.now();
      document.body.dataset.sweep = where;
      document.body.dataset.sweepWorkers = String(workers);
      if (where === 'page') {
        tellMissing('Il calcolo in parallelo non si è avviato in questo browser (nessun worker): ' +
          'la convergenza gira sulla pagina stessa, più lentamente, e dà gli stessi numeri.');
      }
    },
    progressed(done, total, n) {
      progress.max = total;
      progress.value = done;
      $('sweep-done').textContent = `${done} di ${total} (n = ${n})`;
    },
    swept(result) {
      const seconds = (performance.now() - started) / 1000;
      file = result.file;
      $('minima').textContent = result.minimumLines;
      fillWords($('minima-words'), minimaWords(result.methods));
      link.hidden = false;
      ended(`convergenza completata in ${seconds.toFixed(2)} s.`);
      document.body.dataset.sweepSeconds = String(seconds);
      // Without uPlot (the page says so) the minima and the file alone.
      if (typeof uPlot === 'function') view.draw(result);
    },
    failed(message) {
      progress.value = 0;
      $('sweep-done').textContent = '';
      ended(`convergenza non riuscita: ${message}`);
    },
  };

  start.addEventListener('click', () => {
    if (stop) stop();
    running(true);
    link.hidden = true;
    $('minima').textContent = '';
    $('minima-words').replaceChildren();
    status.textContent = 'convergenza in corso…';
    stop = startSweep(pool, study, listener);
  });
  // Stops the sweep; nothing of it is shown.
  cancel.addEventListener('click', () => {
    if (stop) stop();
    progress.value = 0;
    $('sweep-done').textContent = '';
    ended('convergenza annullata.');
  });
  offer(link, 'convergenza_data', () => file);
  return {
    ...view,
    /// Makes the sweep's workers, unless a sweep has made them.
    prepare() {
      if (!stop) pool.fill();
    },
  };
}
