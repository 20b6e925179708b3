#!/usr/bin/env bash
# Draws the pictures of the README from real runs: deriv at 10 intervals and convergenza,
# then each plot script with gnuplot's PNG terminal. Needs the built programs and gnuplot.
#   usage: docs/make_pictures.sh [path/to/build/folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build/default}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp "$root"/plots/*.plt "$work"
cd "$work"
# No gnuplot on the search path here: the runs themselves show no plots.
printf '10\n\n\n' | PATH=/nonexistent "$build/deriv" >/dev/null 2>&1
printf '\n' | PATH=/nonexistent "$build/convergenza" >/dev/null 2>&1
for script in deriv_plot errore convergenza; do
  size=900,600
  [[ $script == convergenza ]] && size=900,700  # room for the legend below the frame
  gnuplot -e "set terminal pngcairo size $size; set output '$root/docs/$script.png'" "$script.plt"
done
echo "wrote docs/deriv_plot.png, docs/errore.png and docs/convergenza.png"
