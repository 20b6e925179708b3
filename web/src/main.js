// deriv's page: the console programs' study, from the same C++ compiled to WebAssembly,
// with live plots. The module (module.js holds its bytes) computes and renders every
// line and every number drawn; this script wires the page's parts to it.
/* global derivModule */
import workerSource from 'deriv:worker-source';
import { keepAnswers } from './answers.js';
import { instantiate, moduleBytes } from './binding.js';
import { carryOn, readState } from './carry.js';
import { convergenzaView } from './convergenza_view.js';
import { derivView } from './deriv_view.js';
import { offer } from './downloads.js';
import { startSweep } from './sweep.js';
import { fillWords, minimaWords } from './words.js';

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
      view.draw(result);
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

async function main() {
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
  // The state the links to the worksheet carry there, and that its links bring back.
  carryOn(document.querySelectorAll('a[href$=".html"]'), () => ({
    n: deriv.count(),
    sweep: !$('convergenza-data').hidden,
  }));
  const apply = (hash) => {
    const state = readState(hash);
    if (state.n) deriv.set(state.n);
    const start = /** @type {HTMLButtonElement} */ ($('sweep-start'));
    if (state.sweep && $('convergenza-data').hidden && !start.disabled) start.click();
    return state.n !== null || state.sweep;
  };
  apply(location.hash);
  // In the page in one file the worksheet is a part of this page: its links to a count
  // change only the fragment.
  window.addEventListener('hashchange', () => {
    if (apply(location.hash)) $('deriv').scrollIntoView();
  });
  // The worksheet's answers, where the worksheet is a part of this page: after this
  // script in the one file, and so there only once the whole document is read.
  if (document.readyState === 'loading') await new Promise((done) => document.addEventListener('DOMContentLoaded', done));
  const sheet = document.querySelector('.inclusa h1');
  if (sheet) keepAnswers(sheet.closest('.inclusa'), sheet.textContent);
  document.body.dataset.ready = 'yes';
}

main().catch((e) => {
  $('status').textContent = `deriv: la pagina non può avviarsi: ${e.message}`;
});
