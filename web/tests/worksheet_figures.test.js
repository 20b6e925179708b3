// The worksheet's figures as the web page gives them, from the page's own module run by
// node: every program line the worksheet quotes is the page's too, or the worksheet gives
// the page's own line in a block of its own after it (<!-- pagina -->); and the figures
// the worksheet and its answers give in words hold on the page as on the console
// (tests/docs_figures_test.py checks the console's).
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const root = path.join(__dirname, '..', '..');
const wasm = process.env.DERIV_MODULE || path.join(root, 'build', 'web', 'page.wasm');
const worksheet = path.join(root, 'docs', 'laboratorio.md');
const answers = path.join(root, 'docs', 'laboratorio-soluzioni.md');

/// The lines of the programs' output as the worksheet quotes them in code blocks (the
/// pattern of tests/docs_figures_test.py), and the mark of a block of the page's lines.
const quoted = new RegExp(
  '^ {4,}( (Errore Massimo|Minimo dell|Fine della scansione|Introduci|I dati|Press)' +
    '.*|\\s+[-0-9.e]+\\s+con n=.*|(\\s+[-0-9.e]+){6})$',
);
const pageBlock = '<!-- pagina -->';
/// The counts the worksheet runs deriv at.
const counts = [10, 20, 40, 80, 1000];

/// The blocks of quoted lines of a Markdown text, in order, each its lines (stripped)
/// and whether it is the page's own.
function quotedBlocks(text) {
  const blocks = [];
  let current = null;
  let page = false;
  for (const line of text.split('\n')) {
    if (line.trim() === pageBlock) {
      page = true;
      current = null;
    } else if (quoted.test(line)) {
      if (!current) {
        current = { lines: [], page };
        blocks.push(current);
      }
      current.lines.push(line.trim());
    } else if (line.trim()) {
      current = null;
      page = false;
    }
  }
  return blocks;
}

/// What the page prints, run by its own module: the report lines and deriv_data at the
/// worksheet's counts, and the sweep's lines of the minima; with the tables at 1000.
async function pageRun() {
  const module = await WebAssembly.compile(fs.readFileSync(wasm));
  const instance = await WebAssembly.instantiate(module, {});
  instance.exports._initialize();
  const { bind } = await import('../src/binding.js');
  const study = bind(instance.exports);
  const printed = new Set();
  const tables = {};
  for (const n of counts) {
    printed.add(study.tables(n).trim());
    const data = study.derivData();
    for (const line of data.trimEnd().split('\n')) printed.add(line.trim());
    tables[n] = { rows: data.trimEnd().split('\n').map((l) => l.trim().split(/ +/).map(Number)), ...study.lastTables() };
  }
  for (let i = 0; i < study.sweepSize(); ++i) study.sweepRun(i);
  const minima = study.sweepResult().minimumLines.trimEnd().split('\n');
  for (const line of minima) printed.add(line.trim());
  return { printed, tables, minima };
}

const run = pageRun();

test('every line the worksheet quotes is the page’s, or the page’s own follows it', async () => {
  const { printed } = await run;
  const blocks = quotedBlocks(fs.readFileSync(worksheet, 'utf8'));
  assert.ok(blocks.some((b) => b.page), 'the worksheet gives none of the page’s own lines');
  blocks.forEach((block, i) => {
    if (block.page) {
      assert.ok(i > 0 && !blocks[i - 1].page, `the page’s block ${block.lines[0]} follows a console block`);
      block.lines.forEach((line) => assert.ok(printed.has(line), `the page does not print: ${line}`));
      return;
    }
    const differ = block.lines.filter((line) => !printed.has(line));
    const next = blocks[i + 1];
    if (next && next.page) {
      // As many lines of the page's as the page prints otherwise.
      assert.equal(next.lines.length, differ.length, `the page’s lines after ${block.lines[0]}`);
      assert.ok(differ.length > 0, `the page prints all of the block of ${block.lines[0]} alike`);
    } else {
      assert.deepEqual(differ, [], 'the page prints these otherwise: the worksheet must give its lines too');
    }
  });
});

test('the figures the worksheet gives in words hold on the page', async () => {
  const { tables, minima } = await run;
  const words = (file) => fs.readFileSync(file, 'utf8').split(/\s+/).join(' ');
  const sheet = words(worksheet);
  const sheetLines = fs.readFileSync(worksheet, 'utf8').split('\n').map((l) => l.trim());
  // The least error of the central difference in double precision, the console's as
  // the worksheet quotes it and the page's: how far apart, in per cent.
  const console = Number(sheetLines.find((l) => / con n= +354813 /.test(l) && !minima.some((m) => m.trim() === l)).split(/ +/)[0]);
  const page = Number(minima[7].trim().split(/ +/)[0]);
  assert.notEqual(page, console);
  assert.ok(sheet.includes(`un errore diverso di circa l'${Math.round((Math.abs(page - console) / console) * 100)} %`));
  // The answers to step 5 at 1000 intervals: the deviation from the estimate, and the
  // samples outside the band the page draws about it.
  const t = tables[1000];
  const h = t.rows[1][1];
  let widest = [0, 0];
  const outside = [];
  for (let k = 0; k < 1000; ++k) {
    const deviation = Math.abs(t.rows[k][5] - (h / 2) * Math.abs(Math.sin(t.rows[k][1])));
    if (deviation > widest[0]) widest = [deviation, k];
    if (deviation > t.rounding[k]) outside.push(k);
  }
  const solutions = words(answers);
  const cases = [
    `${(widest[0] * 1e5).toFixed(1)}·10⁻⁵, a k = ${widest[1]}`,
    `restano fuori solo ${outside.length} punti su 1000, tutti vicino a x = 0 (fino a k = ${Math.max(...outside)})`,
  ];
  for (const text of cases) assert.ok(solutions.includes(text), `the answers do not say ${text}`);
  assert.ok(outside.every((k) => t.rows[k][1] < 0.1), 'the samples outside the band lie near x = 0');
});
