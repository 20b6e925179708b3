// The worksheet's answers: a field under each question, kept on the device (the browser's
// localStorage) across reloads, and all of them saved as one text file to hand in. Where
// the browser refuses its storage (some do for a page opened from a file, or in a
// private window) the fields work all the same, and the page says that only the file
// keeps them.

/// The name under which the answers are kept, one for the site and the page in one file.
const key = 'deriv-laboratorio-risposte';

/// The name and the type of the answers' file.
const fileName = 'risposte_laboratorio.txt';
const fileType = 'text/plain;charset=utf-8';

const keptText = 'Le risposte restano su questo dispositivo, in questo browser, anche se ricarichi ' +
  'o chiudi la pagina; «Salva le risposte in un file» le scrive tutte in un file da consegnare.';
const refusedText = 'Questo browser non lascia conservare le risposte su questo dispositivo: prima di ' +
  'chiudere o ricaricare la pagina, salvale con «Salva le risposte in un file».';

/// The browser's storage, or null where it refuses it: reading it may throw, and so may
/// writing (no room, or none allowed).
function storage() {
  try {
    const s = window.localStorage;
    const probe = `${key}-prova`;
    s.setItem(probe, '1');
    s.removeItem(probe);
    return s;
  } catch {
    return null;
  }
}

/// The answers kept, by question; none where there are none or they cannot be read.
function kept(s) {
  try {
    const answers = JSON.parse(s.getItem(key) ?? '{}');
    return answers && typeof answers === 'object' ? answers : {};
  } catch {
    return {};
  }
}

/**
 * The text of the answers' file: the worksheet's title, the name, then each question's
 * number and answer, in the order of the fields.
 * @param {string} title
 * @param {{ question: string, value: string }[]} answers
 * @returns {string}
 */
export function answersText(title, answers) {
  const lines = [`${title}: risposte`, ''];
  for (const { question, value } of answers) {
    if (question === 'nome') {
      lines.push(`Nome: ${value.trim()}`, '');
      continue;
    }
    lines.push(`Domanda ${question}`, value.trim() === '' ? '(nessuna risposta)' : value.trimEnd(), '');
  }
  return `${lines.join('\n').trimEnd()}\n`;
}

/// Keeps the answers of the fields under root, if it has any: each shown again as it
/// was kept, kept anew at each change, and all saved to a file by a save button (one
/// before the questions, one after them).
export function keepAnswers(root, title) {
  const fields = [...root.querySelectorAll('[data-question]')];
  if (fields.length === 0) return;
  const state = root.querySelector('.answers-state');
  const saves = root.querySelectorAll('.answers-save');
  let s = storage();
  const answers = s ? kept(s) : {};
  const say = () => {
    if (state) state.textContent = s ? keptText : refusedText;
  };
  for (const field of fields) {
    const question = field.dataset.question;
    if (typeof answers[question] === 'string') field.value = answers[question];
    field.addEventListener('input', () => {
      answers[question] = field.value;
      if (!s) return;
      try {
        s.setItem(key, JSON.stringify(answers));
      } catch {
        // No room left, or the storage taken away meanwhile: only the file keeps them now.
        s = null;
        say();
      }
    });
  }
  say();
  const saveAll = () => {
    const text = answersText(title, fields.map((f) => ({ question: f.dataset.question, value: f.value })));
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([text], { type: fileType }));
    link.download = fileName;
    link.hidden = true;
    document.body.append(link);
    link.click();
    link.remove();
    // The address is given back once the download has taken it.
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  };
  for (const save of saves) save.addEventListener('click', saveAll);
}
