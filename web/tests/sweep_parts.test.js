// The sweep in parts, run by node through the page's own binding: counts run by some
// instances of the module, exported as numbers and taken by another, give that one the
// same convergenza_data and minima as a whole sweep in one instance; and numbers that no
// run of a count gives are refused, the count left as it was.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const wasm = process.env.DERIV_MODULE || path.join(__dirname, '..', '..', 'build', 'web', 'page.wasm');

/// The compiled module, and a function that gives a new started instance's exports and
/// binding.
async function modules() {
  const module = await WebAssembly.compile(fs.readFileSync(wasm));
  const { bind } = await import('../src/binding.js');
  const { shares } = await import('../src/sweep.js');
  const instance = async () => {
    const { exports: x } = await WebAssembly.instantiate(module, {});
    x._initialize();
    return { x, study: bind(x) };
  };
  return { instance, shares };
}

/// What a sweep found, as the page shows it: the file and the lines of the minima.
const found = (study) => {
  const r = study.sweepResult();
  return { file: r.file, minima: r.minimumLines, least: r.methods.map((m) => m.least) };
};

test('a sweep in parts, taken by one instance, is the whole sweep', async () => {
  const { instance, shares } = await modules();
  const whole = (await instance()).study;
  const total = whole.sweepSize();
  for (let i = 0; i < total; ++i) whole.sweepRun(i);
  const expected = found(whole);
  const counts = whole.sweepCounts();
  assert.equal(counts.length, total);
  assert.equal(expected.file.split('\n').length, total + 1);
  // The shares of some numbers of workers, each share run by the worker whose turn it is,
  // taken in the order the shares end: reversed, to be unlike the counts' own order.
  for (const workers of [1, 2, 3, 15]) {
    const parts = shares(counts, workers);
    assert.deepEqual(parts.flat().sort((a, b) => a - b), counts.map((_, i) => i), `${workers}: every count once`);
    const runners = await Promise.all(Array.from({ length: workers }, instance));
    const results = parts.map((share, j) => ({ share, ...runners[j % workers].study.sweepRunExport(share) }));
    const taker = (await instance()).study;
    const lines = new Array(total);
    for (const { share, numbers, lines: written } of results.reverse()) {
      assert.deepEqual(taker.sweepImport(share, numbers), share.map((i) => counts[i]));
      share.forEach((i, j) => {
        lines[i] = written[j];
      });
    }
    // The file the taker writes of the results it took, and the one of the lines the
    // runners wrote: both the whole sweep's.
    assert.deepEqual(found(taker), expected, `${workers} workers`);
    assert.ok(lines.join('') === expected.file, `${workers} workers: the lines written where the counts ran`);
    assert.ok(lines.every((line, i) => line === taker.sweepLine(i)), `${workers} workers: each line as the taker writes it`);
  }
});

test('sweep_clear forgets every count, run or taken', async () => {
  const { instance } = await modules();
  const { x, study } = await instance();
  study.sweepRun(5);
  study.sweepImport([6], (await instance()).study.sweepRunExport([6]).numbers);
  assert.equal(study.sweepResult().file.split('\n').length, 3);
  study.sweepClear();
  assert.equal(x.sweep_data(), 0);
  assert.equal(study.sweepLine(5), '');
  assert.equal(x.sweep_export(5), 0);
  assert.equal(x.minimum_count(0), 0);
});

test('numbers that no run of the count gives are refused', async () => {
  const { instance } = await modules();
  const { x, study } = await instance();
  const size = x.count_numbers();
  assert.equal(size, 10);
  const total = x.sweep_size();
  // The results of count 3 (index 2), of n = 1 (index 0, where the central methods have
  // none), and of the last count.
  const runner = (await instance()).study;
  const three = runner.sweepRunExport([2]).numbers;
  const one = runner.sweepRunExport([0]).numbers;
  assert.ok(Number.isNaN(one[4]) && one[5] === -1, 'n = 1: no central difference in single precision');
  assert.ok(one[0] >= 0 && one[1] >= 0, 'n = 1: deriv has its largest error');
  const with_ = (numbers, at, value) => {
    const changed = Float64Array.from(numbers);
    changed[at] = value;
    return changed;
  };
  // Each case: what is given, at which index, and whether it is taken.
  const cases = [
    ['the results of count 3', 2, three, true],
    ['the results of count 1', 0, one, true],
    ['at an index before the first', -1, three, false],
    ['at an index past the last', total, three, false],
    ['a sample of -2', 2, with_(three, 1, -2), false],
    ['a sample past n', 2, with_(three, 3, 4), false],
    ['a sample at n, the extrapolated one', 2, with_(three, 1, 3), true],
    ['a sample not whole', 2, with_(three, 3, 1.5), false],
    ['a sample that is NaN', 2, with_(three, 7, NaN), false],
    ['an error that is NaN beside a sample', 2, with_(three, 2, NaN), false],
    ['an error below zero', 2, with_(three, 6, -1e-3), false],
    ['an error that is infinite', 2, with_(three, 8, Infinity), false],
    ['a single-precision error that no float is', 2, with_(three, 2, 0.1), false],
    ['a single-precision error beyond the floats', 2, with_(three, 2, 1e39), false],
    ['a double-precision error that no float is', 2, with_(three, 6, 0.1), true],
    ['no sample, whatever the error', 0, with_(one, 4, 12345), true],
  ];
  for (const [what, i, numbers, taken] of cases) {
    study.sweepClear();
    const answer = study.sweepImport([i], numbers);
    assert.deepEqual(answer, taken ? [x.sweep_count_at(i)] : null, what);
    // A count refused is not there; one taken gives back what was given.
    assert.equal(x.sweep_export(i) !== 0, taken, what);
    if (taken) {
      const back = new Float64Array(x.memory.buffer, x.numbers_buffer(), size);
      numbers.forEach((v, j) => {
        const sampleless = j % 2 === 0 && numbers[j + 1] === -1;
        assert.ok(sampleless ? Number.isNaN(back[j]) : Object.is(back[j], v), `${what}: number ${j}`);
      });
    }
  }
  // The whole share is refused with a wrong length of numbers.
  study.sweepClear();
  assert.equal(study.sweepImport([2, 0], three), null);
  // An export of a count not run gives NaN throughout.
  assert.equal(x.sweep_export(7), 0);
  assert.ok(new Float64Array(x.memory.buffer, x.numbers_buffer(), size).every(Number.isNaN));
});
