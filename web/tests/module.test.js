// The page's WebAssembly module, run by node through the page's own binding: it imports
// nothing, its every entry point answers for any argument at any time, and what it gives
// the plots is what convergenza_data holds; and it gives the bytes of the build without
// SIMD, whichever build it is.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const built = (name) => path.join(__dirname, '..', '..', 'build', 'web', name);
const wasm = process.env.DERIV_MODULE || built('page.wasm');
/// The build without SIMD, whose bytes every build's must be.
const plainWasm = process.env.DERIV_MODULE_PLAIN || built('page.wasm');
/// Which build the module is: 'simd' or 'plain'.
const build = process.env.DERIV_MODULE_BUILD || (wasm === plainWasm ? 'plain' : 'simd');

/// The compiled module, a started instance of it and the binding over that instance.
async function start(file = wasm) {
  const module = await WebAssembly.compile(fs.readFileSync(file));
  const instance = await WebAssembly.instantiate(module, {});
  instance.exports._initialize();
  const { bind } = await import('../src/binding.js');
  return { module, x: instance.exports, study: bind(instance.exports) };
}

test('the module imports nothing: the core is free of the platform', async () => {
  const { module } = await start();
  assert.deepEqual(WebAssembly.Module.imports(module), []);
});

test('every entry point gives a defined answer out of range and out of order', async () => {
  const { x, study } = await start();
  const total = x.sweep_size();
  const methods = x.method_count();
  // Before any tables, any read or any sweep; then with indices out of range.
  const cases = [
    ['tables_count()', () => x.tables_count(), 0],
    ['tables_largest()', () => x.tables_largest(), -1],
    ['tables_deriv_data()', () => x.tables_deriv_data(), 0],
    ['read_kind()', () => x.read_kind(), x.read_kind_open()],
    ['read_value()', () => x.read_value(), 0],
    ['read_diagnostic()', () => x.read_diagnostic(), 0],
    ['read_cause()', () => x.read_cause(), -1],
    ['read_quote()', () => x.read_quote(), 0],
    ['read_quote_cut()', () => x.read_quote_cut(), 0],
    ['sweep_data()', () => x.sweep_data(), 0],
    ['tables_rounding()[0]', () => new Float32Array(x.memory.buffer, x.tables_rounding(), 1)[0], NaN],
    ['minimum_count(0)', () => x.minimum_count(0), 0],
    ['minimum_error(0)', () => x.minimum_error(0), NaN],
    ['minimum_label(0)', () => x.minimum_label(0), 0],
    ['sweep_error(0, 0)', () => x.sweep_error(0, 0), NaN],
    ['sweep_h(0)', () => x.sweep_h(0), NaN],
    ['tables_compute(count_min - 1)', () => x.tables_compute(x.count_min() - 1), 0],
    ['tables_compute(count_max + 1)', () => x.tables_compute(x.count_max() + 1), 0],
    ['tables_count() after those', () => x.tables_count(), 0],
    ['sweep_run(-1)', () => x.sweep_run(-1), 0],
    ['sweep_run(sweep_size)', () => x.sweep_run(total), 0],
    ['method_name(-1)', () => x.method_name(-1), 0],
    ['method_name(method_count)', () => x.method_name(methods), 0],
    ['sweep_run(0)', () => x.sweep_run(0), 1],
    ['sweep_error(0, -1)', () => x.sweep_error(0, -1), NaN],
    ['sweep_error(0, method_count)', () => x.sweep_error(0, methods), NaN],
    ['sweep_error(-1, 0)', () => x.sweep_error(-1, 0), NaN],
    ['sweep_truncation(sweep_size, 0)', () => x.sweep_truncation(total, 0), NaN],
    ['sweep_rounding(1, 0), not run', () => x.sweep_rounding(1, 0), NaN],
    ['sweep_h(-1)', () => x.sweep_h(-1), NaN],
    ['minimum_count(-1)', () => x.minimum_count(-1), 0],
    ['minimum_step(method_count)', () => x.minimum_step(methods), NaN],
    ['minimum_at_end(method_count)', () => x.minimum_at_end(methods), 0],
    ['minimum_error_text(-1)', () => x.minimum_error_text(-1), 0],
    ['minimum_step_text(method_count)', () => x.minimum_step_text(methods), 0],
    ['read_feed(-1) of an open read', () => (x.read_begin(), x.read_feed(-1)), x.read_kind_open()],
  ];
  for (const [what, call, expected] of cases) assert.equal(call(), expected, what);
  // A chunk longer than the buffer is read as far as the buffer goes: a value at its
  // end, and a buffer of blanks alone, which leaves the read open after the buffer's
  // bytes and no more.
  x.read_begin();
  const buffer = new Uint8Array(x.memory.buffer, x.text_buffer(), x.text_capacity());
  buffer.fill(0x20);
  buffer.set([0x37, 0x0a], buffer.length - 2);
  assert.equal(x.read_feed(x.text_capacity() * 4), x.read_kind_value());
  assert.equal(x.read_value(), 7);
  x.read_begin();
  buffer.fill(0x20);
  assert.equal(x.read_feed(x.text_capacity() * 4), x.read_kind_open());
  assert.equal(x.read_taken(), x.text_capacity());
  // The binding's reads of lines longer than the buffer, in chunks.
  const blanks = ' '.repeat(3 * x.text_capacity());
  assert.deepEqual(study.read(`${blanks}12 e poi`), { kind: 'value', value: 12 });
  assert.deepEqual(study.read(blanks), { kind: 'open' });
  assert.deepEqual(study.read(','), { kind: 'empty' });
  assert.equal(study.read('dieci').kind, 'failure');
});

