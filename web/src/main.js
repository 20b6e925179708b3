// deriv's page: the console programs' study, from the same C++ compiled to WebAssembly,
// with live plots. The module (of the build pick_module.js picks) computes and renders
// every line and every number drawn; this script wires the page's parts to it.
/* global uPlot */
import { keepAnswers } from './answers.js';
import { instantiate, moduleBytes } from './binding.js';
import { carryOn, readState } from './carry.js';
import { convergenzaView } from './convergenza_view.js';
import { derivView } from './deriv_view.js';
import { offer } from './downloads.js';
import { failureWords, tellMissing, watchErrors } from './missing.js';
import { keepOffline } from './offline.js';
import { pickModule } from './pick_module.js';

const $ = (id) => document.getElementById(id);

/// Runs job once the page has nothing else to do (or within a second).
function whenIdle(job) {
  if (typeof requestIdleCallback === 'function') requestIdleCallback(job, { timeout: 1000 });
  else setTimeout(job, 0);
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
  const { build, base64 } = await pickModule();
  // Which build runs, for whoever looks (the tests, a teacher's developer tools).
  document.body.dataset.module = build;
  const module = await WebAssembly.compile(moduleBytes(base64));
  const study = await instantiate(module);
  $('prompt').textContent = study.prompt();
  const deriv = derivView(study, $);
  offer($('deriv-data'), 'deriv_data', () => study.derivData());
  const convergenza = convergenzaView(module, study, $);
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
  // When the page was ready, for the benchmarks of every engine, some of which run no
  // script of theirs before the page's.
  performance.mark('deriv-ready');
  // The sweep's workers only now, so that their start does not delay the page's first
  // answer.
  whenIdle(() => convergenza.prepare());
}

main().catch((e) => {
  $('status').textContent = `deriv: la pagina non può avviarsi: ${failureWords(e)}`;
  tellMissing('Il calcolo non si è avviato: il modulo WebAssembly di deriv non funziona in questo ' +
    `browser (${failureWords(e)}), quindi la pagina non dà risposte né grafici. ` +
    'La scheda del laboratorio resta consultabile, e i programmi della console danno gli stessi numeri.');
  document.body.dataset.ready = 'failed';
});
