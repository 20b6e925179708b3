// The console's lines restated in words that wrap: a line of the console is kept as the
// console writes it, wider than a phone, and its facts would scroll out of sight. Every
// number here is the module's own text, never one the page computes.

/**
 * The least error of each method in words: its name, what it is (a minimum, or where
 * the sweep ends), the error, its count and its step, with the digits of the lines.
 * @param {import('./binding.js').Method[]} methods
 * @returns {string[]}
 */
export function minimaWords(methods) {
  return methods.map(({ name, least }) =>
    `${name}: ${least.label} ${least.errorText} a n = ${least.count}, h = ${least.stepText}`);
}

/// Fills a list with one item a text.
export function fillWords(list, texts) {
  list.replaceChildren(...texts.map((text) => {
    const item = document.createElement('li');
    item.textContent = text;
    return item;
  }));
}
