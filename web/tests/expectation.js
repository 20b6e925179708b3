// The page's committed expectation of its sweep (convergenza_expected.txt): the columns
// of convergenza_data that a sine or a cosine enters, which differ from the native
// program's where the page's math library (musl's) rounds otherwise than glibc's, and
// the lines of the minima. The other columns are the native program's.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

/// The columns of convergenza_data that no sine or cosine enters: n, the steps, and the
/// models' terms; and the others: the largest errors, their k and x.
const plainColumns = [1, 2, 6, 7, 10, 11, 14, 15, 18, 19, 22, 23, 24];
const sineColumns = [3, 4, 5, 8, 9, 12, 13, 16, 17, 20, 21];
const expectationFile = path.join(__dirname, 'convergenza_expected.txt');

/// The fields of the file, line by line.
const rowsOf = (file) => file.trimEnd().split('\n').map((line) => line.trim().split(/ +/));

/// What the page's sweep gives where its sine enters: those columns and the minima.
function sineDependent(file, minima) {
  const columns = rowsOf(file).map((row) => sineColumns.map((c) => row[c - 1]).join(' '));
  return `${columns.join('\n')}\n${minima}`;
}

/// The expectation as committed.
const expectation = () => fs.readFileSync(expectationFile, 'latin1');

module.exports = { plainColumns, sineColumns, expectationFile, rowsOf, sineDependent, expectation };
