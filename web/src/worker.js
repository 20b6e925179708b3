// One of the sweep's workers, started with the page and kept for its life: its own
// instance of the module the page compiled, the pieces of the sweep's work the page hands
// it, a share at a time, and their results given back as numbers, which the page's
// instance takes, with the lines of convergenza_data of the counts the share holds whole.
// Each answer names the sweep it belongs to. A failure is told as a message of its own,
// since a rejection here would never reach the page's onerror. The page starts it from a
// Blob of this script, bundled, which a page opened from a file may do.
import { instantiate } from './binding.js';

/** @type {Promise<ReturnType<typeof import('./binding.js').bind>> | null} */
let study = null;

/// Tells the page what went wrong, in the words of the failure.
function fail(error) {
  const message = error instanceof Error ? error.message : String(error);
  self.postMessage({ kind: 'error', message: message || 'errore sconosciuto' });
}

self.onmessage = async (event) => {
  try {
    const m = event.data;
    if (m.kind === 'module') {
      study = instantiate(m.module);
      // A failure to start is told now, not only at the first share.
      await study;
      return;
    }
    if (m.kind !== 'run' || !study) throw new Error(`messaggio inatteso: ${m.kind}`);
    const { numbers, lines } = (await study).piecesRunExport(m.pieces);
    self.postMessage({ kind: 'results', sweep: m.sweep, numbers, lines }, [numbers.buffer]);
  } catch (e) {
    fail(e);
  }
};
