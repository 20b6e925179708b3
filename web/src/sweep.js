// The sweep's controller: the sweep in a worker of its own, or, where no worker starts,
// on the page in short slices between which the page stays responsive; cancelled at
// once either way, and nothing of a cancelled sweep is told.
import { instantiate } from './binding.js';

/**
 * @typedef {object} Listener What a sweep tells as it goes.
 * @property {(done: number, total: number, n: number) => void} progressed After each count.
 * @property {(result: import('./binding.js').SweepResult) => void} swept At the end.
 * @property {(where: 'worker' | 'page') => void} started Where it runs.
 */

/// The slice of the sweep on the page between two looks at the page's events, in ms.
const sliceMilliseconds = 12;

/**
 * Starts a sweep of the compiled module in a worker made of workerSource, or on the
 * page; returns the function that cancels it.
 * @param {WebAssembly.Module} module
 * @param {string} workerSource
 * @param {Listener} listener
 * @returns {() => void}
 */
export function startSweep(module, workerSource, listener) {
  let cancelled = false;
  let stop = () => {};
  const onPage = () => {
    stop = sweepOnPage(module, listener, () => cancelled);
  };
  try {
    const url = URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }));
    const worker = new Worker(url);
    URL.revokeObjectURL(url);
    stop = () => worker.terminate();
    // A message that was on its way when the sweep was cancelled is not told.
    worker.onmessage = (event) => {
      if (cancelled) return;
      const m = event.data;
      if (m.kind === 'progress') listener.progressed(m.done, m.total, m.n);
      else listener.swept(m.result);
    };
    worker.onerror = () => {
      worker.terminate();
      if (!cancelled) onPage();
    };
    worker.postMessage({ module });
    listener.started('worker');
  } catch {
    onPage();
  }
  return () => {
    cancelled = true;
    stop();
  };
}

/// The sweep on this page, a few milliseconds at a time, until it ends or isCancelled
/// says so; returns the function that stops it.
function sweepOnPage(module, listener, isCancelled) {
  let stopped = false;
  listener.started('page');
  instantiate(module).then((study) => {
    const total = study.sweepSize();
    let i = 0;
    const slice = () => {
      if (stopped || isCancelled()) return;
      const until = performance.now() + sliceMilliseconds;
      while (i < total && performance.now() < until) {
        const n = study.sweepRun(i++);
        listener.progressed(i, total, n);
      }
      if (i < total) setTimeout(slice, 0);
      else listener.swept(study.sweepResult());
    };
    slice();
  });
  return () => {
    stopped = true;
  };
}
