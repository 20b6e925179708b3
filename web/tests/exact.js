// Exact arithmetic for the checks of deriv_data: rationals of BigInts, the decimal text
// of the file read exactly, and the rounding of an exact value to single precision, so
// that every stored difference, extrapolation and error is compared with the exact
// formula rounded once, independently of any floating-point unit.
'use strict';

/// A rational n/d with d > 0.
const rational = (n, d = 1n) => (d < 0n ? { n: -n, d: -d } : { n, d });
const sub = (a, b) => rational(a.n * b.d - b.n * a.d, a.d * b.d);
const add = (a, b) => rational(a.n * b.d + b.n * a.d, a.d * b.d);
const mul = (a, b) => rational(a.n * b.n, a.d * b.d);
const div = (a, b) => rational(a.n * b.d, a.d * b.n);
const abs = (a) => rational(a.n < 0n ? -a.n : a.n, a.d);

/// The exact value of a float (held in a JS number): every float times 2^149 is an
/// integer, and the product is exact in double precision.
function ofFloat(v) {
  return rational(BigInt(v * 2 ** 149), 2n ** 149n);
}

/// The exact value of a decimal text such as "-8.742278e-08" or "0.15579201".
function ofText(text) {
  const m = /^(-?)(\d+)(?:\.(\d*))?(?:e([+-]\d+))?$/.exec(text);
  if (!m) throw new Error(`not a number: ${text}`);
  const fraction = m[3] || '';
  let n = BigInt(m[2] + fraction);
  let d = 10n ** BigInt(fraction.length);
  const e = Number(m[4] || 0);
  if (e >= 0) n *= 10n ** BigInt(e);
  else d *= 10n ** BigInt(-e);
  return rational(m[1] ? -n : n, d);
}

/// The bits a BigInt needs.
const bitLength = (x) => (x === 0n ? 0 : x.toString(2).length);

/// The exact value rounded once to single precision, to nearest with ties to even
/// (subnormals included); as a JS number.
function toFloat(a) {
  if (a.n === 0n) return 0;
  const negative = a.n < 0n;
  const n = negative ? -a.n : a.n;
  // The exponent e of the last bit of a 24-bit significand: n/d = q · 2^e.
  let e = Math.max(bitLength(n) - bitLength(a.d) - 24, -149);
  const quotient = (exp) => (exp >= 0 ? [n, a.d << BigInt(exp)] : [n << BigInt(-exp), a.d]);
  let [num, den] = quotient(e);
  while (num / den >= 1n << 24n) [num, den] = quotient(++e);
  while (e > -149 && num / den < 1n << 23n) [num, den] = quotient(--e);
  let q = num / den;
  const twice = 2n * (num - q * den);
  if (twice > den || (twice === den && q % 2n === 1n)) q += 1n;
  const value = Number(q) * 2 ** e;
  return negative ? -value : value;
}

module.exports = { rational, sub, add, mul, div, abs, ofFloat, ofText, toFloat };
