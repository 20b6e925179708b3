# The largest error of four formulas for the derivative of the sine against the step h,
# from convergenza_data, each beside its model of truncation plus rounding.
#
# convergenza_data has one line per count of intervals n, with the columns
#   1 n   2 h   3-7 deriv's largest error, its k and x, h/2 and 2u/h
#   8-11  forward difference, single precision: largest error, k, truncation, rounding
#   12-15 central difference, single precision: the same
#   16-19 forward difference, double precision: the same
#   20-23 central difference, double precision: the same
#   24    the step h in double precision, the one the double-precision methods use
# A method with too few samples at a count has the error nan there, which is skipped.
# The script never waits for input: convergenza owns standard input.

# Where to draw. A terminal chosen before this script runs (gnuplot -e "set terminal
# pngcairo; set output 'a.png'" convergenza.plt, or GNUTERM) is kept. A window opens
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
  set terminal dumb nofeed size (cols > 40 ? cols : 40), (rows > 20 ? rows - 2 : 18)
}
# As text, a plot has no colours and no markup: each method gets a letter of its own,
# the powers of ten are written 1e-3, and the legend goes below the frame, where it
# hides nothing.
text = GPVAL_TERM eq "dumb"

# The smallest of the largest errors of each method, found as convergenza finds it: the
# first of equal ones, counts without a value passed over (a nan equals nothing). The
# single-precision methods' step is column 2, the double-precision ones' column 24.
array emin[4]
array hmin[4]
array nmin[4]
array step[4] = [2, 2, 24, 24]
do for [m = 1:4] {
  emin[m] = -1
  c = 4 + 4 * m
  stats 'convergenza_data' using (column(c) == column(c) && (emin[m] < 0 || column(c) < emin[m]) \
      ? (emin[m] = column(c), hmin[m] = column(step[m]), nmin[m] = strcol(1)) : 0) nooutput
}
# The range of the axes from every row, n = 1 and 2 with their nan among them: the step
# from column 2 alone, the errors from all four methods and their models. A little room
# beyond the data keeps every point and mark off the frame.
nlast = ""
stats 'convergenza_data' using (nlast = strcol(1), $2) nooutput
hlow = STATS_min
hhigh = STATS_max
elow = 1
ehigh = 0
keep(v) = v == v && v > 0 ? (elow = v < elow ? v : elow, ehigh = v > ehigh ? v : ehigh) : 0
stats 'convergenza_data' using (sum [m = 1:4] (keep(column(4 + 4 * m)) + \
                                               keep(column(6 + 4 * m) + column(7 + 4 * m))), 0) nooutput
ylow = 10 ** (floor(log10(elow)) - 1)
yhigh = 10 ** (ceil(log10(ehigh)) + 1)

array name[4] = ["in avanti, singola", "centrale, singola", "in avanti, doppia", "centrale, doppia"]
array colour[4] = ["#c0392b", "#1f4e9c", "#e67e22", "#2e8b57"]
array symbol[4] = [7, 5, 9, 13]
array letter[4] = ["a", "c", "A", "C"]
array model[4] = ["*", "#", "$", "%"]
array brief[4] = ["avanti, singola", "centrale, singola", "avanti, doppia", "centrale, doppia"]
# A method whose least error is at the sweep's last count has not reached its minimum
# there: the error still falls with the step. That is said as convergenza says it. On
# the plot four significant digits are enough; the file and the console keep them all.
array found[4]
do for [m = 1:4] {
  found[m] = sprintf("%d: %s %.4g (n = %s)", m, nmin[m] eq nlast ? "fine della scansione" : "minimo", \
                     emin[m], nmin[m])
}

set logscale xy
set xrange [hlow / 1.6:hhigh * 1.6]
set yrange [ylow:yhigh]
set xlabel "passo h"
set grid
if (text) {
  # As text the y label goes above the frame's upper left corner, since a text
  # terminal cannot turn it upright; each method's entry names the letters of its
  # points and its model, and the numbered mark of its minimum.
  set title "Errore massimo delle differenze finite al variare del passo h\n(lettere: errori misurati; * # $ %: i loro modelli; 1 2 3 4: i minimi)"
  set label 20 "errore massimo" at screen 0, graph 1 left offset char 1, char 3
  set format x "1e%T"
  set format y "1e%T"
  set key below vertical maxrows 4 noopaque nobox samplen 1
} else {
  set title "Errore massimo delle differenze finite al variare del passo h\n(punti: errori misurati; linee: i loro modelli; cerchi numerati: i minimi)"
  set ylabel "errore massimo"
  set format x "10^{%T}"
  set format y "10^{%T}"
  # Below the frame, where the long entries hide no point, each sample before its
  # text. gnuplot reckons an entry's width from its characters at more than a
  # proportional font takes: without the correction, entries that fit are dropped at
  # the terminal's default 640x480, and a box would be drawn wider than the picture.
  set key below vertical maxcols 1 nobox samplen 2 width -6 reverse Left
  # Lifted off the legend, into the room the tics leave.
  set xlabel offset 0, 0.25
}

# Each minimum marked by its number, named in the legend: a digit stands out among the
# methods' letters, and in a picture a small circle and a digit cover few points, where
# a name would lie over the dense ones below a thousand intervals. The marks come last,
# over the points.
do for [m = 1:4] {
  if (text) {
    set label m sprintf("%d", m) at hmin[m], emin[m] center front
  } else {
    set label m sprintf("%d", m) at hmin[m], emin[m] left front point pointtype 6 pointsize 1.5 \
        offset 0.8, -0.8
  }
}

# A test hook that changes nothing a user sees: with table set (gnuplot -e
# "table = 'values.txt'"), the plotted values go to that file as text instead, with the
# digits that tell double-precision numbers apart.
if (exists("table")) {
  set table table
  set format x "%.17g"
  set format y "%.17g"
}

# As text, where a model shares its cells with points (at 80 columns most of them) the
# letters win; so each model's character is drawn once more over them, at a few counts
# half a decade apart, which leaves the letters seen between. n - 1 is the count before
# n up to 1000, a twentieth of a decade beyond.
anew(n) = n == 1 || int(2 * log10(n)) != int(2 * log10(n <= 1000 ? n - 1 : n / 10**0.05))
models = text ? "for [m = 1:4] '' using step[m]:(anew($1) ? column(6 + 4 * m) + column(7 + 4 * m) : NaN) with points pointtype model[m] notitle" : "NaN notitle"

# The models first, thin, and the measured points over them, so that no point hides
# under a line. As text the lines are the characters * # $ % of the first four line
# types.
plot for [m = 1:4] 'convergenza_data' using step[m]:(column(6 + 4 * m) + column(7 + 4 * m)) \
         with lines linetype m linewidth 1 linecolor rgb colour[m] notitle, \
     for [m = 1:4] '' using step[m]:(column(4 + 4 * m)) \
         with points pointtype (text ? letter[m] : symbol[m]) pointsize 0.6 linecolor rgb colour[m] \
         title (text ? sprintf("%s (modello %s), %s", brief[m], model[m], found[m]) : name[m].", ".found[m]), \
     @models
