#!/usr/bin/env bash
# Checks a built package as a lab installs it: lintian finds no error and no warning;
# apt installs it with what it depends on; the installed deriv and convergenza, started
# in a new folder that holds no plot script, draw their plots with the gnuplot that is
# installed (as text, without a display), a script of the user's own in the folder wins,
# and so does one in a folder that GNUPLOT_LIB lists; the manual pages are found; apt
# removes the package, and nothing of it is left; the web page is installed. Needs root,
# and changes the machine.
#   usage: tools/package_check.sh build/release/deriv_*.deb
set -euo pipefail
deb=$(realpath "$1")

# No info tag is left either: the programs are hardened and the .comment sections
# dropped (lintian --info would list any).
lintian --fail-on error,warning "$deb"
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$deb"
mapfile -t files < <(dpkg-query -L deriv)
echo "package: installed $(dpkg-query -W -f='${Package} ${Version}, Depends: ${Depends}' deriv)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
headless=(env -u DISPLAY -u WAYLAND_DISPLAY -u GNUTERM -u GNUPLOT_LIB)
mkdir empty own listed lib
(cd empty && printf '10\n\n\n' | "${headless[@]}" deriv >out 2>&1 && printf '\n' | "${headless[@]}" convergenza >>out 2>&1)
grep -q "Derivata di sin x: 10 intervalli" empty/out
grep -q "Errore della differenza in avanti: 10 intervalli" empty/out
grep -q "Errore massimo delle differenze finite al variare del passo h" empty/out
[[ $(ls empty) == $'convergenza_data\nderiv_data\nout' ]]

echo 'print "the user'"'"'s own script"' >own/deriv_plot.plt
(cd own && printf '10\n\n\n' | "${headless[@]}" deriv >out 2>&1)
grep -q "the user's own script" own/out
grep -q "Errore della differenza in avanti: 10 intervalli" own/out

echo 'print "a script of GNUPLOT_LIB"' >lib/errore.plt
(cd listed && printf '10\n\n\n' | "${headless[@]}" GNUPLOT_LIB="$work/lib" deriv >out 2>&1)
grep -q "Derivata di sin x: 10 intervalli" listed/out
grep -q "a script of GNUPLOT_LIB" listed/out
echo "package: the installed programs plot from a folder without scripts, and a user's script wins"

man -w deriv >/dev/null
man -w convergenza >/dev/null

# The web page, for a lab's web server to serve (the package builds it with clang for
# wasm32-wasi), and the lab's worksheet, a page of its own beside it; the app's
# manifest, its icons and the service worker that keeps the site offline.
for file in index.html page.js page.css module.js module_plain.js uPlot.iife.min.js uPlot.min.css uPlot.LICENSE \
            manifest.webmanifest sw.js icon-192.png icon-512.png \
            laboratorio.html laboratorio.css laboratorio.js; do
  if [[ ! -s /usr/share/deriv/web/$file ]]; then
    echo "package: the web page's $file is not installed under /usr/share/deriv/web" >&2
    exit 1
  fi
done
echo "package: the web page is installed under /usr/share/deriv/web"

DEBIAN_FRONTEND=noninteractive apt-get remove -y deriv
status=$(dpkg-query -W -f='${db:Status-Status}' deriv 2>/dev/null || true)
if [[ -n $status && $status != not-installed ]]; then
  echo "package: deriv is still known to dpkg after its removal" >&2
  exit 1
fi
for file in "${files[@]}"; do
  # The folders that other packages share (/usr, /usr/share/man/man1, ...) stay.
  if [[ -e $file && ! -d $file ]] || [[ -d $file && $file == */deriv ]]; then
    echo "package: $file is left after the removal" >&2
    exit 1
  fi
done
echo "package: removed, and nothing of it is left"
