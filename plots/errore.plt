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
# at the same place, the error's over the derivative's: the derivative's
# (deriv_plot.plt) opens at the screen's left edge and the error's, this one, 74 pixels
# beyond its width, so that at the windows' default 640x480 both fit a laptop's 1366x768
# screen side by side, with room for a dock that pushes the first one right. A position
# the user chose is kept. The terminal is given again every option it reports, the
# user's own among them, with the position: given a position alone, gnuplot 5.4 keeps
# the others in effect but reports them no more (show terminal, GPVAL_TERMOPTIONS: the
# size and title, in wxt the font too).
window = windowed && display ne ""
if (window && !strstrt(GPVAL_TERMOPTIONS, "position")) {
  # The width as the options give it, "size 800, 600" (qt, wxt) or "size 800,600" (x11).
  sized = strstrt(GPVAL_TERMOPTIONS, "size ")
  width = sized ? word(GPVAL_TERMOPTIONS[sized + 5:*], 1) : "640"
  right = int(width[1:strstrt(width.",", ",") - 1]) + 74
  set terminal @GPVAL_TERM @GPVAL_TERMOPTIONS position right, 0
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

# On two lines in a picture, where one would be wider than the frame.
set title sprintf("Errore della differenza in avanti:%s%d %s, passo h = %s", text ? " " : "\n", \
                  n, n == 1 ? "intervallo" : "intervalli", step)
set xlabel "x"
# A little room on either side, so that no sample sits on the frame, where it would
# not be seen.
set xrange [-0.03 * xlast:1.03 * xlast]
set yrange [0:emax * 1.25]
set xtics ("0" 0, "π/4" pi/4, "π/2" pi/2, "3π/4" 3*pi/4, "π" pi)
set grid
set samples 400
if (text) {
  # A text terminal cannot turn the y label upright and leaves it out: it goes above
  # the frame's upper left corner instead, on the row over the title.
  set label 20 "errore assoluto" at screen 0, graph 1 left offset char 1, char 2
  set key below horizontal noopaque nobox
} else {
  set ylabel "errore assoluto"
  # Below the frame, where it hides none of the curve's ends. gnuplot draws the box's
  # top line right under the x label, which an offset would lift together with it: an
  # empty second line of the label keeps the box a line lower, clear of the "x", in a
  # window and in a picture alike.
  set key below box height 1
  set xlabel "x\n" offset 0, 0.25
}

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
truncation(x) = x < 0 || x > xlast ? NaN : h / 2 * abs(sin(x))

# Among many samples the error, which follows the estimate within the rounding noise,
# would cover it. In a picture every sample is drawn, as dots once they are dense, and
# the estimate over them, a thinner line than the dots are wide, so that both show
# and the noise with them. As text, where both fill the same cells, one sample in
# every `every` is drawn, about one in three columns, always with the largest error,
# and the legend says so.
every = 1
if (text) {
  size = GPVAL_TERMOPTIONS[strstrt(GPVAL_TERMOPTIONS, "size ") + 5:*]
  wanted = 3.0 * n / int(word(size, 1)[1:strstrt(word(size, 1), ",") - 1])
  every = wanted <= 1 ? 1 : (wanted <= 2 ? 2 : (wanted <= 5 ? 5 : (wanted <= 10 ? 10 : (wanted <= 20 ? 20 : 50))))
}
dense = !text && n > 100
shown = "errore |differenza in avanti − cos x|".(every == 1 ? "" : sprintf(", un campione ogni %d", every))
kmax = int(ks)

# A test hook that changes nothing a user sees: with table set (gnuplot -e
# "table = 'values.txt'"), the plotted values go to that file as text instead, with the
# digits that tell single-precision numbers apart.
if (exists("table")) {
  set table table
  set format x "%.9g"
  set format y "%.9g"
}

estimate = "stima di troncamento (h/2)|sin x|"
# As text the mark of the largest error is a letter, F, which the legend names; in a
# picture it is a circle with its text beside it.
markentry = text ? ', keyentry with points pointtype 6 linecolor rgb "#000000" title "errore massimo"' : ""
if (dense) {
  plot 'deriv_data' using 2:6 with points pointtype 7 pointsize 0.25 linecolor rgb "#c0392b" title shown, \
       truncation(x) with lines linewidth 1.5 linecolor rgb "#1f4e9c" title estimate
} else {
  if (every > 1) {
    # Points alone: a line through every sample would fill the cells again.
    plot truncation(x) with lines linecolor rgb "#1f4e9c" title estimate, \
         'deriv_data' using 2:(int($1) % every == 0 || $1 == n || $1 == kmax ? $6 : NaN) \
                      with points pointtype "o" linecolor rgb "#c0392b" title shown @markentry
  } else {
    plot truncation(x) with lines dashtype 2 linewidth 2 linecolor rgb "#1f4e9c" title estimate, \
         'deriv_data' using 2:6 with linespoints pointtype (text ? "o" : 7) pointsize 0.4 \
                      linecolor rgb "#c0392b" title shown @markentry
  }
}
