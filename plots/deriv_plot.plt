# The derivative of the sine: exact, and by forward differences, from deriv_data.
#
# deriv_data has one line per sample k = 0 ... n, with the columns
#   1 k   2 x   3 sin x   4 cos x (exact derivative)   5 forward difference   6 error
# The script never waits for input: deriv owns standard input.

# Where to draw. A terminal chosen before this script runs (gnuplot -e "set terminal
# pngcairo; set output 'a.png'" deriv_plot.plt, or GNUTERM) is kept. A window opens
# where there is a display; without one (over SSH) or without a graphical terminal
# (gnuplot-nox) the plot is drawn as text in the console, sized to it.
# The texts are UTF-8 (π, −). gnuplot is told so only where the locale is UTF-8: in the
# C or POSIX locale (a fresh system, many SSH sessions) "set encoding utf8" warns on every
# run that it cannot convert the degree sign, and the default encoding passes the same
# bytes through to the console and to the pictures' fonts unchanged.
if (system('locale charmap 2>/dev/null') eq "UTF-8") {
  set encoding utf8
}
display = system('printf %s "${DISPLAY}${WAYLAND_DISPLAY}"')
windowed = GPVAL_TERM eq "qt" || GPVAL_TERM eq "wxt" || GPVAL_TERM eq "x11"
if (GPVAL_TERM eq "unknown" || (windowed && display eq "")) {
  console = system('{ stty size </dev/tty; } 2>/dev/null')
  rows = words(console) == 2 ? int(word(console, 1)) : 24
  cols = words(console) == 2 ? int(word(console, 2)) : 80
  set terminal dumb nofeed size (cols > 40 ? cols : 40), (rows > 14 ? rows - 2 : 12)
}
# On a desktop each plot of a run is a gnuplot of its own, and both windows would open
# at the same place, the error's over the derivative's: the derivative's opens at the
# screen's left edge and the error's (errore.plt) 74 pixels beyond its width, so that at
# the windows' default 640x480 both fit a laptop's 1366x768 screen side by side, with
# room for a dock that pushes the first one right. A position the user chose is kept.
# The terminal is given again every option it reports, the user's own among them, with
# the position: given a position alone, gnuplot 5.4 keeps the others in effect but
# reports them no more (show terminal, GPVAL_TERMOPTIONS: the size and title, in wxt the
# font too).
window = windowed && display ne ""
if (window && !strstrt(GPVAL_TERMOPTIONS, "position")) {
  set terminal @GPVAL_TERM @GPVAL_TERMOPTIONS position 0, 0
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
# A little room around the samples, so that none sits on the frame, where it would not
# be seen: the first difference is close to 1, the top of the axis at one interval.
set xrange [-0.03 * STATS_max:1.03 * STATS_max]
set offsets 0, 0, graph 0.06, graph 0.06
set xtics ("0" 0, "π/4" pi/4, "π/2" pi/2, "3π/4" 3*pi/4, "π" pi)
set grid
set samples 400
if (text) {
  # A text terminal cannot turn the y label upright and leaves it out: it goes above
  # the frame's upper left corner instead, on the row over the title.
  set label 20 "derivata" at screen 0, graph 1 left offset char 1, char 2
  set key below horizontal noopaque nobox
} else {
  set ylabel "derivata"
  set key bottom left box opaque
}

# The sine and the exact derivative are the functions themselves, smooth at any count,
# drawn over [0, π] only. Among many samples the differences, which lie within h/2 of
# the cosine, would cover it: one sample in every `every` is drawn, always with the
# last, extrapolated one, so that the cosine shows between them (about one sample in
# three columns as text, a hundred in a picture), and the legend says so.
room = 100.0
if (text) {
  size = GPVAL_TERMOPTIONS[strstrt(GPVAL_TERMOPTIONS, "size ") + 5:*]
  room = int(word(size, 1)[1:strstrt(word(size, 1), ",") - 1]) / 3.0
}
wanted = n / room
every = wanted <= 1 ? 1 : (wanted <= 2 ? 2 : (wanted <= 5 ? 5 : (wanted <= 10 ? 10 : (wanted <= 20 ? 20 : 50))))
shown = every == 1 ? "differenza in avanti" : sprintf("differenza in avanti, un campione ogni %d", every)
points = n <= 50 ? 0.8 : 0.5
xlast = STATS_max
within(y, x) = x < 0 || x > xlast ? NaN : y

# A test hook that changes nothing a user sees: with table set (gnuplot -e
# "table = 'values.txt'"), the plotted values go to that file as text instead, with the
# digits that tell single-precision numbers apart.
if (exists("table")) {
  set table table
  set format x "%.9g"
  set format y "%.9g"
}

plot within(sin(x), x) with lines dashtype 2 linecolor rgb "#a0a0a0" title "sin x", \
     within(cos(x), x) with lines linewidth 2 linecolor rgb "#1f4e9c" title "derivata esatta cos x", \
     'deriv_data' using 2:(int($1) % every == 0 || $1 == n ? $5 : NaN) \
                  with points pointtype (text ? "o" : 7) pointsize points linecolor rgb "#c0392b" \
                  title shown
