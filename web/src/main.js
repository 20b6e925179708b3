// deriv's page: the console programs' study, from the same C++ compiled to WebAssembly,
// with live plots. The module (module.js holds its bytes) computes and renders every
// line and every number drawn; this script wires the page's parts to it.
/* global derivModule */
import workerSource from 'deriv:worker-source';
import { instantiate, moduleBytes } from './binding.js';
import { convergenzaView } from './convergenza_view.js';
import { derivView } from './deriv_view.js';
import { offer } from './downloads.js';
import { startSweep } from './sweep.js';

const $ = (id) => document.getElementById(id);

/// Wires the sweep's buttons, its progress and what it found to the page.
function wireSweep(module) {
  const start = /** @type {HTMLButtonElement} */ ($('sweep-start'));
  const cancel = /** @type {HTMLButtonElement} */ ($('sweep-cancel'));
  const progress = /** @type {HTMLProgressElement} */ ($('sweep-progress'));
  const status = $('sweep-status');
  const link = $('convergenza-data');
  const view = convergenzaView($('convergence'));
  let stop = null;
  let started = 0;
  let file = '';

  const listener = {
    started(where) {
      started = performance.now();
      document.body.dataset.sweep = where;
    },
    progressed(done, total, n) {
      progress.max = total;
      progress.value = done;
      $('sweep-done').textContent = `${done} di ${total} (n = ${n})`;
    },
    swept(result) {
      const seconds = (performance.now() - started) / 1000;
      stop = null;
      file = result.file;
      $('minima').textContent = result.minimumLines;
      link.hidden = false;
      start.disabled = false;
      cancel.disabled = true;
      status.textContent = `convergenza completata in ${seconds.toFixed(2)} s.`;
      document.body.dataset.sweepSeconds = String(seconds);
      view.draw(result);
    },
  };

  start.addEventListener('click', () => {
    start.disabled = true;
    cancel.disabled = false;
    link.hidden = true;
    $('minima').textContent = '';
    status.textContent = 'convergenza in corso…';
    stop = startSweep(module, workerSource, listener);
  });
  // Stops the sweep; nothing of it is shown.
  cancel.addEventListener('click', () => {
    if (stop) stop();
    stop = null;
    progress.value = 0;
    $('sweep-done').textContent = '';
    status.textContent = 'convergenza annullata.';
    start.disabled = false;
    cancel.disabled = true;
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
  const convergenza = wireSweep(module);
  window.addEventListener('resize', () => {
    deriv.resize();
    convergenza.resize();
  });
  document.body.dataset.ready = 'yes';
}

main().catch((e) => {
  $('status').textContent = `deriv: la pagina non può avviarsi: ${e.message}`;
});
