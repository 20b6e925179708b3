#!/usr/bin/env bash
# Draws the two pictures of the README from a real run: deriv at 10 intervals, then
# each plot script with gnuplot's PNG terminal. Needs a built deriv and gnuplot.
#   usage: docs/make_pictures.sh [path/to/deriv]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
deriv=$(realpath "${1:-$root/build/default/deriv}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp "$root/plots/deriv_plot.plt" "$root/plots/errore.plt" "$work"
cd "$work"
# No gnuplot on the search path here: the run itself shows no plots.
printf '10\n\n\n' | PATH=/nonexistent "$deriv" >/dev/null 2>&1
for script in deriv_plot errore; do
  gnuplot -e "set terminal pngcairo size 900,600; set output '$root/docs/$script.png'" "$script.plt"
done
echo "wrote docs/deriv_plot.png and docs/errore.png"
