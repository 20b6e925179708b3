// The sweep's worker: its own instance of the module the page compiled, the sweep one
// count at a time, the progress after each, what it found at the end. The page starts it
// from a Blob of this script, bundled, which a page opened from a file may do.
import { instantiate } from './binding.js';

self.onmessage = async (event) => {
  const study = await instantiate(event.data.module);
  const total = study.sweepSize();
  for (let i = 0; i < total; ++i) {
    const n = study.sweepRun(i);
    self.postMessage({ kind: 'progress', done: i + 1, total, n });
  }
  self.postMessage({ kind: 'done', result: study.sweepResult() });
};
