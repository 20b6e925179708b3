// Makes the lab's worksheet (docs/laboratorio.md) a page of the site, laboratorio.html,
// with the local marked (web/node_modules, from `npm ci`): the same text, reachable from
// the page and back, offline. Its links stay inside the site: the worksheet's link to
// the page's notes (web.md) leads to the page itself, and any other link to a file
// stops the build, since the site would not hold it. Each question's line for its answer
// becomes a field, which the worksheet's script (laboratorio.js) keeps on the device.
//   node worksheet.js IN.md OUT.html
'use strict';
const fs = require('node:fs');
const { Marked } = require('marked');

/// The site's page for each file the worksheet may link to.
const siteLinks = new Map([['web.md', 'index.html']]);

/// The site's address of a link of the worksheet; throws for one the site does not hold.
function siteLink(href) {
  if (href.startsWith('#')) return href;
  const [file, anchor] = href.split('#');
  const page = siteLinks.get(file);
  if (page === undefined) throw new Error(`the worksheet links to ${href}, which the site does not hold`);
  return anchor === undefined ? page : `${page}#${anchor}`;
}

/// The text of an HTML fragment, its tags left out.
const plainText = (html) => html.replace(/<[^>]*>/g, '').trim();

/// A question's line for its answer in the Markdown, a line to write on when printed.
const answerLine = /^Risposta: _+\s*$/;

/// The field of the answer to question n, in place of its line of underscores, which a
/// screen reader would read out one by one. The label holds the field, so that it needs
/// no id (the page in one file renames the worksheet's ids).
const answerField = (n) =>
  `<label class="answer">Risposta alla domanda ${n}\n<textarea name="risposta-${n}" data-question="${n}" rows="4"></textarea></label>\n`;

/// What the worksheet's page says and offers about its answers, before its first part: the
/// name, where the answers are kept (its script says), and their file.
const answersBox = `<div class="answers">
<label class="answer">Nome e cognome
<input type="text" name="nome" data-question="nome" autocomplete="name"></label>
<p class="answers-state" role="status">Le risposte si scrivono nei riquadri sotto le domande.</p>
<button type="button" class="answers-save">Salva le risposte in un file</button>
</div>
`;

/// The worksheet's lists of steps with each answer's line made its field, numbered as
/// the lists number their steps.
function answerFields(token) {
  if (token.type !== 'list' || !token.ordered) return;
  const first = token.start === '' ? 1 : Number(token.start);
  token.items.forEach((item, i) => {
    item.tokens.forEach((t, j) => {
      if (t.type === 'text' && answerLine.test(t.raw)) {
        item.tokens[j] = { type: 'html', block: true, raw: t.raw, pre: false, text: answerField(first + i) };
      }
    });
  });
}

/// The worksheet's HTML page from its Markdown text.
function worksheet(markdown) {
  const marked = new Marked({
    gfm: true,
    walkTokens(token) {
      answerFields(token);
      if (token.type === 'link') token.href = siteLink(token.href);
      if (token.type === 'image') throw new Error(`the worksheet shows ${token.href}, which the site does not hold`);
    },
  });
  // The programs' lines keep their columns and scroll sideways on a phone: each block
  // is reached by the keyboard, to scroll it there.
  const body = marked
    .parse(markdown)
    .replaceAll('<pre>', '<pre tabindex="0">')
    .replace('<h2>', () => `${answersBox}<h2>`);
  const heading = /<h1>(.*?)<\/h1>/s.exec(body);
  if (!heading) throw new Error('the worksheet has no title (# ...)');
  return `<!doctype html>
<html lang="it">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; manifest-src 'self'">
<title>${plainText(heading[1])}</title>
<link rel="icon" href="data:,">
<link rel="manifest" href="manifest.webmanifest">
<link rel="apple-touch-icon" href="icon-192.png">
<meta name="theme-color" content="#1f4e9c">
<link rel="stylesheet" href="laboratorio.css">
</head>
<body>
<nav><a href="index.html">La pagina di deriv</a>, dove si fanno i passi di questa scheda</nav>
<main>
${body}<p><button type="button" class="answers-save">Salva le risposte in un file</button></p>
</main>
<script src="laboratorio.js"></script>
</body>
</html>
`;
}

function main() {
  const [input, output] = process.argv.slice(2);
  if (!input || !output) throw new Error('usage: node worksheet.js IN.md OUT.html');
  fs.writeFileSync(output, worksheet(fs.readFileSync(input, 'utf8')));
}

if (require.main === module) {
  try {
    main();
  } catch (e) {
    console.error(`worksheet.js: ${e.message}`);
    process.exit(1);
  }
}

module.exports = { worksheet };
