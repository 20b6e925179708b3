# The largest error of four formulas for the derivative of the sine against the step h,
# from convergenza_data, each beside its model of truncation plus rounding.
#
# convergenza_data has one line per count of intervals n, with the columns
#   1 n   2 h   3-7 deriv's largest error, its k and x, h/2 and 2u/h
#   8-11  forward difference, single precision: largest error, k, truncation, rounding
#   12-15 central difference, single precision: the same
#   16-19 forward difference, double precision: the same
#   20-23 central difference, double precision: the same
# A method with too few samples at a count has the error nan there, which is skipped.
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
  set terminal dumb nofeed size (cols > 40 ? cols : 40), (rows > 20 ? rows - 2 : 18)
}
# As text, a plot has no colours and no markup: each method gets a letter of its own,
# the powers of ten are written 1e-3, and the legend goes below the frame, where it
# hides nothing.
text = GPVAL_TERM eq "dumb"

# The smallest of the largest errors of each method, found as convergenza finds it: the
# first of equal ones, counts without a value passed over (a nan equals nothing), with
# the file's digits.
array emin[4]
array hmin[4]
array nmin[4]
array smin[4]
do for [m = 1:4] {
  emin[m] = -1
  c = 4 + 4 * m
  stats 'convergenza_data' using (column(c) == column(c) && (emin[m] < 0 || column(c) < emin[m]) \
      ? (emin[m] = column(c), hmin[m] = $2, nmin[m] = strcol(1), smin[m] = strcol(c)) : 0, $2) nooutput
}
hlow = STATS_min
hhigh = STATS_max

array name[4] = ["differenza in avanti, precisione singola", "differenza centrale, precisione singola", \
                 "differenza in avanti, precisione doppia", "differenza centrale, precisione doppia"]
array colour[4] = ["#c0392b", "#1f4e9c", "#e67e22", "#2e8b57"]
array symbol[4] = [7, 5, 9, 13]
array letter[4] = ["a", "c", "A", "C"]
array brief[4] = ["avanti, singola", "centrale, singola", "avanti, doppia", "centrale, doppia"]
array found[4]
do for [m = 1:4] {
  found[m] = sprintf("minimo %s (n = %s)", smin[m], nmin[m])
}

set title "Errore massimo delle differenze finite al variare del passo h\n(punti: errori misurati; linee sottili: i loro modelli)"
set xlabel "passo h"
set ylabel "errore massimo"
set logscale xy
set xrange [hlow:hhigh]
set yrange [1e-13:10]
set grid
# The lower right corner holds no data: every method's error is far above 1e-9 there.
if (text) {
  set format x "1e%T"
  set format y "1e%T"
  set key below vertical maxrows 4 noopaque nobox
} else {
  set format x "10^{%T}"
  set format y "10^{%T}"
  set key bottom right opaque box
}

# Each minimum marked: named beside its point, or, as text, in the legend, where the
# names cannot run into the points.
do for [m = 1:4] {
  mark = text ? "" : found[m]
  set label m mark at hmin[m], emin[m] \
      left front point pointtype 6 pointsize 2 offset 1, (m % 2 == 0 ? 1 : -1)
}

# A test hook that changes nothing a user sees: with table set (gnuplot -e
# "table = 'values.txt'"), the plotted values go to that file as text instead, with the
# digits that tell double-precision numbers apart.
if (exists("table")) {
  set table table
  set format x "%.17g"
  set format y "%.17g"
}

# The models first, thin, and the measured points over them, so that no point hides
# under a line.
plot for [m = 1:4] 'convergenza_data' using 2:(column(6 + 4 * m) + column(7 + 4 * m)) \
         with lines linewidth 1 linecolor rgb colour[m] notitle, \
     for [m = 1:4] '' using 2:(column(4 + 4 * m)) \
         with points pointtype (text ? letter[m] : symbol[m]) pointsize 0.6 linecolor rgb colour[m] \
         title (text ? brief[m].": ".found[m] : name[m])
