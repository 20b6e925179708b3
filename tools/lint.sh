#!/usr/bin/env bash
# The lints of the scripts: eslint (web/eslint.config.js: its recommended rules) on every
# JavaScript file of web/ but its node_modules, that is the page's modules (web/src), the
# build's scripts (web/make), the benchmarks (web/bench), the lints' (web/lint) and the
# browser tests (web/tests); and ruff's default checks (web/lint/ruff.js) on every
# Python file git tracks (tests/*.py, tools/*.py). Both come from npm: run
# tools/setup.sh --web (or `npm ci` in web/) first. Runs both, then exits non-zero if either found anything.
set -uo pipefail
cd "$(dirname "$0")/../web"

if [[ ! -x node_modules/.bin/eslint || ! -d node_modules/@astral-sh/ruff-wasm-nodejs ]]; then
  echo "lint: eslint or ruff is not installed: run tools/setup.sh --web (or \`npm ci\` in web/)" >&2
  exit 2
fi
status=0
if node_modules/.bin/eslint --max-warnings 0 .; then
  echo "lint: eslint: web/**/*.js clean"
else
  status=1
fi
node lint/ruff.js || status=1
exit $status
