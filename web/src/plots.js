// What the page's plots share: their size, their colours and marks, their kinds of series,
// their legends and their tick labels.

/// The page's colours, Okabe and Ito's for colour-blind readers (with a grey and a violet
/// for the sine and the extrapolated sample), each at least 3:1 against white, as WCAG
/// asks of the parts of a graphic.
export const colours = {
  vermillion: '#d55e00',
  blue: '#0072b2',
  green: '#009e73',
  purple: '#cc79a7',
  grey: '#767676',
  violet: '#8e44ad',
  black: '#000000',
};

/// WCAG's contrast of a colour (#rrggbb) against white.
export function contrastOnWhite(colour) {
  const n = parseInt(colour.slice(1), 16);
  const linear = (c) => ((c /= 255) <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
  const l = 0.2126 * linear(n >> 16) + 0.7152 * linear((n >> 8) & 255) + 0.0722 * linear(n & 255);
  return 1.05 / (l + 0.05);
}

/// A colour for text on white: the colour itself, or darkened to the least shade that
/// stands 4.5:1 against white, as WCAG asks of text (the marks' 3:1 is not enough).
export function forText(colour) {
  const n = parseInt(colour.slice(1), 16);
  for (let f = 1; f > 0; f -= 0.01) {
    const c = `#${[n >> 16, (n >> 8) & 255, n & 255].map((v) => Math.round(v * f).toString(16).padStart(2, '0')).join('')}`;
    if (contrastOnWhite(c) >= 4.5) return c;
  }
  return '#000000';
}

/// The fill of a band, its colour seen through.
export function tint(colour, alpha) {
  const n = parseInt(colour.slice(1), 16);
  return `rgba(${n >> 16}, ${(n >> 8) & 255}, ${n & 255}, ${alpha})`;
}

/// The size of a plot: the width of its box, and two thirds of it high, within 320 px
/// (so that a phone's plot still shows its details) and 420 px.
export function plotSize(figure) {
  const width = Math.max(240, figure.querySelector('.canvas').clientWidth);
  return { width, height: Math.round(Math.max(320, Math.min(420, width * 0.66))) };
}

/// The shapes of the points, each a path of radius r about (x, y), of about one area.
const shapes = {
  circle(path, x, y, r) {
    path.moveTo(x + r, y);
    path.arc(x, y, r, 0, 2 * Math.PI);
  },
  square(path, x, y, r) {
    const a = r * 0.89;
    path.rect(x - a, y - a, 2 * a, 2 * a);
  },
  // Each closed by a line back to its start, not closePath, which in one path of
  // thousands of points took Chromium time that grew with the path: 5 ms of a zoom step.
  triangle(path, x, y, r) {
    const a = r * 1.35;
    path.moveTo(x, y - a);
    path.lineTo(x + a * 0.866, y + a * 0.5);
    path.lineTo(x - a * 0.866, y + a * 0.5);
    path.lineTo(x, y - a);
  },
  diamond(path, x, y, r) {
    const a = r * 1.25;
    path.moveTo(x, y - a);
    path.lineTo(x + a, y);
    path.lineTo(x, y + a);
    path.lineTo(x - a, y);
    path.lineTo(x, y - a);
  },
};

/// uPlot's builder of a series' points, each drawn as shape, clipped to the plot's frame.
function markerPaths(shape) {
  return (u, seriesIdx, idx0, idx1) => {
    const s = u.series[seriesIdx];
    const xs = u.data[0];
    const ys = u.data[seriesIdx];
    const r = (s.points.size / 2) * devicePixelRatio;
    const path = new Path2D();
    for (let i = idx0; i <= idx1; ++i) {
      if (ys[i] == null) continue;
      shapes[shape](path, u.valToPos(xs[i], 'x', true), u.valToPos(ys[i], s.scale, true), r);
    }
    const clip = new Path2D();
    const { left, top, width, height } = u.bbox;
    clip.rect(left - 2 * r, top - 2 * r, width + 4 * r, height + 4 * r);
    return { stroke: path, fill: path, clip };
  };
}

/// A series of points alone, for the samples: filled with its colour, or with fill (white
/// for a ring), each a circle unless shape names another.
export function pointSeries(label, colour, size, { fill, shape = 'circle' } = {}) {
  return {
    label,
    stroke: colour,
    fill: fill || colour,
    width: 1,
    paths: () => null,
    points: { show: true, size, stroke: colour, fill: fill || colour, width: 1, paths: markerPaths(shape) },
    spanGaps: false,
    marker: shape,
  };
}

/// A smooth curve, for a function or a model.
export function curveSeries(label, colour, width, dash) {
  return { label, stroke: colour, width, dash, points: { show: false }, spanGaps: true };
}

/// A small picture of a series for its legend entry: its line (solid or dashed) and its
/// mark, or a band, as an SVG of 28 × 14 px.
export function swatch({ colour, dash, marker, fill, band, ring }) {
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('width', '28');
  svg.setAttribute('height', '14');
  svg.setAttribute('viewBox', '0 0 28 14');
  svg.setAttribute('aria-hidden', 'true');
  svg.classList.add('key');
  const add = (name, attributes) => {
    const e = document.createElementNS(ns, name);
    for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, String(v));
    svg.append(e);
  };
  if (band) {
    add('rect', { x: 1, y: 3, width: 26, height: 8, fill: band, stroke: colour, 'stroke-width': 1 });
  } else if (ring) {
    add('circle', { cx: 14, cy: 7, r: ring, fill: 'none', stroke: colour, 'stroke-width': 1.5 });
  } else if (dash !== undefined) {
    add('line', { x1: 1, y1: 7, x2: 27, y2: 7, stroke: colour, 'stroke-width': 2, 'stroke-dasharray': dash.join(' ') || 'none' });
  }
  if (marker) {
    add('path', { d: svgShape(marker, 14, 7, 4), fill: fill || colour, stroke: colour, 'stroke-width': 1 });
  }
  return svg;
}

