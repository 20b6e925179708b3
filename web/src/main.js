// deriv's page: the console programs' study, from the same C++ compiled to WebAssembly,
// with live plots. The module (module.js holds its bytes) computes and renders every
// line and every number drawn; this script wires the page's parts to it.
/* global derivModule */
import { keepAnswers } from './answers.js';
import { instantiate, moduleBytes } from './binding.js';
import { carryOn, readState } from './carry.js';
import { convergenzaView } from './convergenza_view.js';
import { derivView } from './deriv_view.js';
import { offer } from './downloads.js';

const $ = (id) => document.getElementById(id);

async function main() {
  const module = await WebAssembly.compile(moduleBytes(derivModule));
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
}

main().catch((e) => {
  $('status').textContent = `deriv: la pagina non può avviarsi: ${e.message}`;
});
