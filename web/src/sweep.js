// The sweep's controller: the pieces of its work (the largest counts cut in pieces as the
// console cuts them, each other count whole) shared among a pool of workers, one a core,
// started with the page and kept for its life, as the console's pool shares them among
// threads; or, where no worker starts, run on the page in short slices between which the
// page stays responsive. Each piece's results are taken by the page's own instance of the
// module in the piece's own place, which merges a count's pieces in ascending k and then
// finds the minima; the line of convergenza_data of a count run whole is written where it
// ran, the others on the page, and the file is the lines in the counts' order: the same
// bytes however many workers ran, and whichever ran what.
// Cancelled at once either way: the workers still busy are ended, and fresh ones take
// their places in the background, so that the pool never holds more than its size.
// Nothing of a cancelled sweep is told.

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

/// How many shares each worker holds at once: the one it runs and the next.
const inFlight = 2;

/// How many shares of the work each worker gets on average: enough that the last
/// shares, handed to whichever worker is free, even out the workers' ends.
const sharesPerWorker = 8;

/// A piece's cost beyond its samples', in samples: mostly its count's line of
/// convergenza_data, whose 24 numbers the page's build writes in about the time of 500
/// samples.
const countOverhead = 500;

/**
 * The sweep's pieces in shares: first one share of the smallest pieces for each worker,
 * which is quick and gets the module's code compiled at its best before the long counts
 * (a call that has begun goes on in the code it began with); then the rest, the dearest
 * first, so that the longest share starts early and the small ones fill the gaps at the
 * end. Each share holds the indices of pieces that together cost about the same, in
 * ascending order, but for the last: once less is left than two shares for each worker,
 * the shares shrink with what is left, to a quarter, so that the workers end together.
 * @param {number[]} lengths The samples of each piece of the sweep, by index.
 * @param {number} workers
 * @returns {number[][]}
 */
