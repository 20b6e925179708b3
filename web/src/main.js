// deriv's page: the console programs' study, from the same C++ compiled to WebAssembly,
// with live plots. The module (module.js holds its bytes) computes and renders every
// line and every number drawn; this script wires the page's parts to it.
/* global derivModule */
import { instantiate, moduleBytes } from './binding.js';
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
  document.body.dataset.ready = 'yes';
}

main().catch((e) => {
  $('status').textContent = `deriv: la pagina non può avviarsi: ${e.message}`;
});
