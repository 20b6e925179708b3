// What the plots tell without a mouse or without sight: a text alternative of each
// canvas, and the readout line of a plot as a control of the keyboard, which a screen
// reader hears as a slider over the samples.

/// Gives the plot's canvas a text alternative: it is an image, and text says what it shows.
export function describePlot(plot, text) {
  const canvas = plot.root.querySelector('canvas');
  canvas.setAttribute('role', 'img');
  canvas.setAttribute('aria-label', text);
}

/// What the readout line says while focused and showing no sample yet, whose samples
/// are units (campioni, conteggi).
const hintOf = (unit) =>
  `frecce ← →: un ${unit} alla volta; Pag↑ Pag↓: dieci; Inizio e Fine (Home, End): il primo, l’ultimo`;

/**
 * Makes a plot's readout line a control of the keyboard: focused, the arrow keys move the
 * plot's cursor from sample to sample (Page Up and Page Down by ten, Home and End to the
 * ends), and the line, which the cursor's hook writes, tells the sample there. Returns
 * told, the function that the hook calls after writing the line, with the sample it
 * tells (null for none), so that a screen reader hears each sample once, as the slider's
 * value; and recount, which tells the slider that its samples have changed.
 * @param {HTMLElement} line The readout line.
 * @param {string} name What the line reads, for its name.
 * @param {() => number} last The last sample, 0 while there are none.
 * @param {(k: number) => void} point Moves the plot's cursor to sample k.
 * @param {string} [unit] What a sample is: a campione of deriv's tables, a conteggio of
 *   the sweep.
 * @returns {{ told: (k: number | null) => void, recount: () => void }}
 */
export function keyboardReadout(line, name, last, point, unit = 'campione') {
  let shown = null;
  const hint = hintOf(unit);
  line.tabIndex = 0;
  line.setAttribute('role', 'slider');
  line.setAttribute('aria-label', `Lettura del grafico: ${name}, ${unit} per ${unit}`);
  line.setAttribute('aria-valuemin', '0');
  /// The line's value, after the hook wrote the line for sample k (or for none).
  const told = (k) => {
    shown = k;
    line.setAttribute('aria-valuemax', String(last()));
    if (k === null) {
      line.removeAttribute('aria-valuenow');
      line.setAttribute('aria-valuetext', document.activeElement === line ? hint : `nessun ${unit}`);
      if (document.activeElement === line && line.textContent === '') line.textContent = hint;
    } else {
      line.setAttribute('aria-valuenow', String(k));
      line.setAttribute('aria-valuetext', line.textContent);
    }
  };
  /// Where each key leads from sample k.
  const moves = {
    ArrowRight: (k) => k + 1,
    ArrowUp: (k) => k + 1,
    ArrowLeft: (k) => k - 1,
    ArrowDown: (k) => k - 1,
    PageUp: (k) => k + 10,
    PageDown: (k) => k - 10,
    Home: () => 0,
    End: () => last(),
  };
  line.addEventListener('keydown', (event) => {
    const move = moves[event.key];
    if (!move || last() === 0) return;
    event.preventDefault();
    // From no sample, a step forward goes to the first and a step back to the last.
    let k = move(shown === null ? 0 : shown);
    if (shown === null && event.key !== 'Home' && event.key !== 'End') k = k > 0 ? 0 : last();
    point(Math.max(0, Math.min(last(), k)));
  });
  line.addEventListener('focus', () => told(shown));
  line.addEventListener('blur', () => {
    if (line.textContent === hint) line.textContent = '';
  });
  told(null);
  return { told, recount: () => line.setAttribute('aria-valuemax', String(last())) };
}