test('a long line\'s diagnostic is the one of its value alone, wherever its chunks end', async () => {
  const { x, study } = await start();
  // The binding feeds a long line in chunks of a third of the buffer's bytes, in code
  // units; the blanks before a value put the value's characters astride each chunk's
  // end, in units and in bytes, and past the buffer's own length.
  const most = Math.floor(x.text_capacity() / 3);
  const counts = [];
  for (const end of [most, 2 * most, x.text_capacity()]) for (let b = end - 6; b <= end + 1; ++b) counts.push(b);
  const values = [
    ['accented letters', 'àèìòùáéíóúâêîôûäëïöü'.repeat(4)],
    ['pairs of surrogates', '😀🙂😉😎'.repeat(10)],
    ['letters of one, two, three and four bytes', 'aé€😀'.repeat(10)],
  ];
  for (const [what, value] of values) {
    const alone = study.read(value);
    assert.equal(alone.kind, 'failure', what);
    for (const b of counts) {
      assert.deepEqual(study.read(`${' '.repeat(b)}${value}`), alone, `${what} after ${b} blanks`);
    }
  }
});

test('what the plots take is what convergenza_data holds', async () => {
  const { study } = await start();
  const total = study.sweepSize();
  for (let i = 0; i < total; ++i) study.sweepRun(i);
  const result = study.sweepResult();
  const rows = result.file.trimEnd().split('\n').map((line) => line.trim().split(/ +/));
  assert.equal(rows.length, total);
  assert.equal(result.methods.length, 4);
  const last = Number(rows[rows.length - 1][0]);
  // The file's text read back in the number's own precision: single for the first two
  // methods' errors and models and for h, double for the others.
  const single = (t) => Math.fround(parseFloat(t));
  rows.forEach((row, i) => assert.equal(result.steps[i], single(row[1]), `h at line ${i + 1}`));
  result.methods.forEach((m, method) => {
    const read = method < 2 ? single : parseFloat;
    const column = 8 + 4 * method;
    rows.forEach((row, i) => {
      const where = `${m.name}, line ${i + 1}`;
      assert.ok(Object.is(m.errors[i], read(row[column - 1])), `error of ${where}`);
      assert.equal(m.truncation[i], read(row[column + 1]), `truncation of ${where}`);
      assert.equal(m.rounding[i], read(row[column + 2]), `rounding of ${where}`);
    });
    // The least error, the first of equal ones in ascending count, as the file has it.
    let best = -1;
    rows.forEach((row, i) => {
      const e = parseFloat(row[column - 1]);
      if (!Number.isNaN(e) && (best < 0 || e < parseFloat(rows[best][column - 1]))) best = i;
    });
    const count = Number(rows[best][0]);
    assert.equal(m.least.errorText, rows[best][column - 1], m.name);
    assert.equal(m.least.error, m.errors[best], m.name);
    assert.equal(m.least.count, count, m.name);
    assert.equal(m.least.step, read(rows[best][method < 2 ? 1 : 23]), m.name);
    assert.equal(m.least.stepText, rows[best][method < 2 ? 1 : 23], m.name);
    assert.equal(m.least.atEnd, count === last, m.name);
    assert.equal(m.least.label, count === last ? 'fine della scansione' : 'minimo', m.name);
    assert.ok(result.minimumLines.includes(`${m.name}:`), m.name);
  });
});

