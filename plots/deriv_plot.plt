# The derivative of the sine: exact, and by forward differences, from deriv_data.
#
# deriv_data has one line per sample k = 0 ... n, with the columns
#   1 k   2 x   3 sin x   4 cos x (exact derivative)   5 forward difference   6 error
# The script never waits for input: deriv owns standard input.

# Where to draw. A terminal chosen before this script runs (gnuplot -e "set terminal
# pngcairo; set output 'a.png'" deriv_plot.plt, or GNUTERM) is kept. A window opens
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
# As text, a plot has no colours: the legend goes below the frame, where it hides
# nothing.
text = GPVAL_TERM eq "dumb"

# The run that made the file: n intervals and the step h, which is x at k = 1, shown
# as the file has it.
step = ""
stats 'deriv_data' using ($1 == 1 ? (step = strcol(2), $2) : $2) nooutput
n = STATS_records - 1

set title sprintf("Derivata di sin x: %d %s, passo h = %s", n, n == 1 ? "intervallo" : "intervalli", step)
set xlabel "x"
set ylabel "derivata"
set xrange [0:STATS_max]
set xtics ("0" 0, "π/4" pi/4, "π/2" pi/2, "3π/4" 3*pi/4, "π" pi)
set grid
if (text) {
  set key below horizontal noopaque nobox
} else {
  set key bottom left box opaque
}

# Points small enough to leave the exact line visible among many samples; they are
# drawn last, over the lines, so that no point hides under one.
points = n <= 50 ? 0.8 : (n <= 200 ? 0.5 : 0.25)

# A test hook that changes nothing a user sees: with table set (gnuplot -e
# "table = 'values.txt'"), the plotted values go to that file as text instead, with the
# digits that tell single-precision numbers apart.
if (exists("table")) {
  set table table
  set format x "%.9g"
  set format y "%.9g"
}

plot 'deriv_data' using 2:3 with lines dashtype 2 linecolor rgb "#a0a0a0" title "sin x", \
     ''           using 2:4 with lines linewidth 2 linecolor rgb "#1f4e9c" title "derivata esatta cos x", \
     ''           using 2:5 with points pointtype (text ? "o" : 7) pointsize points \
                  linecolor rgb "#c0392b" title "differenza in avanti"
