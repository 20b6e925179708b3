// The typed binding to the page's WebAssembly module: its entry points (web/module/page.cc) as
// methods that take and give JavaScript values, over one instance of the module. The
// page has one instance, the sweep's worker another; both start from one compiled module.

/**
 * @typedef {object} Read What the module made of a typed line.
 * @property {'value' | 'empty' | 'failure' | 'open'} kind A value, the empty value, a
 *   failure with the console's diagnostic, or nothing yet (the console would go on to the
 *   next line).
 * @property {number} [value] The value, for a value.
 * @property {string} [message] The console's diagnostic, for a failure.
 * @property {'not-integer' | 'out-of-range' | 'bad-repeat' | null} [cause] What the
 *   failure found wrong with the value, for a failure (null for another cause).
 * @property {string} [quote] The start of the bad value, as typed, for a failure.
 * @property {boolean} [cut] Whether the bad value goes on beyond the quote.
 */

/**
 * @typedef {object} Least One method's least error over the sweep, as convergenza finds it.
 * @property {number} error The error.
 * @property {string} errorText The error as convergenza_data writes it.
 * @property {number} count Its count of intervals.
 * @property {number} step Its step, in the method's precision.
 * @property {string} stepText Its step as convergenza_data writes it.
 * @property {boolean} atEnd Whether it lies at the sweep's last count.
 * @property {string} label The plots' name of it: a minimum, or where the sweep ends.
 */

/**
 * @typedef {object} Method What the sweep found for one method, count by count.
 * @property {string} name The method's name.
 * @property {Float64Array} errors The largest error at each count (NaN where none).
 * @property {Float64Array} truncation The model's truncation term at each count.
 * @property {Float64Array} rounding The model's rounding term at each count.
 * @property {Least} least Its least error.
 */

/**
 * @typedef {object} SweepResult What a whole sweep found, as plain data a worker can post.
 * @property {string} file convergenza_data.
 * @property {string} minimumLines The console's lines of the minima.
 * @property {Float64Array} steps The single-precision step h at each count, ascending count.
 * @property {Method[]} methods The methods, in the order of the file's columns.
 */

/// The module's bytes, from the base64 text that module.js holds.
export function moduleBytes(base64) {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return bytes;
}

/// A new instance of the compiled module, started, and its binding.
export async function instantiate(module) {
  const instance = await WebAssembly.instantiate(module, {});
  const x = instance.exports;
  x._initialize();
  return bind(x);
}

/// The most UTF-16 code units of a line that fit the module's text buffer at once in
/// UTF-8 (three bytes each at most; a pair of surrogates is four for two).
const unitsPerChunk = (capacity) => Math.floor(capacity / 3);

/// The UTF-8 length of the code point at i of text, and the code units it spans.
function utf8At(text, i) {
  const c = text.codePointAt(i);
  if (c < 0x80) return [1, 1];
  if (c < 0x800) return [2, 1];
  if (c < 0x10000) return [3, 1];
  return [4, 2];
}