export function shares(lengths, workers) {
  const cost = (i) => lengths[i] + countOverhead;
  const ascending = lengths.map((_, i) => i).sort((a, b) => lengths[a] - lengths[b] || a - b);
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
 * @typedef {object} Pool The sweep's workers, made of workerSource, each with its own
 *   instance of the compiled module.
 * @property {Set<Worker>} live The workers there now, at most the pool's size.
 * @property {number} size
 * @property {() => void} fill Makes workers until the pool has its size, or one cannot
 *   be made.
 * @property {(worker: Worker) => void} end Ends a worker; the pool is short of it until
 *   the next fill.
 * @property {?{ message: Function, error: Function, unreadable: Function }} sweep The
 *   sweep that the workers' events go to; while none, a worker that fails is ended.
 */

/**
 * The pool of size workers of the compiled module, none made yet.
 * @param {WebAssembly.Module} module
 * @param {string} workerSource
 * @param {number} size
 * @returns {Pool}
 */
export function workerPool(module, workerSource, size) {
  /** @type {string | null} */
  let url = null;
  /** @type {Pool} */
  const pool = {
    live: new Set(),
    size,
    sweep: null,
    fill() {
      try {
        // One address for the page's life, from which fresh workers are made.
        url ??= URL.createObjectURL(new Blob([workerSource], { type: 'text/javascript' }));
        while (pool.live.size < size) pool.live.add(made(new Worker(url)));
      } catch {
        // A worker that cannot be had only leaves more work to the others, or the page.
      }
    },
    end(worker) {
      worker.terminate();
      pool.live.delete(worker);
    },
  };
  /// The worker, its events handed to the sweep there is, its instance begun.
  const made = (worker) => {
    worker.onmessage = (event) => {
      if (pool.sweep) pool.sweep.message(worker, event.data);
      else if (event.data.kind === 'error') pool.end(worker);
    };
    // A worker that does not start (its script refused, say).
    worker.onerror = (event) => {
      event.preventDefault();
      pool.end(worker);
      if (pool.sweep) pool.sweep.error(worker);
    };
    worker.onmessageerror = () => {
      if (pool.sweep) pool.sweep.unreadable();
    };
    worker.postMessage({ kind: 'module', module });
    return worker;
  };
  return pool;
}

/// The sweeps started, each one's answers known by its number.
let sweeps = 0;

/**
 * Starts a sweep in the pool's workers, or on the page where the pool has none; study,
 * the page's own binding, takes every piece's results and gives what the sweep found.
 * Returns the function that cancels it.
 * @param {Pool} pool
 * @param {ReturnType<typeof import('./binding.js').bind>} study
 * @param {Listener} listener
 * @returns {() => void}
 */
export function startSweep(pool, study, listener) {
  const counts = study.sweepCounts();
  const total = counts.length;
  const { first, lengths } = study.sweepPieces();
  study.sweepClear();
  const id = ++sweeps;
  /// The count of each piece, and the pieces of each count not yet in.
  const owner = new Int32Array(lengths.length);
  const missing = new Int32Array(total);
  for (let i = 0; i < total; ++i) {
    owner.fill(i, first[i], first[i + 1]);
    missing[i] = first[i + 1] - first[i];
  }
  pool.fill();
  const queue = shares(lengths, Math.max(1, pool.live.size));
  /// The workers that run shares of this sweep, each with its shares in the order given.
  const busy = new Map();
  let cancelled = false;
  let ended = false;
  let done = 0;
  let largest = 0;
  /// The lines of the file, by count, as the counts end.
  const lines = new Array(total);
  let stopPage = () => {};

  /// The pool's workers no longer this sweep's.
  const release = () => {
    if (pool.sweep === handlers) pool.sweep = null;
  };
  /// The sweep's end.
  const end = () => {
    ended = true;
    release();
  };
  /// The pieces taken, and the lines written where their counts ran: the counts that
  /// they complete told, the end once all have run.
  const took = (pieces, written) => {
    const complete = [];
    pieces.forEach((q, j) => {
      const i = owner[q];
      if (written[j]) lines[i] = written[j];
      if (--missing[i] > 0) return;
      lines[i] ||= study.sweepLine(i);
      complete.push(counts[i]);
    });
    if (complete.length === 0) return;
    done += complete.length;
    largest = Math.max(largest, ...complete);
    listener.progressed(done, total, largest);
    if (done === total) {
      end();
      listener.swept(study.sweepResult(lines));
    }
  };
  /// The end of a sweep that a worker could not compute, told in the failure's words.
  /// No worker of the pool is trusted after it: all are ended, and the next sweep makes
  /// fresh ones.
  const fail = (message) => {
    end();
    for (const w of [...pool.live]) pool.end(w);
    listener.failed(message);
  };
  /// The pieces still to run, on the page, once no worker is left to run them.
  const onPage = () => {
    release();
    // In ascending order, as the console's pool takes them.
    const rest = queue.splice(0).flat().sort((a, b) => a - b);
    listener.started('page', 0);
    stopPage = sweepOnPage(study, rest, (q) => took([q], ['']), () => cancelled || ended);
  };
  /// Gives the worker its next share, if one is left.
  const give = (worker) => {
    const share = queue.shift();
    if (!share) return;
    if (!busy.has(worker)) busy.set(worker, []);
    busy.get(worker).push(share);
    worker.postMessage({ kind: 'run', sweep: id, pieces: share });
  };
  const handlers = {
    message(worker, m) {
      if (cancelled || ended) return;
      if (m.kind === 'error') return fail(m.message);
      const given = busy.get(worker);
      // An answer to an earlier sweep (posted as it was cancelled) is not this one's.
      if (m.sweep !== id || !given) return;
      // A worker answers its shares in the order they were given.
      const share = given.shift();
      if (given.length === 0) busy.delete(worker);
      const whole = m.numbers instanceof Float64Array && Array.isArray(m.lines) && m.lines.length === share.length;
      if (!whole || !study.piecesImport(share, m.numbers)) {
        return fail('il calcolo in parallelo ha dato risultati che nessun conteggio dà');
      }
      give(worker);
      took(share, m.lines);
    },
    // Its share goes to the others, or to the page once none is left.
    error(worker) {
      if (cancelled || ended) return;
      const given = busy.get(worker) ?? [];
      busy.delete(worker);
      queue.push(...given);
      if (pool.live.size === 0) return onPage();
      for (const w of pool.live) if (!busy.has(w)) give(w);
    },
    unreadable() {
      if (!cancelled && !ended) fail('un messaggio del calcolo in parallelo non si legge');
    },
  };

  if (pool.live.size === 0) {
    onPage();
  } else {
    pool.sweep = handlers;
    listener.started('worker', pool.live.size);
    // Two shares each: a worker that ends one goes on with the next while the page takes
    // its results and gives it another, instead of waiting a message's round trip.
    for (let n = 0; n < inFlight; ++n) for (const w of pool.live) give(w);
  }
  return () => {
    cancelled = true;
    stopPage();
    if (ended) return;
    end();
    // The work stops at once: the busy workers are ended, and fresh ones made in their
    // places once this task is over.
    for (const w of busy.keys()) pool.end(w);
    busy.clear();
    setTimeout(() => {
      if (!pool.sweep) pool.fill();
    }, 0);
  };
}

/// Runs the pieces of the indices on the page's own instance, a few milliseconds at a
/// time, telling each as it ends, until all have run or isOver says to stop; returns the
/// function that stops it.
function sweepOnPage(study, pieces, took, isOver) {
  let stopped = false;
  let next = 0;
  const slice = () => {
    if (stopped || isOver()) return;
    const until = performance.now() + sliceMilliseconds;
    while (next < pieces.length && performance.now() < until && !stopped) {
      const q = pieces[next++];
      study.pieceRun(q);
      took(q);
    }
    if (next < pieces.length && !stopped && !isOver()) setTimeout(slice, 0);
  };
  // The first slice after this task: a cancel in the same task stops it before it runs.
  setTimeout(slice, 0);
  return () => {
    stopped = true;
  };
}
