// The sweep's controller: the counts shared among workers, one a core, as the console's
// pool shares them among threads, or, where no worker starts, run on the page in short
// slices between which the page stays responsive. Each count's results are taken by the
// page's own instance of the module in the count's own place, which then finds the
// minima; each count's line of convergenza_data is written where the count ran, and the
// file is the lines in the counts' order: the same bytes however many workers ran, and
// whichever ran what.
// Cancelled at once either way, with every worker ended; nothing of a cancelled sweep is
// told, and every worker of a sweep is ended as soon as nothing is left for it to do.

/**
 * @typedef {object} Listener What a sweep tells as it goes.
 * @property {(where: 'worker' | 'page', workers: number) => void} started Where it runs,
 *   and in how many workers (0 on the page).
 * @property {(done: number, total: number, n: number) => void} progressed After each share
 *   of counts: how many have run, of how many, and the largest count run so far.
 * @property {(result: import('./binding.js').SweepResult) => void} swept At the end.
 * @property {(message: string) => void} failed Where a worker could not compute its
 *   share: the failure's words. Nothing more is told of the sweep.
 */

/// The slice of the sweep on the page between two looks at the page's events, in ms.
const sliceMilliseconds = 12;

/// How many shares of the work each worker gets on average: enough that the last
/// shares, handed to whichever worker is free, even out the workers' ends.
const sharesPerWorker = 8;

/// A count's cost beyond its samples', in samples: mostly its line of convergenza_data,
/// whose 24 numbers the page's build writes in about the time of 500 samples.
const countOverhead = 500;

/**
 * The sweep's counts in shares: first one share of the smallest counts for each worker,
 * which is quick and gets the module's code compiled at its best before the long counts
 * (a call that has begun goes on in the code it began with); then the rest, the dearest
 * first, so that the longest share starts early and the small ones fill the gaps at the
 * end. Each share holds the indices of counts that together cost about the same, in
 * ascending order, but for the last: once less is left than two shares for each worker,
 * the shares shrink with what is left, to a quarter, so that the workers end together.
 * @param {number[]} counts The counts of the sweep, by index.
 * @param {number} workers
 * @returns {number[][]}
 */
export function shares(counts, workers) {
  const cost = (i) => counts[i] + countOverhead;
  // The counts are distinct: their order is the indices' order.
  const ascending = counts.map((_, i) => i).sort((a, b) => counts[a] - counts[b]);
  const total = ascending.reduce((sum, i) => sum + cost(i), 0);
  const grain = total / (workers * sharesPerWorker);
  const result = [];
  let share = [];
  let weight = 0;
  /// Takes index i into the share, which is closed once it weighs enough.
  const take = (i, enough) => {
    share.push(i);
    weight += cost(i);
    if (weight >= enough) {
      result.push(share.sort((a, b) => a - b));
      share = [];
      weight = 0;
    }
  };
  let next = 0;
  while (result.length < workers && next < ascending.length) take(ascending[next++], grain / 2);
  const rest = ascending.slice(next).reverse();
  let left = rest.reduce((sum, i) => sum + cost(i), 0);
  for (const i of rest) {
    take(i, Math.min(grain, Math.max(left / (workers * 2), grain / 4)));
    left -= cost(i);
  }
  if (share.length > 0) result.push(share.sort((a, b) => a - b));
  return result;
}

/**
 * Starts a sweep of the compiled module in workers made of workerSource, as many as
 * workers says, or on the page; study, the page's own binding, takes every count's
 * results and gives what the sweep found. Returns the function that cancels it.
 * @param {WebAssembly.Module} module
 * @param {string} workerSource
 * @param {ReturnType<typeof import('./binding.js').bind>} study
 * @param {Listener} listener
 * @param {number} workers
 * @returns {() => void}
 */