/// The spacing of the floats from the float x >= 0 up: the next float's bits less x.
function ulpAbove(x) {
  const bits = new Uint32Array(new Float32Array([x]).buffer);
  bits[0] += 1;
  return new Float32Array(bits.buffer)[0] - x;
}

test('the rounding bound is the samples\' and the abscissae\' rounding over the step', async () => {
  const { study } = await start();
  const u = 2 ** -24;
  for (const n of [1, 2, 10, 592, 1000]) {
    study.tables(n);
    const t = study.lastTables();
    // The file's columns read back as the floats they are: x, sin x, cos x.
    const rows = study.derivData().trimEnd().split('\n').map((line) => line.trim().split(/ +/).map(Number));
    const [x, f, c] = [1, 2, 3].map((i) => rows.map((row) => Math.fround(row[i])));
    assert.equal(t.rounding.length, n + 1);
    for (let k = 0; k < n; ++k) {
      const samples = u * (Math.abs(f[k]) + Math.abs(f[k + 1]));
      const abscissae = ulpAbove(x[k + 1]) * Math.abs(c[k]);
      assert.equal(t.rounding[k], Math.fround((samples + abscissae) / t.step), `${n} intervals, k = ${k}`);
    }
    assert.ok(Number.isNaN(t.rounding[n]), `none at the last sample of ${n}`);
  }
});

/// What a build writes: convergenza_data of the whole sweep, its lines of the minima, and
/// deriv_data with its report line at some counts.
async function written(file) {
  const { study } = await start(file);
  for (let i = 0; i < study.sweepSize(); ++i) study.sweepRun(i);
  const r = study.sweepResult();
  const tables = [1, 2, 10, 592, 1000].map((n) => ({ n, report: study.tables(n), data: study.derivData() }));
  return { file: r.file, minima: r.minimumLines, tables };
}

test('the module writes the bytes of the build without SIMD, and the expected sweep', async () => {
  const { sineDependent, expectation } = require('./expectation');
  const [mine, plain] = await Promise.all([written(wasm), written(plainWasm)]);
  assert.equal(sineDependent(mine.file, mine.minima), expectation());
  // Compared whole, not by assert's diff of two strings of a hundred kilobytes.
  assert.ok(mine.file === plain.file, 'convergenza_data is the plain build\'s');
  assert.equal(mine.minima, plain.minima);
  mine.tables.forEach((t, i) => {
    assert.ok(t.data.length > 0 && t.data === plain.tables[i].data, `deriv_data at ${t.n}`);
    assert.equal(t.report, plain.tables[i].report, `the report line at ${t.n}`);
  });
});

/// An unsigned LEB128 number of bytes at at; gives it and the offset after it.
function leb(bytes, at) {
  let value = 0;
  for (let shift = 0; ; shift += 7) {
    const b = bytes[at++];
    value += (b & 0x7f) * 2 ** shift;
    if (b < 0x80) return [value, at];
  }
}

/// How many functions of the module's code declare a local of SIMD's type, v128 (0x7b):
/// code of the SIMD instructions keeps its vectors in such locals. Reads only the
/// sections' sizes and each body's declarations of locals.
function simdFunctions(bytes) {
  let at = 8;
  while (at < bytes.length) {
    const id = bytes[at];
    const [size, start] = leb(bytes, at + 1);
    at = start + size;
    if (id !== 10) continue;
    let [bodies, p] = leb(bytes, start);
    let found = 0;
    for (; bodies > 0; --bodies) {
      const [length, body] = leb(bytes, p);
      let [groups, q] = leb(bytes, body);
      let vectors = false;
      for (; groups > 0; --groups) {
        q = leb(bytes, q)[1];
        vectors ||= bytes[q++] === 0x7b;
      }
      if (vectors) ++found;
      p = body + length;
    }
    return found;
  }
  return 0;
}

test(`the ${build} build ${build === 'simd' ? 'runs' : 'has no'} SIMD code`, () => {
  const found = simdFunctions(fs.readFileSync(wasm));
  if (build === 'simd') assert.ok(found > 0, 'no function keeps a vector: built without -msimd128?');
  else assert.equal(found, 0, 'functions of SIMD in the build for browsers without it');
});
