# The largest error of the forward difference of the sine against the step h, from
# convergenza_data, beside the two estimates of its sources and their sum.
#
# convergenza_data has one line per count of intervals n, with the columns
#   1 n   2 h   3 largest error   4 its k   5 its x   6 h/2   7 2u/h
# The script never waits for input: convergenza owns standard input.

# Where to draw. A terminal chosen before this script runs (gnuplot -e "set terminal
# pngcairo; set output 'a.png'" convergenza.plt, or GNUTERM) is kept. A window opens
# where there is a display; without one (over SSH) or without a graphical terminal
# (gnuplot-nox) the plot is drawn as text in the console, sized to it.
set encoding utf8
display = system('printf %s "${DISPLAY}${WAYLAND_DISPLAY}"')
windowed = GPVAL_TERM eq "qt" || GPVAL_TERM eq "wxt" || GPVAL_TERM eq "x11"
if (GPVAL_TERM eq "unknown" || (windowed && display eq "")) {
  console = system('{ stty size </dev/tty; } 2>/dev/null')
  rows = words(console) == 2 ? int(word(console, 1)) : 24
  cols = words(console) == 2 ? int(word(console, 2)) : 80
  set terminal dumb nofeed size (cols > 40 ? cols : 40), (rows > 14 ? rows - 2 : 12)
}

# The smallest of the largest errors, found as convergenza finds it: the first of
# equal ones, with the file's digits.
emin = -1
stats 'convergenza_data' using (emin < 0 || $3 < emin ? (emin = $3, hm = $2, ns = strcol(1), hs = strcol(2), es = strcol(3)) : 0, $2) nooutput
hlow = STATS_min
hhigh = STATS_max

set title "Errore massimo della differenza in avanti al variare del passo h"
set xlabel "passo h"
set ylabel "errore massimo"
set logscale xy
set format x "10^{%T}"
set format y "10^{%T}"
set xrange [hlow:hhigh]
set grid
set key top center box opaque
set label 1 sprintf("minimo %s (n = %s, h = %s)", es, ns, hs) at hm, emin center front \
    point pointtype 6 pointsize 2 offset 0, -1.5

# A test hook that changes nothing a user sees: with table set (gnuplot -e
# "table = 'values.txt'"), the plotted values go to that file as text instead, with the
# digits that tell single-precision numbers apart.
if (exists("table")) {
  set table table
  set format x "%.9g"
  set format y "%.9g"
}

plot 'convergenza_data' using 2:3 with points pointtype 7 pointsize 0.4 linecolor rgb "#c0392b" \
                        title "errore massimo", \
     ''                 using 2:6 with lines dashtype 2 linewidth 2 linecolor rgb "#1f4e9c" \
                        title "troncamento h/2", \
     ''                 using 2:7 with lines dashtype 3 linewidth 2 linecolor rgb "#2e8b57" \
                        title "arrotondamento 2u/h", \
     ''                 using 2:($6 + $7) with lines linewidth 1 linecolor rgb "#606060" \
                        title "somma delle stime"
