// What the page says in Italian of a line the question does not take: the console's own
// line stays as the program says it (in English, for a failure), and under it what was
// read and what to type.

/// Whether a bad value is a whole number with its thousands marked by points, as Italian
/// writes 1.000: its digits then are the number meant.
const thousands = /^[+-]?\d{1,3}(\.\d{3})+$/;

/// What to type instead, in the page's words.
const whatToType = (min, max) => `scrivi un numero da ${min} a ${max}`;

/// A phrase as a sentence of its own: its first letter capital, a full stop after it.
const sentence = (phrase) => `${phrase[0].toUpperCase()}${phrase.slice(1)}.`;

/**
 * The help for a failed read, in Italian: what was read and what to type.
 * @param {import('./binding.js').Read} read A failure.
 * @param {number} min The fewest intervals the question accepts.
 * @param {number} max The most.
 * @returns {string}
 */
export function failureHelp(read, min, max) {
  const typed = `"${read.quote}${read.cut ? '…' : ''}"`;
  const wanted = whatToType(min, max);
  if (read.cause === 'not-integer' && !read.cut && thousands.test(read.quote)) {
    const meant = Number(read.quote.replaceAll('.', ''));
    const write = meant >= min && meant <= max ? `scrivi ${meant}` : wanted;
    return `${typed}: il punto delle migliaia non fa parte di un numero intero per la console; ${write}, senza punto.`;
  }
  switch (read.cause) {
    case 'not-integer':
      return `${typed} non è un numero intero: ${wanted}.`;
    case 'out-of-range':
      return `${typed} è fuori dai numeri interi a 32 bit che la console legge: ${wanted}.`;
    case 'bad-repeat':
      return `${typed}: prima di un asterisco va quante volte ripetere il valore, un numero intero positivo (2*500 dà 500); ${wanted}.`;
    default:
      return `La console non ha letto un numero: ${wanted}.`;
  }
}

/// What the page says of a line that gives no value to take: a value outside the
/// question's range (the console asks again), an empty value (a comma, a slash, a repeat
/// prefix with nothing after it: asked again too) or a line of blanks (the console waits
/// for the next line).
export function noValueText(kind, value, min, max) {
  const wanted = sentence(whatToType(min, max));
  if (kind === 'value') return `Valore rifiutato: ${value} non è compreso tra ${min} e ${max}; la domanda è posta di nuovo. ${wanted}`;
  if (kind === 'empty') return `La riga non dà alcun valore (una virgola o una barra prima del numero, o un asterisco senza numero dopo): la domanda è posta di nuovo. ${wanted}`;
  return `La riga è vuota: la console aspetta ancora il numero. ${wanted}`;
}