/// The binding over the exports of one started instance.
export function bind(x) {
  const decoder = new TextDecoder();
  const encoder = new TextEncoder();
  const bytes = (at, length) => new Uint8Array(x.memory.buffer, at, length);
  const decode = (at, length) => decoder.decode(bytes(at, length));
  const text = (length) => decode(x.text_buffer(), length);
  const capacity = x.text_capacity();
  const kinds = new Map([
    [x.read_kind_value(), 'value'],
    [x.read_kind_empty(), 'empty'],
    [x.read_kind_failure(), 'failure'],
    [x.read_kind_open(), 'open'],
  ]);
  const causes = new Map([
    [x.read_cause_not_integer(), 'not-integer'],
    [x.read_cause_out_of_range(), 'out-of-range'],
    [x.read_cause_bad_repeat(), 'bad-repeat'],
  ]);
  let lastTaken = 0;
  /** The floats of the last tables at a pointer, for the samples 0 ... n, copied. */
  const floats = (at) => Float32Array.from(new Float32Array(x.memory.buffer, at, x.tables_count() + 1));

  return {
    /// The fewest and the most intervals the question accepts.
    countMin: x.count_min(),
    countMax: x.count_max(),
    /// The right end of the sampled interval [0, pig].
    end: x.interval_end(),

    /// The question, as the console shows it, without its line end.
    prompt() {
      return text(x.prompt_text() - 1);
    },

    /**
     * Reads one typed line as the console reads a line.
     * @param {string} line
     * @returns {Read}
     */
    read(line) {
      // The line and its end, in chunks encoded only as the rules take them: a read
      // settles after a few bytes of a long line of anything but blanks, and the rest is
      // never encoded nor fed.
      const input = `${line}\n`;
      const most = unitsPerChunk(capacity);
      x.read_begin();
      let kind = 'open';
      let at = 0;
      let taken = input.length;
      while (at < input.length && kind === 'open') {
        let end = Math.min(input.length, at + most);
        // A pair of surrogates stays in one chunk, else each half would be encoded alone.
        const last = input.charCodeAt(end - 1);
        if (end < input.length && last >= 0xd800 && last < 0xdc00) --end;
        const piece = input.slice(at, end);
        const { written } = encoder.encodeInto(piece, bytes(x.text_buffer(), capacity));
        kind = kinds.get(x.read_feed(written));
        if (kind !== 'open') {
          // Where in the piece the rules stopped, counted back in code units.
          const want = x.read_taken();
          let units = 0;
          for (let got = 0; got < want; ) {
            const [length, span] = utf8At(piece, units);
            got += length;
            units += span;
          }
          taken = at + units;
        }
        at = end;
      }
      lastTaken = Math.min(taken, line.length);
      if (kind === 'value') return { kind, value: x.read_value() };
      if (kind === 'failure') {
        // The quote, cut after so many bytes, may end inside a character: a decoder that
        // streams leaves that part out.
        const quote = new TextDecoder().decode(bytes(x.text_buffer(), x.read_quote()), { stream: true });
        return {
          kind,
          message: text(x.read_diagnostic()),
          cause: causes.get(x.read_cause()) ?? null,
          quote,
          cut: x.read_quote_cut() === 1,
        };
      }
      return { kind };
    },

    /// How much of the last line read (in UTF-16 code units, as its indices count) the
    /// read took before it settled: what follows there makes no difference to it. The
    /// line's length where the read took all of it.
    taken() {
      return lastTaken;
    },

    /// Computes the tables at n intervals; returns the report line without its end, or
    /// null for a count outside countMin ... countMax.
    tables(n) {
      const length = x.tables_compute(n);
      return length > 0 ? text(length - 1) : null;
    },

    /// The last tables: their count, abscissae, forward differences, errors, the bound
    /// of each sample's rounding (NaN at the last), step, the bound of their truncation
    /// error and the sample of the largest error.
    lastTables() {
      return {
        n: x.tables_count(),
        x: floats(x.tables_abscissae()),
        differences: floats(x.tables_differences()),
        errors: floats(x.tables_errors()),
        rounding: floats(x.tables_rounding()),
        step: x.tables_step(),
        truncation: x.tables_truncation(),
        kmax: x.tables_largest(),
      };
    },

    /// deriv_data of the last tables.
    derivData() {
      return decode(x.file_buffer(), x.tables_deriv_data());
    },

    /// The field of a float as the file writes it.
    real(v) {
      return text(x.real_text(v));
    },

    /// The number of counts the sweep studies.
    sweepSize() {
      return x.sweep_size();
    },

    /// The sweep's counts, ascending, without running them.
    sweepCounts() {
      return Array.from({ length: x.sweep_size() }, (_, i) => x.sweep_count_at(i));
    },

    /// Runs the sweep at its i-th count; returns the count.
    sweepRun(i) {
      return x.sweep_run(i);
    },

    /// Forgets every count and piece run or taken, for a sweep anew.
    sweepClear() {
      x.sweep_clear();
    },

    /**
     * The pieces the sweep's work is cut into, as the console cuts it: the first piece of
     * each count by index, then their number, and the samples of each piece, what its
     * work grows with.
     * @returns {{ first: number[], lengths: number[] }}
     */
    sweepPieces() {
      const first = Array.from({ length: x.sweep_size() + 1 }, (_, i) => x.piece_first(i));
      const lengths = Array.from({ length: x.piece_total() }, (_, q) => x.piece_length(q));
      return { first, lengths };
    },

    /// Runs piece q; returns its count. The count has run once all its pieces have.
    pieceRun(q) {
      return x.piece_run(q);
    },

    /// The numbers of one piece's results, as piecesRunExport gives them.
    countNumbers: x.count_numbers(),

    /// The line of convergenza_data of the i-th count, '' unless it has run or been taken.
    sweepLine(i) {
      return text(x.sweep_line(i));
    },

    /**
     * Runs the pieces given, and nothing from before: returns their results as numbers,
     * countNumbers a piece in the order given, for another instance's piecesImport, and
     * for each piece the line of convergenza_data of its count where the pieces given
     * hold the whole count ('' otherwise), written where it ran.
     * @param {number[]} pieces In ascending order.
     * @returns {{ numbers: Float64Array, lines: string[] }}
     */
    piecesRunExport(pieces) {
      x.sweep_clear();
      const size = x.count_numbers();
      const numbers = new Float64Array(pieces.length * size);
      const lines = pieces.map((q, j) => {
        x.piece_run(q);
        x.piece_export(q);
        numbers.set(new Float64Array(x.memory.buffer, x.numbers_buffer(), size), j * size);
        return text(x.piece_line(q));
      });
      return { numbers, lines };
    },

    /**
     * Takes the results of the pieces given, as piecesRunExport of another instance gave
     * them, as if this instance had run them; returns their counts, or null (and some of
     * them taken) where any is refused: numbers that no run gives.
     * @param {number[]} pieces
     * @param {Float64Array} numbers
     * @returns {number[] | null}
     */
    piecesImport(pieces, numbers) {
      const size = x.count_numbers();
      if (numbers.length !== pieces.length * size) return null;
      const counts = [];
      for (let j = 0; j < pieces.length; ++j) {
        new Float64Array(x.memory.buffer, x.numbers_buffer(), size).set(numbers.subarray(j * size, (j + 1) * size));
        const n = x.piece_import(pieces[j]);
        if (n === 0) return null;
        counts.push(n);
      }
      return counts;
    },

    /**
     * What the whole sweep found, once every count has run or been taken; with the lines
     * of convergenza_data already written, by index, the file is theirs.
     * @param {string[]} [lines]
     * @returns {SweepResult}
     */
    sweepResult(lines) {
      const total = x.sweep_size();
      const each = (f) => Float64Array.from({ length: total }, (_, i) => f(i));
      const methods = [];
      for (let m = 0; m < x.method_count(); ++m) {
        methods.push({
          name: text(x.method_name(m)),
          errors: each((i) => x.sweep_error(i, m)),
          truncation: each((i) => x.sweep_truncation(i, m)),
          rounding: each((i) => x.sweep_rounding(i, m)),
          least: {
            error: x.minimum_error(m),
            errorText: text(x.minimum_error_text(m)),
            count: x.minimum_count(m),
            step: x.minimum_step(m),
            stepText: text(x.minimum_step_text(m)),
            atEnd: x.minimum_at_end(m) === 1,
            label: text(x.minimum_label(m)),
          },
        });
      }
      return {
        file: lines ? lines.join('') : decode(x.file_buffer(), x.sweep_data()),
        minimumLines: text(x.sweep_minimum_lines()),
        steps: each((i) => x.sweep_h(i)),
        methods,
      };
    },
  };
}
