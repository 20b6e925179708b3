// deriv's page: the console programs' study, from the same C++ compiled to WebAssembly,
// with live plots. The module (module.js holds its bytes) computes and renders every
// line and every number drawn; this script wires the page's parts to it.
/* global derivModule, uPlot */
import workerSource from 'deriv:worker-source';
import { instantiate, moduleBytes } from './binding.js';
import { convergenzaView } from './convergenza_view.js';
import { derivView } from './deriv_view.js';
import { offer } from './downloads.js';
import { failureWords, tellMissing, watchErrors } from './missing.js';
import { keepOffline } from './offline.js';
import { startSweep } from './sweep.js';

const $ = (id) => document.getElementById(id);

/// The workers of a sweep: one a core the browser tells of, as the console's pool has a
/// thread a CPU.
const sweepWorkers = () => Math.max(1, Math.floor(navigator.hardwareConcurrency) || 1);

/// Wires the sweep's buttons, its progress and what it found to the page, with the
/// page's own binding taking every count's results.
function wireSweep(module, study) {
  const start = /** @type {HTMLButtonElement} */ ($('sweep-start'));
  const cancel = /** @type {HTMLButtonElement} */ ($('sweep-cancel'));
  const progress = /** @type {HTMLProgressElement} */ ($('sweep-progress'));
  const status = $('sweep-status');
  const link = $('convergenza-data');
  const view = convergenzaView($('convergence'));
  let stop = null;
  let started = 0;
  let file = '';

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
    status.textContent = 'convergenza in corso…';
    stop = startSweep(module, workerSource, study, listener, sweepWorkers());
  });
  // Stops the sweep; nothing of it is shown.
  cancel.addEventListener('click', () => {
    if (stop) stop();
    progress.value = 0;
    $('sweep-done').textContent = '';
    ended('convergenza annullata.');
  });
  offer(link, 'convergenza_data', () => file);
  return view;
}

/// Says so where uPlot did not start: the page goes on without its plots.
function tellIfNoPlots() {
  if (typeof uPlot === 'function') return;
  tellMissing('I grafici non sono disponibili: la libreria che li disegna (uPlot) non si è avviata ' +
    'in questo browser. Il resto funziona: la riga del risultato, la tabella, i file da scaricare ' +
    'e la convergenza.');
}

async function main() {
  watchErrors();
  keepOffline();
  tellIfNoPlots();
  const module = await WebAssembly.compile(moduleBytes(derivModule));
  const study = await instantiate(module);
  $('prompt').textContent = study.prompt();
  const deriv = derivView(study, $);
  offer($('deriv-data'), 'deriv_data', () => study.derivData());
  const convergenza = wireSweep(module, study);
  window.addEventListener('resize', () => {
    deriv.resize();
    convergenza.resize();
  });
  document.body.dataset.ready = 'yes';
  // When the page was ready, for the benchmarks of every engine, some of which run no
  // script of theirs before the page's.
  performance.mark('deriv-ready');
}

main().catch((e) => {
  $('status').textContent = `deriv: la pagina non può avviarsi: ${failureWords(e)}`;
  tellMissing('Il calcolo non si è avviato: il modulo WebAssembly di deriv non funziona in questo ' +
    `browser (${failureWords(e)}), quindi la pagina non dà risposte né grafici. ` +
    'La scheda del laboratorio resta consultabile, e i programmi della console danno gli stessi numeri.');
  document.body.dataset.ready = 'failed';
});
