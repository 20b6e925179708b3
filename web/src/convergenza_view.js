// convergenza on the page: the log-log plot of the sweep's four methods with their
// models, each method's least error marked, and the legend that shows or hides each.
/* global uPlot */
import { describePlot } from './access.js';
import { curveSeries, plotSize, pointSeries, powerLabels } from './plots.js';

/// The colours of the methods, in the order of the file's columns.
const colours = ['#c0392b', '#1f4e9c', '#e67e22', '#2e8b57'];

/**
 * The convergence plot in its figure, drawn anew for each sweep.
 * @param {HTMLElement} figure
 */
export function convergenzaView(figure) {
  let plot = null;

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
    // plot four, which are all a reader takes from a picture. The mark stands at the
    // method's own step, the double one for the double methods.
    const minima = methods.map(({ least }) => ({
      h: least.step,
      e: least.error,
      label: `${least.label} ${least.errorText} (n = ${least.count})`,
      mark: `${least.label} ${Number(least.errorText).toPrecision(4)} (n = ${least.count})`,
    }));
    figure.hidden = false;
    if (plot) plot.destroy();
    const series = [{}];
    methods.forEach((m, i) => {
      series.push(curveSeries(`modello: ${m.name}`, colours[i], 1));
      series.push(pointSeries(m.name, colours[i], 4));
    });
    const drawMinima = (u) => {
      const ctx = u.ctx;
      ctx.save();
      ctx.font = `${11 * devicePixelRatio}px sans-serif`;
      ctx.textAlign = 'left';
      ctx.textBaseline = 'alphabetic';
      minima.forEach((m, i) => {
        if (!u.series[2 + 2 * i].show) return;
        const cx = u.valToPos(m.h, 'x', true);
        const cy = u.valToPos(m.e, 'y', true);
        ctx.strokeStyle = colours[i];
        ctx.fillStyle = colours[i];
        ctx.lineWidth = 2 * devicePixelRatio;
        ctx.beginPath();
        ctx.arc(cx, cy, 8 * devicePixelRatio, 0, 2 * Math.PI);
        ctx.stroke();
        // Beside the mark, kept inside the frame.
        const width = ctx.measureText(m.mark).width;
        const right = u.bbox.left + u.bbox.width;
        const tx = Math.max(u.bbox.left, Math.min(cx + 10 * devicePixelRatio, right - width));
        ctx.fillText(m.mark, tx, cy + (i % 2 ? -12 : 20) * devicePixelRatio);
      });
      ctx.restore();
    };
    plot = new uPlot(
      {
        ...plotSize(figure),
        legend: { show: false },
        scales: { x: { time: false, distr: 3 }, y: { distr: 3, range: [1e-13, 10] } },
        axes: [
          { label: 'passo h', grid: { show: true }, values: powerLabels },
          { label: 'errore massimo', grid: { show: true }, values: powerLabels, size: 64 },
        ],
        series,
        hooks: { draw: [drawMinima] },
      },
      data,
      figure.querySelector('.canvas'),
    );
    describePlot(plot, `Grafico in scala logaritmica: ${figure.querySelector('.title').textContent.replace(/\s+/g, ' ')}. ` +
      `${methods.map((m, i) => `${m.name}: ${minima[i].label}`).join('; ')}.`);
    // The legend: one entry a method, which shows or hides its points and its model.
    const legend = figure.querySelector('.legend');
    legend.querySelectorAll('label').forEach((l) => l.remove());
    methods.forEach((m, i) => {
      const label = document.createElement('label');
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.checked = true;
      box.addEventListener('change', () => {
        plot.setSeries(1 + 2 * i, { show: box.checked });
        plot.setSeries(2 + 2 * i, { show: box.checked });
      });
      const swatch = document.createElement('span');
      swatch.className = 'swatch dot';
      swatch.style.setProperty('--colour', colours[i]);
      label.append(box, swatch, `${m.name}: ${minima[i].label}`);
      legend.append(label);
    });
  }

  /// Fits the plot to its box anew.
  function resize() {
    if (plot) plot.setSize(plotSize(figure));
  }

  return { draw, resize };
}
