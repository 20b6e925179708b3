// What the page's plots share: their size, their kinds of series and their tick labels.

/// The size of a plot: the width of its box, and two thirds of it high (less on a phone).
export function plotSize(figure) {
  const width = Math.max(240, figure.querySelector('.canvas').clientWidth);
  return { width, height: Math.round(Math.min(420, width * 0.66)) };
}

/// A series of points alone, for the samples.
export function pointSeries(label, colour, size, fill) {
  return {
    label,
    stroke: colour,
    fill: fill || colour,
    width: 1,
    paths: () => null,
    points: { show: true, size, stroke: colour, fill: fill || colour },
    spanGaps: false,
  };
}

/// A smooth curve, for a function.
export function curveSeries(label, colour, width, dash) {
  return { label, stroke: colour, width, dash, points: { show: false }, spanGaps: true };
}

/// Tick labels with the digits that tell them apart, however small the values.
export function plainLabels(u, splits) {
  return splits.map((v) => String(Number(v.toPrecision(6))));
}

/// Tick labels of a log axis as powers of ten.
export function powerLabels(u, splits) {
  return splits.map((v) => {
    const e = Math.round(Math.log10(v));
    return Math.abs(v - 10 ** e) < 1e-9 * v ? `1e${e}` : '';
  });
}
