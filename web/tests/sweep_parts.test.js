// The sweep in parts, run by node through the page's own binding: pieces of the work run
// by some instances of the module, exported as numbers and taken by another, give that one
// the same convergenza_data and minima as a whole sweep in one instance; and numbers that
// no run of a piece gives are refused, the piece left as it was.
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
  const { first, lengths } = whole.sweepPieces();
  assert.ok(first[total] > total, 'the largest counts are cut into pieces');
  // The shares of some numbers of workers, each share run by the worker whose turn it is,
  // taken in the order the shares end: reversed, to be unlike the pieces' own order.
  for (const workers of [1, 2, 3, 15]) {
    const parts = shares(lengths, workers);
    assert.deepEqual(parts.flat().sort((a, b) => a - b), lengths.map((_, q) => q), `${workers}: every piece once`);
    const runners = await Promise.all(Array.from({ length: workers }, instance));
    const results = parts.map((share, j) => ({ share, ...runners[j % workers].study.piecesRunExport(share) }));
    const taker = (await instance()).study;
    const lines = new Array(total);
    const countOf = (q) => first.findLastIndex((f) => f <= q);
    for (const { share, numbers, lines: written } of results.reverse()) {
      assert.deepEqual(taker.piecesImport(share, numbers), share.map((q) => counts[countOf(q)]));
      share.forEach((q, j) => {
        if (written[j]) lines[countOf(q)] = written[j];
      });
    }
    // The file the taker writes of the results it took, and the one of the lines the
    // runners wrote of the counts they ran whole, the taker's for the others: both the
    // whole sweep's.
    assert.deepEqual(found(taker), expected, `${workers} workers`);
    const file = Array.from(lines, (line, i) => line ?? taker.sweepLine(i)).join('');
    assert.ok(file === expected.file, `${workers} workers: the lines written where the counts ran`);
    assert.ok(lines.every((line, i) => line === undefined || line === taker.sweepLine(i)), `${workers} workers: each line written as the taker writes it`);
    assert.ok(lines.filter((line) => line !== undefined).length >= 1000, `${workers} workers: the lines of the counts run whole written where they ran`);
  }
});

test('sweep_clear forgets every count and piece, run or taken', async () => {
  const { instance } = await modules();
  const { x, study } = await instance();
  study.sweepRun(5);
  study.piecesImport([6], (await instance()).study.piecesRunExport([6]).numbers);
  assert.equal(study.sweepResult().file.split('\n').length, 3);
  study.sweepClear();
  assert.equal(x.sweep_data(), 0);
  assert.equal(study.sweepLine(5), '');
  assert.equal(x.piece_export(6), 0);
  assert.equal(x.minimum_count(0), 0);
});

test('numbers that no run of the piece gives are refused', async () => {
  const { instance } = await modules();
  const { x, study } = await instance();
  const size = x.count_numbers();
  assert.equal(size, 10);
  const total = x.piece_total();
  // The results of count 3 (piece 2), of n = 1 (piece 0, where the central methods have
  // none), and of the first, second and last of the pieces of a million intervals, cut
  // at 65,536 samples.
  const runner = (await instance()).study;
  const three = runner.piecesRunExport([2]).numbers;
  const one = runner.piecesRunExport([0]).numbers;
  const million = x.piece_first(x.sweep_size() - 1);
  assert.equal(x.piece_length(million), 65536);
  assert.equal(total - million, 16);
  const head = runner.piecesRunExport([million]).numbers;
  const second = runner.piecesRunExport([million + 1]).numbers;
  const tail = runner.piecesRunExport([total - 1]).numbers;
  assert.ok(Number.isNaN(one[4]) && one[5] === -1, 'n = 1: no central difference in single precision');
  assert.ok(one[0] >= 0 && one[1] >= 0, 'n = 1: deriv has its largest error');
  const with_ = (numbers, at, value) => {
    const changed = Float64Array.from(numbers);
    changed[at] = value;
    return changed;
  };
  // Each case: what is given, at which piece, and whether it is taken.
  const cases = [
    ['the results of count 3', 2, three, true],
    ['the results of count 1', 0, one, true],
    ['at a piece before the first', -1, three, false],
    ['at a piece past the last', total, three, false],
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
    ['the first piece of a million intervals', million, head, true],
    ['a sample past the first piece', million, with_(head, 3, 65536), false],
    ['the extrapolated sample in a piece before the last', million, with_(head, 1, 1e6), false],
    ['a sample before the second piece', million + 1, with_(second, 7, 65535), false],
    ['the second piece at its first sample', million + 1, with_(second, 7, 65536), true],
    ['the last piece', total - 1, tail, true],
    ['the extrapolated sample in the last piece', total - 1, with_(tail, 1, 1e6), true],
    ['a forward difference at the extrapolated sample', total - 1, with_(tail, 3, 1e6), false],
  ];
  for (const [what, q, numbers, taken] of cases) {
    study.sweepClear();
    const answer = study.piecesImport([q], numbers);
    assert.deepEqual(answer, taken ? [q < million ? x.sweep_count_at(q) : 1000000] : null, what);
    // A piece refused is not there; one taken gives back what was given.
    assert.equal(x.piece_export(q) !== 0, taken, what);
    if (taken) {
      const back = new Float64Array(x.memory.buffer, x.numbers_buffer(), size);
      numbers.forEach((v, j) => {
        const sampleless = j % 2 === 0 && numbers[j + 1] === -1;
        assert.ok(sampleless ? Number.isNaN(back[j]) : Object.is(back[j], v), `${what}: number ${j}`);
      });
    }
  }
  // A count cut in pieces has run only once all its pieces are in.
  study.sweepClear();
  assert.ok(study.piecesImport([million, total - 1], Float64Array.of(...head, ...tail)));
  assert.equal(study.sweepLine(x.sweep_size() - 1), '');
  // The whole share is refused with a wrong length of numbers.
  study.sweepClear();
  assert.equal(study.piecesImport([2, 0], three), null);
  // An export of a piece not run gives NaN throughout.
  assert.equal(x.piece_export(7), 0);
  assert.ok(new Float64Array(x.memory.buffer, x.numbers_buffer(), size).every(Number.isNaN));
});
