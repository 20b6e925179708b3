// What of the page did not start, or failed later, told in Italian in the page's own box
// (#missing): a page that half works must say what it lacks and what still works.

/// Adds a line to the box, once however often it is told.
export function tellMissing(text) {
  const box = document.getElementById('missing');
  if (!box || [...box.children].some((p) => p.textContent === text)) return;
  const line = document.createElement('p');
  line.textContent = text;
  box.append(line);
  box.hidden = false;
}

/// The words of a failure, or a word for one that has none.
export function failureWords(failure) {
  const words = failure instanceof Error ? failure.message : String(failure ?? '');
  return words || 'errore sconosciuto';
}

/// Tells every error that no part of the page caught, and every part the browser
/// refused under the page's policy, as it happens: the page would otherwise stop
/// halfway with no word.
export function watchErrors() {
  document.addEventListener('securitypolicyviolation', (event) => {
    tellMissing(`Il browser ha rifiutato una parte della pagina (${event.violatedDirective} ${event.blockedURI}).`);
  });
  window.addEventListener('error', (event) => {
    tellMissing(`Errore della pagina: ${event.message || failureWords(event.error)}.`);
  });
  window.addEventListener('unhandledrejection', (event) => {
    tellMissing(`Errore della pagina: ${failureWords(event.reason)}.`);
  });
}
