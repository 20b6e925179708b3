// Writes the site's copy of uPlot: the npm package's script, unchanged, inside a
// function that gives it a navigator whose language tag the browser's Intl accepts.
// uPlot formats numbers with new Intl.NumberFormat(navigator.language) as it loads, and a
// browser started with LANG=C (WebKit tells the tag "C") throws there, so that uPlot
// would never be defined and the page would have no plots. uPlot reads nothing else of
// the navigator.
//   node guard_uplot.js IN OUT
'use strict';
const fs = require('node:fs');

/// The guard around the package's script, which defines the global uPlot with var.
const before = `var uPlot = (function (navigator) {
`;
const after = `
return uPlot;
})((function () {
  var tag = navigator.language;
  try {
    new Intl.NumberFormat(tag);
  } catch (e) {
    tag = undefined;
  }
  return { language: tag };
})());
`;

const [from, to] = process.argv.slice(2);
const code = fs.readFileSync(from, 'utf8');
// The package's script keeps its notice on its first line, where readers look for it.
const notice = code.startsWith('/*!') ? code.slice(0, code.indexOf('*/') + 2) : '';
fs.writeFileSync(to, `${notice}\n${before}${code.slice(notice.length)}${after}`);
