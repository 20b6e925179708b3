// The site kept on the device for visits without a network, by its service worker
// (sw.js), where the browser allows one: a site served over HTTPS or from localhost that
// links its manifest. Not from a file, nor in the page in one file, which links none.
import { failureWords, tellMissing } from './missing.js';

/// Starts the site's service worker where it may run.
export function keepOffline() {
  const served = location.protocol === 'https:' || location.protocol === 'http:';
  if (!served || !('serviceWorker' in navigator) || !document.querySelector('link[rel="manifest"]')) return;
  navigator.serviceWorker.register('sw.js').catch((e) => {
    tellMissing(`La pagina non si conserva per l'uso senza rete: ${failureWords(e)}.`);
  });
}
