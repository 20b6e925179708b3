// deriv's page: the console programs' study, from the same C++ compiled to WebAssembly,
// with live plots. The module (module.js holds its bytes) computes and renders every
// line; this script reads the field, draws and offers the files for download.
'use strict';

(function () {
  const decoder = new TextDecoder();
  const encoder = new TextEncoder();

  /// The module's bytes, from the base64 text module.js holds.
  function moduleBytes() {
    const text = atob(derivModule);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    return bytes;
  }

  /// The module's entry points over one instance of it: the page has one, the sweep's
  /// worker another. The source of this function is also the worker's, so it uses
  /// nothing from outside it.
  function studyOf(x) {
    const textAt = x.page_text();
    const fileAt = x.page_file();
    const bytes = (at, length) => new Uint8Array(x.memory.buffer, at, length);
    const decode = (at, length) => new TextDecoder().decode(bytes(at, length));
    return {
      prompt() {
        return decode(textAt, x.page_prompt() - 1);
      },
      /// Reads one typed line as the console reads a line: a value, the empty value,
      /// a failure with the console's diagnostic, or 'open' when the line held nothing
      /// (the console would go on to the next line).
      read(line) {
        const input = new TextEncoder().encode(line + '\n');
        x.page_begin_line();
        let kind = -1;
        for (let at = 0; at < input.length && kind < 0; at += 4096) {
          const chunk = input.subarray(at, at + 4096);
          bytes(textAt, chunk.length).set(chunk);
          kind = x.page_feed(chunk.length);
        }
        if (kind === 0) return { kind: 'value', value: x.page_value() };
        if (kind === 1) return { kind: 'empty' };
        if (kind === 2) return { kind: 'failure', message: decode(textAt, x.page_diagnostic()) };
        return { kind: 'open' };
      },
      /// Computes the tables at n intervals; returns the report line without its end.
      tables(n) {
        return decode(textAt, x.page_tables(n) - 1);
      },
      column(which, n) {
        return new Float32Array(x.memory.buffer, x.page_column(which), n + 1);
      },
      kmax() {
        return x.page_kmax();
      },
      step() {
        return x.page_step();
      },
      /// The field of a float as the file writes it.
      real(v) {
        return decode(textAt, x.page_real(v));
      },
      derivData() {
        return decode(fileAt, x.page_deriv_data());
      },
      sweepSize() {
        return x.page_sweep_size();
      },
      sweepAt(i) {
        return x.page_sweep_at(i);
      },
      /// convergenza_data and the console's lines of the minima.
      sweepData() {
        const file = decode(fileAt, x.page_sweep_data());
        const lines = bytes(textAt, 4096);
        return { file, minima: decode(textAt, lines.indexOf(0)) };
      },
    };
  }

  /// A new instance of the module, started.
  async function instantiate(bytes) {
    const { instance } = await WebAssembly.instantiate(bytes, {});
    instance.exports._initialize();
    return instance.exports;
  }

  /// The worker's program: its own instance of the module, the sweep one count at a
  /// time, the progress after each, the results at the end. Made into text for a worker
  /// of a Blob, which a page opened from a file may start.
  function workerMain(self, studyOf) {
    self.onmessage = async (event) => {
      const { instance } = await WebAssembly.instantiate(event.data.bytes, {});
      instance.exports._initialize();
      const study = studyOf(instance.exports);
      const total = study.sweepSize();
      for (let i = 0; i < total; ++i) {
        const n = study.sweepAt(i);
        self.postMessage({ kind: 'progress', done: i + 1, total, n });
      }
      self.postMessage({ kind: 'done', ...study.sweepData() });
    };
  }

  const $ = (id) => document.getElementById(id);
  const field = $('count');
  const slider = $('slider');
  const status = $('status');
  const report = $('report');
  const derivLink = $('deriv-data');

  const pig = Math.fround(Math.PI);
  const piTicks = [0, Math.PI / 4, Math.PI / 2, (3 * Math.PI) / 4, Math.PI];
  const piLabels = ['0', 'π/4', 'π/2', '3π/4', 'π'];
  /// The abscissae of the smooth curves, beside the samples.
  const curveSteps = 400;

  /// An x axis of multiples of π/4, as the console's plots have.
  function piAxis() {
    return {
      label: 'x',
      splits: () => piTicks,
      values: (u, splits) => splits.map((v) => piLabels[piTicks.indexOf(v)]),
      grid: { show: true },
    };
  }

  /// The size of a plot: the width of its box, and two thirds of it high (less on a phone).
  function plotSize(figure) {
    const width = Math.max(240, figure.querySelector('.canvas').clientWidth);
    return { width, height: Math.round(Math.min(420, width * 0.66)) };
  }

  /// The abscissae of samples and curve together, in ascending order, with for each the
  /// sample k it is (or -1).
  function abscissae(x, n) {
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

  /// A series of points alone, for the samples.
  function pointSeries(label, colour, size, fill) {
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
  function curveSeries(label, colour, width, dash) {
    return { label, stroke: colour, width, dash, points: { show: false }, spanGaps: true };
  }

  /// The sample nearest to where the cursor points, told as k, x and the value.
  function readout(figure, state, values, name) {
    return (u) => {
      const line = figure.querySelector('.readout');
      if (u.cursor.left == null || u.cursor.left < 0 || !state.n) {
        line.textContent = '';
        return;
      }
      const xv = u.posToVal(u.cursor.left, 'x');
      const k = Math.max(0, Math.min(state.n, Math.round(xv / state.dx)));
      line.textContent = `k = ${k}, x = ${study.real(state.x[k])}, ${name} = ${study.real(
        values()[k],
      )}`;
    };
  }

  let study;
  const current = { n: 0 };
  let derivativePlot;
  let errorPlot;

  /// The derivative plot: sin x and cos x as curves, the forward differences as points.
  function makeDerivativePlot() {
    const figure = $('derivative');
    figure.hidden = false;
    const size = plotSize(figure);
    return new uPlot(
      {
        ...size,
        legend: { show: false },
        scales: { x: { time: false, range: [0, pig] } },
        axes: [piAxis(), { label: 'derivata', grid: { show: true }, size: 56, values: plainLabels }],
        series: [
          {},
          pointSeries('differenza in avanti', '#c0392b', 5),
          curveSeries('sin x', '#a0a0a0', 1.5, [6, 4]),
          curveSeries('derivata esatta cos x', '#1f4e9c', 2),
        ],
        hooks: { setCursor: [readout(figure, current, () => current.dfnum, 'differenza in avanti')] },
      },
      [[], [], [], []],
      figure.querySelector('.canvas'),
    );
  }

  /// Draws the ring and the text of the largest error's mark.
  function drawMark(u) {
    const m = current.mark;
    if (!m) return;
    const ctx = u.ctx;
    const cx = u.valToPos(m.x, 'x', true);
    const cy = u.valToPos(m.e, 'y', true);
    const r = 8 * devicePixelRatio;
    ctx.save();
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

  /// The error plot: the truncation estimate as a curve, the errors as points, the last
  /// (extrapolated) sample apart, the largest error marked.
  function makeErrorPlot() {
    const figure = $('error');
    figure.hidden = false;
    const size = plotSize(figure);
    return new uPlot(
      {
        ...size,
        legend: { show: false },
        scales: { x: { time: false, range: [0, pig] }, y: { range: (u, lo, hi) => [0, current.top] } },
        axes: [
          piAxis(),
          { label: 'errore assoluto', grid: { show: true }, size: 72, values: plainLabels },
        ],
        series: [
          {},
          curveSeries('stima di troncamento (h/2)|sin x|', '#1f4e9c', 2, [6, 4]),
          pointSeries('errore |differenza in avanti − cos x|', '#c0392b', 5),
          pointSeries('ultimo campione: derivata estrapolata', '#8e44ad', 9, '#ffffff'),
        ],
        hooks: {
          draw: [drawMark],
          setCursor: [readout(figure, current, () => current.err, 'errore')],
        },
      },
      [[], [], [], []],
      figure.querySelector('.canvas'),
    );
  }

  const plural = (n) => (n === 1 ? 'intervallo' : 'intervalli');

  /// Computes the tables at n intervals and shows all of it: the report line, both
  /// plots, and the file to download.
  function show(n) {
    const line = study.tables(n);
    report.textContent = line;
    const x = Float32Array.from(study.column(0, n));
    const dfnum = Float32Array.from(study.column(3, n));
    const err = Float32Array.from(study.column(4, n));
    const dx = study.step();
    const kmax = study.kmax();
    const step = study.real(dx);
    Object.assign(current, { n, dx, x, dfnum, err });
    const { xs, ks } = abscissae(x, n);
    const differences = ks.map((k) => (k >= 0 ? dfnum[k] : null));
    const errors = ks.map((k) => (k >= 0 && k < n ? err[k] : null));
    const last = ks.map((k) => (k === n ? err[k] : null));
    const h = Math.fround(dx);
    const truncation = xs.map((v) => (h / 2) * Math.abs(Math.sin(v)));
    current.mark = {
      x: x[kmax],
      e: err[kmax],
      text: `errore massimo ${study.real(err[kmax])} (k = ${kmax}, x = ${study.real(x[kmax])})`,
      short: `k = ${kmax}, x = ${study.real(x[kmax])}`,
    };
    current.top = err[kmax] > 0 ? err[kmax] * 1.25 : 1;
    // The points shrink as they grow many, so that the curves stay visible among them.
    const dot = n <= 50 ? 6 : n <= 200 ? 4 : 2.5;
    if (!derivativePlot) derivativePlot = makeDerivativePlot();
    if (!errorPlot) errorPlot = makeErrorPlot();
    derivativePlot.series[1].points.size = dot;
    errorPlot.series[2].points.size = dot;
    derivativePlot.setData([xs, differences, xs.map(Math.sin), xs.map(Math.cos)]);
    errorPlot.setData([xs, truncation, errors, last]);
    $('derivative').querySelector('.title').textContent =
      `Derivata di sin x: ${n} ${plural(n)}, passo h = ${step}`;
    $('error').querySelector('.title').textContent =
      `Errore della differenza in avanti: ${n} ${plural(n)}, passo h = ${step}`;
    $('error').querySelector('.mark').textContent = current.mark.text;
    slider.value = String(n);
    $('slider-value').textContent = String(n);
    derivLink.hidden = false;
  }

  /// Offers text for download under name, made when the link is followed.
  function offer(link, name, make) {
    link.addEventListener('click', () => {
      if (link.dataset.url) URL.revokeObjectURL(link.dataset.url);
      const url = URL.createObjectURL(new Blob([make()], { type: 'application/octet-stream' }));
      link.dataset.url = url;
      link.href = url;
      link.download = name;
    });
  }

  /// Reads the typed line as the console reads an answer to its question.
  function ask(line) {
    const r = study.read(line);
    if (r.kind === 'value' && r.value >= 1 && r.value <= 1000) {
      status.textContent = '';
      status.dataset.outcome = 'value';
      show(r.value);
      return;
    }
    status.dataset.outcome = r.kind === 'value' ? 'refused' : r.kind;
    if (r.kind === 'value') {
      status.textContent = `Valore rifiutato: ${r.value} non è tra 1 e 1000; la domanda è posta di nuovo.`;
    } else if (r.kind === 'failure') {
      status.textContent = r.message;
    } else {
      status.textContent = 'Nessun valore: la domanda resta aperta.';
    }
  }

  /// The counts of the arrow keys and of the slider: one step, within 1 ... 1000.
  function move(by) {
    const n = Math.max(1, Math.min(1000, (current.n || Number(slider.value)) + by));
    field.value = String(n);
    status.textContent = '';
    show(n);
  }

  // convergenza

  let sweep = null;
  let convergencePlot;
  const methods = [
    { name: 'differenza in avanti, precisione singola', colour: '#c0392b', error: 8, h: 2 },
    { name: 'differenza centrale, precisione singola', colour: '#1f4e9c', error: 12, h: 2 },
    { name: 'differenza in avanti, precisione doppia', colour: '#e67e22', error: 16, h: 24 },
    { name: 'differenza centrale, precisione doppia', colour: '#2e8b57', error: 20, h: 24 },
  ];

  /// The fields of convergenza_data, as text, line by line.
  function fieldsOf(file) {
    return file.trim().split('\n').map((line) => line.trim().split(/ +/));
  }

  /// The log-log plot of the four methods with their models, each minimum marked.
  function drawConvergence(file) {
    const rows = fieldsOf(file);
    // The step falls as the count grows: reversed, the abscissae ascend. Columns are
    // numbered from 1, as the file's description numbers them.
    const column = (c) => rows.map((row) => parseFloat(row[c - 1])).reverse();
    const h = column(2);
    const data = [h];
    const minima = [];
    for (const m of methods) {
      const errors = column(m.error);
      const truncation = column(m.error + 2);
      const rounding = column(m.error + 3);
      data.push(truncation.map((t, i) => t + rounding[i]));
      data.push(errors.map((e) => (Number.isNaN(e) ? null : e)));
      // As convergenza finds it: in ascending count, the first of equal ones.
      let best = -1;
      for (let i = errors.length - 1; i >= 0; --i) {
        if (!Number.isNaN(errors[i]) && (best < 0 || errors[i] < errors[best])) best = i;
      }
      const row = rows[rows.length - 1 - best];
      // A least error at the sweep's last count is where the sweep ends, not a minimum.
      // The legend, text of the page, keeps every digit of the file; the label on the
      // plot four, which are all a reader takes from a picture. The mark stands at the
      // method's own step, the double one for the double methods.
      const what = best === 0 ? 'fine della scansione' : 'minimo';
      minima.push({
        h: column(m.h)[best],
        e: errors[best],
        n: row[0],
        label: `${what} ${row[m.error - 1]} (n = ${row[0]})`,
        mark: `${what} ${Number(row[m.error - 1]).toPrecision(4)} (n = ${row[0]})`,
      });
    }
    const figure = $('convergence');
    figure.hidden = false;
    if (convergencePlot) convergencePlot.destroy();
    const series = [{}];
    for (const m of methods) {
      series.push(curveSeries(`modello: ${m.name}`, m.colour, 1));
      series.push(pointSeries(m.name, m.colour, 4));
    }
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
        ctx.strokeStyle = methods[i].colour;
        ctx.fillStyle = methods[i].colour;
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
    convergencePlot = new uPlot(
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
    // The legend: one entry a method, which shows or hides its points and its model.
    const legend = figure.querySelector('.legend');
    legend.querySelectorAll('label').forEach((l) => l.remove());
    methods.forEach((m, i) => {
      const label = document.createElement('label');
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.checked = true;
      box.addEventListener('change', () => {
        convergencePlot.setSeries(1 + 2 * i, { show: box.checked });
        convergencePlot.setSeries(2 + 2 * i, { show: box.checked });
      });
      const swatch = document.createElement('span');
      swatch.className = 'swatch dot';
      swatch.style.setProperty('--colour', m.colour);
      label.append(box, swatch, `${m.name}: ${minima[i].label}`);
      legend.append(label);
    });
  }

  /// Tick labels with the digits that tell them apart, however small the values.
  function plainLabels(u, splits) {
    return splits.map((v) => String(Number(v.toPrecision(6))));
  }

  /// Tick labels of a log axis as powers of ten.
  function powerLabels(u, splits) {
    return splits.map((v) => {
      const e = Math.round(Math.log10(v));
      return Math.abs(v - 10 ** e) < 1e-9 * v ? `1e${e}` : '';
    });
  }

  const sweepStart = $('sweep-start');
  const sweepCancel = $('sweep-cancel');
  const progress = $('sweep-progress');
  const sweepStatus = $('sweep-status');
  const sweepLink = $('convergenza-data');
  let sweepFile = '';

  /// Shows how far the sweep is.
  function progressed(done, total, n) {
    progress.max = total;
    progress.value = done;
    $('sweep-done').textContent = `${done} di ${total} (n = ${n})`;
  }

  /// Shows what the sweep found, and how long it took.
  function swept(result) {
    const seconds = (performance.now() - sweep.started) / 1000;
    sweep = null;
    sweepFile = result.file;
    $('minima').textContent = result.minima;
    sweepLink.hidden = false;
    sweepStart.disabled = false;
    sweepCancel.disabled = true;
    sweepStatus.textContent = `convergenza completata in ${seconds.toFixed(2)} s.`;
    document.body.dataset.sweepSeconds = String(seconds);
    drawConvergence(result.file);
  }

  /// Starts the sweep in a worker; where a worker cannot start, on this page in short
  /// slices between which the page stays responsive.
  function startSweep(bytes) {
    sweepStart.disabled = true;
    sweepCancel.disabled = false;
    sweepLink.hidden = true;
    $('minima').textContent = '';
    sweepStatus.textContent = 'convergenza in corso…';
    try {
      const source = `'use strict';\n(${workerMain.toString()})(self, ${studyOf.toString()});\n`;
      const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
      const worker = new Worker(url);
      URL.revokeObjectURL(url);
      const me = { stop: () => worker.terminate(), started: performance.now() };
      // A message that was on its way when the sweep was cancelled is not shown.
      worker.onmessage = (event) => {
        if (sweep !== me) return;
        if (event.data.kind === 'progress') progressed(event.data.done, event.data.total, event.data.n);
        else swept(event.data);
      };
      worker.onerror = () => {
        worker.terminate();
        if (sweep === me) sweepOnPage(bytes);
      };
      worker.postMessage({ bytes });
      sweep = me;
      document.body.dataset.sweep = 'worker';
    } catch (e) {
      sweepOnPage(bytes);
    }
  }

  /// The sweep on this page, a few milliseconds at a time.
  async function sweepOnPage(bytes) {
    const own = studyOf(await instantiate(bytes));
    const total = own.sweepSize();
    let i = 0;
    let stopped = false;
    sweep = { stop: () => (stopped = true), started: performance.now() };
    document.body.dataset.sweep = 'page';
    const slice = () => {
      if (stopped) return;
      const until = performance.now() + 12;
      while (i < total && performance.now() < until) progressed(i + 1, total, own.sweepAt(i++));
      if (i < total) setTimeout(slice, 0);
      else swept(own.sweepData());
    };
    slice();
  }

  /// Stops the sweep; nothing of it is shown.
  function cancelSweep() {
    if (sweep) sweep.stop();
    sweep = null;
    progress.value = 0;
    $('sweep-done').textContent = '';
    sweepStatus.textContent = 'convergenza annullata.';
    sweepStart.disabled = false;
    sweepCancel.disabled = true;
  }

  async function start() {
    const bytes = moduleBytes();
    study = studyOf(await instantiate(bytes));
    $('prompt').textContent = study.prompt();
    $('slider-value').textContent = slider.value;
    $('ask').addEventListener('submit', (event) => {
      event.preventDefault();
      ask(field.value);
    });
    field.addEventListener('keydown', (event) => {
      if (event.key === 'ArrowUp' || event.key === 'ArrowDown') {
        event.preventDefault();
        move(event.key === 'ArrowUp' ? 1 : -1);
      }
    });
    slider.addEventListener('input', () => {
      field.value = slider.value;
      status.textContent = '';
      show(Number(slider.value));
    });
    offer(derivLink, 'deriv_data', () => study.derivData());
    offer(sweepLink, 'convergenza_data', () => sweepFile);
    sweepStart.addEventListener('click', () => startSweep(bytes.slice()));
    sweepCancel.addEventListener('click', cancelSweep);
    window.addEventListener('resize', () => {
      for (const [plot, id] of [[derivativePlot, 'derivative'], [errorPlot, 'error'], [convergencePlot, 'convergence']]) {
        if (plot) plot.setSize(plotSize($(id)));
      }
    });
    document.body.dataset.ready = 'yes';
  }

  start().catch((e) => {
    status.textContent = `deriv: la pagina non può avviarsi: ${e.message}`;
  });
})();