export function startSweep(module, workerSource, study, listener, workers) {
  const counts = study.sweepCounts();
  const total = counts.length;
  study.sweepClear();
  const queue = shares(counts, Math.max(1, workers));
  /// The workers still there, each with the share it runs (null while it starts).
  const live = new Map();
  let cancelled = false;
  let ended = false;
  let done = 0;
  let largest = 0;
  /// The lines of the file, by index, as the counts end.
  const lines = new Array(total);
  let stopPage = () => {};

  /// Ends every worker still there.
  const endWorkers = () => {
    for (const w of live.keys()) w.terminate();
    live.clear();
  };
  /// The counts of shares taken, told; the end told once all have run.
  const took = (taken) => {
    done += taken.length;
    largest = Math.max(largest, ...taken);
    listener.progressed(done, total, largest);
    if (done === total) {
      ended = true;
      endWorkers();
      listener.swept(study.sweepResult(lines));
    }
  };
  /// The end of a sweep that a worker could not compute, told in the failure's words.
  const fail = (message) => {
    ended = true;
    endWorkers();
    listener.failed(message);
  };
  /// The counts still to run, on the page, once no worker is left to run them.
  const onPage = () => {
    // In ascending order, as the console's pool takes them.
    const rest = queue.splice(0).flat().sort((a, b) => a - b);
    listener.started('page', 0);
    stopPage = sweepOnPage(study, rest, (i, n) => {
      lines[i] = study.sweepLine(i);
      took([n]);
    }, () => cancelled || ended);
  };

  /// Gives the worker its next share, or ends it when none is left.
  const give = (worker) => {
    const share = queue.shift();
    if (share) {
      live.set(worker, share);
      worker.postMessage({ kind: 'run', indices: share });
    } else {
      worker.terminate();
      live.delete(worker);
    }
  };

  let url = null;
  try {
    url = URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }));
    for (let made = 0; made < Math.min(workers, queue.length); ++made) {
      let worker;
      try {
        worker = new Worker(url);
      } catch (e) {
        // A worker that cannot be had only leaves more work to the others.
        if (made === 0) throw e;
        break;
      }
      live.set(worker, null);
      worker.onmessage = (event) => {
        if (cancelled || ended) return;
        const m = event.data;
        if (m.kind === 'error') return fail(m.message);
        const share = live.get(worker);
        const whole = m.numbers instanceof Float64Array && Array.isArray(m.lines) && m.lines.length === share.length;
        const taken = whole && study.sweepImport(share, m.numbers);
        if (!taken) return fail('il calcolo in parallelo ha dato risultati che nessun conteggio dà');
        share.forEach((i, j) => {
          lines[i] = m.lines[j];
        });
        give(worker);
        took(taken);
      };
      // A worker that does not start (its script refused, say): its share goes to the
      // others, or to the page once none is left.
      worker.onerror = (event) => {
        event.preventDefault();
        worker.terminate();
        const share = live.get(worker);
        live.delete(worker);
        if (share) queue.push(share);
        if (!cancelled && !ended && live.size === 0) onPage();
      };
      worker.onmessageerror = () => {
        if (!cancelled && !ended) fail('un messaggio del calcolo in parallelo non si legge');
      };
      worker.postMessage({ kind: 'module', module });
      give(worker);
    }
    listener.started('worker', live.size);
  } catch {
    endWorkers();
    onPage();
  } finally {
    if (url) URL.revokeObjectURL(url);
  }
  return () => {
    cancelled = true;
    endWorkers();
    stopPage();
  };
}

/// Runs the counts of the indices on the page's own instance, a few milliseconds at a
/// time, telling each index and its count as it ends, until all have run or isOver says
/// to stop; returns the function that stops it.
function sweepOnPage(study, indices, took, isOver) {
  let stopped = false;
  let next = 0;
  const slice = () => {
    if (stopped || isOver()) return;
    const until = performance.now() + sliceMilliseconds;
    while (next < indices.length && performance.now() < until && !stopped) {
      const i = indices[next++];
      took(i, study.sweepRun(i));
    }
    if (next < indices.length && !stopped && !isOver()) setTimeout(slice, 0);
  };
  // The first slice after this task: a cancel in the same task stops it before it runs.
  setTimeout(slice, 0);
  return () => {
    stopped = true;
  };
}
