// The plots' zoom, for a mouse, a finger and the keyboard alike: a box dragged over the
// plot, a pinch of two fingers, the keys + - 0 and the figure's buttons, and the regions
// a lab looks at, each reached in one step.

/// The least span of a view, as a part of the whole: deeper, a double's digits run out.
const deepest = 1e-6;
/// How much the keys + and - and their buttons enlarge or reduce the view.
const keyFactor = 2;
/// Under this width (CSS pixels), a drag is plainly vertical, and zooms y alone; under this
/// height, it zooms x alone, with y fitted to the points shown.
const plainly = 5;
/// The least distance of two fingers along an axis for their pinch to scale it.
const pinchAxis = 40;

/// What the figure's hint says a finger or a mouse and the keys do.
const touchHint = 'Con due dita: allarga o stringi sul grafico per ingrandirlo; un tocco legge un punto. ' +
  'Oppure i pulsanti + e −.';
const mouseHint = 'Con il mouse: trascina sul grafico per ingrandirne un riquadro. ' +
  'Dalla tastiera: + ingrandisce, − riduce, 0 annulla lo zoom.';

/// Whether the device is pointed at by a finger first (a phone, a tablet).
const touchFirst = () => globalThis.matchMedia('(pointer: coarse)').matches;

/**
 * A plot's zoom. home(u) gives its home view, { x: [min, max], y: [min, max] }; scales are
 * the plot's own options of its scales (distr 3 for a log scale); log tells the zoom
 * which axes are logarithmic. The scales show the view, whatever else changes: new data,
 * or a series shown or hidden. Returns the options the plot takes (cursor, hooks,
 * scales), and what moves the view.
 * @param {(u: any) => { x: number[], y: number[] }} home
 * @param {{ x: object, y: object }} scales
 * @param {boolean} [log]
 */
