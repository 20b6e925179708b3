# The error of the forward difference against the exact derivative, from deriv_data,
# beside the truncation estimate (h/2)|sin x| that Taylor's theorem gives for the sine.
#
# deriv_data has one line per sample k = 0 ... n, with the columns
#   1 k   2 x   3 sin x   4 cos x (exact derivative)   5 forward difference   6 error
# The script never waits for input: deriv owns standard input.

# Where to draw. A terminal chosen before this script runs (gnuplot -e "set terminal
# pngcairo; set output 'a.png'" errore.plt, or GNUTERM) is kept. A window opens where
# there is a display; without one (over SSH) or without a graphical terminal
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
# As text, a plot has no colours: the legend goes below the frame, where it hides
# nothing.
text = GPVAL_TERM eq "dumb"

# The step h is x at k = 1. The largest error is searched as deriv searches it: in
# ascending k, replaced only by a strictly larger one, so that ties go to the first
# sample and the mark names the k and x of the report line, with the file's digits.
step = ""
emax = -1
stats 'deriv_data' using ($1 == 1 ? (step = strcol(2), h = $2) : 0, \
                          $6 > emax ? (emax = $6, ks = strcol(1), xs = strcol(2), es = strcol(6), xm = $2) : 0, \
                          $2) nooutput
n = STATS_records - 1
xlast = STATS_max

set title sprintf("Errore della differenza in avanti: %d %s, passo h = %s", n, n == 1 ? "intervallo" : "intervalli", step)
set xlabel "x"
set ylabel "errore assoluto"
set xrange [0:xlast]
set yrange [0:emax * 1.25]
set xtics ("0" 0, "π/4" pi/4, "π/2" pi/2, "3π/4" 3*pi/4, "π" pi)
set grid
if (text) {
  set key below horizontal noopaque nobox
} else {
  set key bottom center box opaque
}
set samples 400

# The mark, with its text above it and kept inside the plot near either end.
mark = sprintf("errore massimo %s (k = %s, x = %s)", es, ks, xs)
if (xm < xlast / 4) {
  set label 1 mark at xm, emax left front point pointtype 6 pointsize 2 offset 0, 1.2
} else {
  if (xm > 3 * xlast / 4) {
    set label 1 mark at xm, emax right front point pointtype 6 pointsize 2 offset 0, 1.2
  } else {
    set label 1 mark at xm, emax center front point pointtype 6 pointsize 2 offset 0, 1.2
  }
}
truncation(x) = h / 2 * abs(sin(x))

# A test hook that changes nothing a user sees: with table set (gnuplot -e
# "table = 'values.txt'"), the plotted values go to that file as text instead, with the
# digits that tell single-precision numbers apart.
if (exists("table")) {
  set table table
  set format x "%.9g"
  set format y "%.9g"
}

# The estimate first, and the error over it, so that no point hides under the line.
plot truncation(x) with lines dashtype 2 linewidth 2 linecolor rgb "#1f4e9c" \
                  title "stima di troncamento (h/2)|sin x|", \
     'deriv_data' using 2:6 with linespoints pointtype (text ? "o" : 7) pointsize 0.4 \
                  linecolor rgb "#c0392b" title "errore |differenza in avanti − cos x|"