/// The shapes of the points as SVG paths, as shapes draws them on the canvas.
function svgShape(shape, x, y, r) {
  const p = (points) => `M${points.map(([a, b]) => `${a.toFixed(2)},${b.toFixed(2)}`).join('L')}Z`;
  if (shape === 'circle') return `M${x - r},${y}a${r},${r} 0 1,0 ${2 * r},0a${r},${r} 0 1,0 ${-2 * r},0Z`;
  if (shape === 'square') {
    const a = r * 0.89;
    return p([[x - a, y - a], [x + a, y - a], [x + a, y + a], [x - a, y + a]]);
  }
  if (shape === 'triangle') {
    const a = r * 1.35;
    return p([[x, y - a], [x + a * 0.866, y + a * 0.5], [x - a * 0.866, y + a * 0.5]]);
  }
  const a = r * 1.25;
  return p([[x, y - a], [x + a, y], [x, y + a], [x - a, y]]);
}

/**
 * Fills a figure's legend with one entry for each of entries, each a box that shows or
 * hides what it names: its series of the plot that plot() gives, or what its own toggle
 * does.
 * @param {HTMLElement} legend The figure's fieldset.
 * @param {() => any} plot
 * @param {{ text: string | Node[], series?: number[], toggle?: (shown: boolean) => void,
 *           look: object }[]} entries
 */
export function fillLegend(legend, plot, entries) {
  legend.querySelectorAll('label').forEach((l) => l.remove());
  for (const entry of entries) {
    const label = document.createElement('label');
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.checked = true;
    box.addEventListener('change', () => {
      const u = plot();
      if (entry.series && u) u.batch(() => entry.series.forEach((i) => u.setSeries(i, { show: box.checked })));
      if (entry.toggle) entry.toggle(box.checked);
    });
    const text = document.createElement('span');
    text.append(...[].concat(entry.text));
    label.append(box, swatch(entry.look), text);
    legend.append(label);
  }
}

/// A number's text of the file, rounded to four digits in the file's notation of small
/// and large numbers: 1.0311604e-05 is 1.031e-05, 0.006698492 is 0.006698.
export function fourDigits(text) {
  const v = Number(text);
  if (!/e/.test(text)) return String(Number(v.toPrecision(4)));
  const [mantissa, exponent] = v.toExponential(3).split('e');
  const e = Number(exponent);
  return `${mantissa}e${e < 0 ? '-' : '+'}${String(Math.abs(e)).padStart(2, '0')}`;
}

/// Tick labels with the digits that tell them apart, however small the values.
export function plainLabels(u, splits) {
  return splits.map((v) => String(Number(v.toPrecision(6))));
}

/// Whether v is a power of ten, within the rounding of a tick.
const isPowerOfTen = (v) => Math.abs(v - 10 ** Math.round(Math.log10(v))) < 1e-9 * v;

/// The round step (1, 2 or 5 times a power of ten) nearest above span.
export function roundStep(span) {
  const power = 10 ** Math.floor(Math.log10(span));
  return [1, 2, 5, 10].map((m) => m * power).find((s) => s >= span);
}

/// The multiples of a step inside [min, max], each the nearest double to its decimal.
function multiples(min, max, step) {
  const first = Math.ceil(min / step);
  const last = Math.floor(max / step);
  return Array.from({ length: Math.max(0, last - first + 1) }, (_, i) => Number(((first + i) * step).toPrecision(12)));
}

/**
 * The ticks of a log axis over [min, max]: the powers of ten inside it and their
 * multiples 2 … 9, each made from its exponent (uPlot's own ticks walk up from min by
 * sums, and from just under a power of ten they ran on until the array broke); in a view
 * inside one decade's step, the round steps inside it. A view that is no range has none.
 */
export function logSplits(u, axis, min, max) {
  // Narrower than a double's digits can tell apart, a view has no ticks to tell.
  if (!(min > 0) || !(max > min * (1 + 1e-12)) || !Number.isFinite(max)) return [];
  const splits = [];
  for (let e = Math.floor(Math.log10(min)); e <= Math.floor(Math.log10(max)); ++e) {
    for (let m = 1; m <= 9; ++m) {
      const v = Number(`${m}e${e}`);
      if (v >= min && v <= max) splits.push(v);
    }
  }
  return splits.length >= 3 ? splits : multiples(min, max, roundStep((max - min) / 4));
}

/// Whether a log axis's ticks hold two powers of ten or more, which then alone are marked.
export const decadesShown = (splits) => splits.filter((v) => v != null && isPowerOfTen(v)).length >= 2;

/// Tick labels of a log axis as powers of ten.
export function powerLabels(u, splits) {
  return splits.map((v) => (v != null && isPowerOfTen(v) ? `1e${Math.round(Math.log10(v))}` : ''));
}

/// A tick's label on a log axis between its powers of ten: 2e-3, 3.5e-3.
export function logLabel(v) {
  const [mantissa, exponent] = Number(v.toPrecision(4)).toExponential().split('e');
  return `${mantissa}e${Number(exponent)}`;
}

/// The ticks and grid lines of a log axis at its powers of ten alone where it shows two
/// of them or more, a quiet grid; in a zoom nearer than that, at every tick.
export function powersOnly(u, splits) {
  return decadesShown(splits) ? splits.map((v) => (isPowerOfTen(v) ? v : null)) : splits;
}

/// The plots drawn, by the id of their figure: for the browser tests, and for a reader
/// who looks at one in the browser's console.
export const drawn = {};
globalThis.derivPlots = drawn;