export function zoomable(home, scales, log = false) {
  let view = null;
  /// Whether a finger pointed last: the mouse's leaving that follows its tap would take
  /// away the readout it has just asked for.
  let touched = false;
  // Views in the axes' own straight measure: the decades' exponents on a log axis.
  const into = log ? (r) => r.map(Math.log10) : (r) => r.slice();
  const out = log ? (r) => r.map((t) => 10 ** t) : (r) => r;
  const show = (u, next) => {
    view = next;
    u.batch(() => {
      u.setScale('x', { min: next.x[0], max: next.x[1] });
      u.setScale('y', { min: next.y[0], max: next.y[1] });
    });
  };
  const current = (u) => view || home(u);
  const whole = (u) => show(u, home(u));

  /// An x range kept inside the home view's, no narrower than the deepest zoom.
  const within = (u, x) => {
    const all = home(u).x;
    const [h0, h1] = into(all);
    let [a, b] = into(x);
    const least = (h1 - h0) * deepest;
    if (!(b - a >= least)) [a, b] = [(a + b) / 2 - least / 2, (a + b) / 2 + least / 2];
    // An edge at the whole's is the whole's own value, not one back from the exponents.
    if (b - a >= h1 - h0) return all.slice();
    if (a < h0) return [all[0], out([h0 + (b - a)])[0]];
    if (b > h1) return [out([h1 - (b - a)])[0], all[1]];
    return out([a, b]);
  };

  /// The y range of the points of the shown series over the x range, with a twentieth of
  /// its span about them; null where none is shown there.
  const fitted = (u, [x0, x1]) => {
    let min = Infinity;
    let max = -Infinity;
    const xs = u.data[0];
    for (let s = 1; s < u.series.length; ++s) {
      if (!u.series[s].show) continue;
      const ys = u.data[s];
      for (let i = 0; i < xs.length; ++i) {
        const v = ys[i];
        if (xs[i] < x0 || xs[i] > x1 || v == null || Number.isNaN(v) || (log && !(v > 0))) continue;
        if (v < min) min = v;
        if (v > max) max = v;
      }
    }
    if (min > max) return null;
    const [a, b] = into([min, max]);
    const pad = b > a ? (b - a) / 20 : Math.abs(a) / 10 || (log ? 0.5 : 1e-9);
    return out([a - pad, b + pad]);
  };

  /// Shows the x range given, y fitted to what lies there.
  const showX = (u, x) => {
    const next = within(u, x);
    show(u, { x: next, y: fitted(u, next) || current(u).y });
  };

  /// Enlarges the view by factor in x (reduces it, below 1) about the value at.
  const scaleBy = (u, factor, at) => {
    const [a, b] = into(current(u).x);
    const [c] = at === undefined ? [(a + b) / 2] : into([at]);
    showX(u, out([c - (c - a) / factor, c + (b - c) / factor]));
  };

  // The box the drag selected, as the new view; the selection itself goes. A drag zooms
  // x unless it is plainly vertical.
  const zoomIn = (u) => {
    const { left, top, width, height } = u.select;
    if (width < 2 && height < 2) return;
    u.setSelect({ left: 0, top: 0, width: 0, height: 0 }, false);
    const x = [u.posToVal(left, 'x'), u.posToVal(left + width, 'x')];
    const y = [u.posToVal(top + height, 'y'), u.posToVal(top, 'y')];
    if (width < plainly) show(u, { x: current(u).x, y });
    else if (height < plainly) showX(u, x);
    else show(u, { x: within(u, x), y });
  };

  /// A pinch of two fingers over the plot: the values under the fingers stay under them,
  /// along each axis the fingers lie apart on; the plot is drawn at each frame of it.
  const pinch = (u) => {
    let start = null;
    let frame = 0;
    for (const type of ['pointerdown', 'pointermove']) {
      u.over.addEventListener(type, (event) => {
        touched = event.pointerType === 'touch';
      });
    }
    const positions = (touches) => {
      const r = u.over.getBoundingClientRect();
      return [0, 1].map((i) => [touches[i].clientX - r.left, touches[i].clientY - r.top]);
    };
    // The view in which the values at the starting positions p stand at the positions q.
    const moved = (p, q) => {
      const next = { x: current(u).x, y: current(u).y };
      const size = { x: u.over.clientWidth, y: u.over.clientHeight };
      for (const [axis, c] of [['x', 0], ['y', 1]]) {
        if (Math.abs(p[0][c] - p[1][c]) < pinchAxis || Math.abs(q[0][c] - q[1][c]) < pinchAxis / 2) continue;
        const [a, b] = into(start.view[axis]);
        // Positions as parts of the frame, y upwards.
        const part = (v) => (axis === 'x' ? v / size.x : 1 - v / size.y);
        const [t0, t1] = [a + part(p[0][c]) * (b - a), a + part(p[1][c]) * (b - a)];
        const span = ((t1 - t0) / (part(q[1][c]) - part(q[0][c])));
        const low = t0 - part(q[0][c]) * span;
        next[axis] = out([low, low + span]);
      }
      next.x = within(u, next.x);
      return next;
    };
    u.over.addEventListener('touchstart', (event) => {
      if (event.touches.length !== 2) return;
      event.preventDefault();
      start = { p: positions(event.touches), view: { x: current(u).x, y: current(u).y } };
    }, { passive: false });
    u.over.addEventListener('touchmove', (event) => {
      if (!start || event.touches.length !== 2) return;
      event.preventDefault();
      const q = positions(event.touches);
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(() => show(u, moved(start.p, q)));
    }, { passive: false });
    const end = (event) => {
      if (event.touches.length < 2) start = null;
    };
    u.over.addEventListener('touchend', end);
    u.over.addEventListener('touchcancel', end);
  };

  /**
   * Gives the plot its zoom by finger and by key, and the figure's buttons: reset,
   * enlarge, reduce, and one for each region, { text, x: (u) => [min, max] }.
   * @param {any} u The plot.
   * @param {HTMLElement} figure
   * @param {{ text: string, x: (u: any) => number[] }[]} regions
   * @param {() => number | undefined} at The abscissa the keys zoom about (the readout's
   *   sample), or none for the view's middle.
   */
  const attach = (u, figure, regions, at = () => undefined) => {
    pinch(u);
    const tools = figure.querySelector('.zoom-tools');
    const button = (text, label, keys, act) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = text;
      if (label) b.setAttribute('aria-label', label);
      if (keys) b.setAttribute('aria-keyshortcuts', keys);
      b.addEventListener('click', act);
      tools.append(b);
      return b;
    };
    tools.replaceChildren();
    button('+', 'Ingrandisci', 'Plus', () => scaleBy(u, keyFactor));
    button('−', 'Riduci', '-', () => scaleBy(u, 1 / keyFactor));
    button('Annulla lo zoom', null, '0', () => whole(u)).classList.add('reset');
    for (const r of regions) button(r.text, null, null, () => showX(u, r.x(u))).classList.add('region');
    // One handler a figure, replaced with its plot: a plot drawn anew keeps no old keys.
    figure.onkeydown = (event) => {
      if (event.ctrlKey || event.metaKey || event.altKey) return;
      const act = { '+': () => scaleBy(u, keyFactor, at()), '=': () => scaleBy(u, keyFactor, at()),
                    '-': () => scaleBy(u, 1 / keyFactor, at()), 0: () => whole(u) }[event.key];
      if (!act) return;
      event.preventDefault();
      act();
    };
    figure.querySelector('.hint').textContent = touchFirst() ? touchHint : mouseHint;
  };

  return {
    cursor: {
      drag: { x: true, y: true, uni: null, dist: 2, setScale: false },
      bind: {
        dblclick: (u) => () => {
          whole(u);
          return null;
        },
        // After a tap the readout stays, until another tap or the mouse moves it.
        mouseleave: (u, target, handler) => (event) => (touched ? null : handler(event)),
      },
    },
    hooks: { setSelect: [zoomIn] },
    scales: {
      x: { time: false, auto: false, range: (u, min, max) => (view ? view.x : [min, max]), ...scales.x },
      y: { auto: false, range: (u, min, max) => (view ? view.y : [min, max]), ...scales.y },
    },
    whole,
    showX,
    current,
    attach,
  };
}
