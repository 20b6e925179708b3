"""The shipped plot scripts, run with real gnuplot on a deriv_data made by deriv."""

import itertools
import math
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
import uuid

from PIL import Image, ImageGrab

from harness import COMMAND, CONVERGENZA, f32, program_env

PLOTS = os.path.abspath(os.environ["PLOTS"])
SCRIPTS = ("deriv_plot.plt", "errore.plt")
GNUPLOT = shutil.which("gnuplot")

# CI installs gnuplot, so there a missing one is a failure, not a reason to skip.
SKIP = GNUPLOT is None and os.environ.get("CI") != "true"

# The windows, as on a desktop: gnuplot-qt, whose gnuplot has the qt, wxt and x11
# terminals, on an X server of the tests' own (Xvfb) with a laptop's small screen,
# whose windows xwininfo tells. Only tools/setup.sh --all installs them, not the plain
# set a teacher's test command installs: CI, having run --all, says that they must be
# there (DERIV_TEST_WINDOWS=required), and there a missing one is a failure.
WINDOWED = {name: shutil.which(name) for name in ("gnuplot-qt", "Xvfb", "xwininfo")}
SKIP_WINDOWS = (None in WINDOWED.values()
                and os.environ.get("DERIV_TEST_WINDOWS") != "required")
SCREEN = (1366, 768)


def headless_env(path):
    """The environment of a console without a display, as over SSH."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY",
                                                               "GNUTERM")}
    env["PATH"] = path
    return program_env(env)


def png_pixels(path):
    """The pixels of a picture, as a set of (r, g, b) and a count for each; an alpha
    channel, as gnuplot's pngcairo terminal may write, is left out."""
    with Image.open(path) as image:
        colours = image.convert("RGB").getcolors(image.width * image.height)
    return {pixel: count for count, pixel in colours}


def rgb(colour):
    """"#rrggbb" as (r, g, b)."""
    return tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))


def pixels_of(pixels, colour):
    """How many pixels show colour at least half covering the white ground: the
    antialiased edges of a line or a point are its colour blended with white."""
    c = rgb(colour)
    seen = 0
    for p, count in pixels.items():
        cover = [(255 - pi) / (255 - ci) for pi, ci in zip(p, c)]
        if min(cover) >= 0.5 and max(cover) - min(cover) <= 0.1:
            seen += count
    return seen


def frame_of(text):
    """The rows and columns inside the frame of a plot drawn as text, and the rows of its
    legend, below the frame."""
    lines = text.splitlines()
    rows = [i for i, line in enumerate(lines) if re.search(r"\+-{10,}\+", line)]
    top, bottom = min(rows), max(rows)
    left, right = lines[top].index("+"), lines[top].rindex("+")
    inside = [line[left + 1:right] for line in lines[top + 1:bottom]]
    return inside, lines[bottom + 1:]


def legend_marks(legend, titles):
    """For each legend title, the character that stands for it in the plot: the first
    one drawn after the title on its line."""
    marks = {}
    for title in titles:
        line = next((line for line in legend if title in line), None)
        assert line is not None, f"{title!r} is not in the legend"
        # The sample follows the rest of the title, after a blank.
        sample = re.search(r"\s([*#$%@&=oF])\1*(o\1*)?(\s|$)", line[line.index(title) + len(title):])
        assert sample, f"no sample after {title!r}"
        marks[title] = sample.group(1)
    return marks


@unittest.skipIf(SKIP, "gnuplot is not installed")
class Plots(unittest.TestCase):
    def setUp(self):
        self.assertIsNotNone(GNUPLOT, "gnuplot is needed on PATH")
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        for script in SCRIPTS + ("convergenza.plt",):
            shutil.copy(os.path.join(PLOTS, script), self.dir)

    def tearDown(self):
        self.tmp.cleanup()

    def deriv(self, count, path="/nonexistent", program=COMMAND):
        """Runs deriv for count intervals (or convergenza, which asks for nothing); with
        the default path no gnuplot is found."""
        proc = subprocess.run(program, cwd=self.dir, env=headless_env(path),
                              input=f"{count}\n\n\n".encode(), capture_output=True, timeout=300)
        self.assertEqual(0, proc.returncode, proc.stderr)
        return proc.stdout.decode()

    def columns(self, name):
        """The columns of a data file, as the numbers they hold."""
        with open(os.path.join(self.dir, name)) as f:
            return list(zip(*[[f32(float(v)) for v in line.split()] for line in f]))

    def drawn(self, script):
        """What script draws: each curve, in the order of its plot command, as a list
        of points, written by gnuplot's table mode through the scripts' test hook."""
        proc = self.gnuplot("-e", "table = 'values.txt'", script)
        self.assertEqual((0, b""), (proc.returncode, proc.stderr))
        curves = []
        with open(os.path.join(self.dir, "values.txt")) as f:
            for line in f:
                if re.match(r"# Curve \d+ of ", line):
                    curves.append([])
                elif line.strip() and not line.startswith("#"):
                    x, y = line.split()[:2]
                    curves[-1].append((float(x), float(y)))
        return curves

    def assert_samples(self, xs, ys, curve, what, required=()):
        """The points drawn are samples (xs, ys) to the last bit, in order, at least one
        in every fifty, the samples named in required among them; the others are left
        out (nan)."""
        self.assertEqual(len(xs), len(curve), what)
        shown = [k for k, (x, y) in enumerate(curve) if not math.isnan(y)]
        wrong = [(k, (xs[k], ys[k]), curve[k]) for k in shown
                 if (f32(curve[k][0]), f32(curve[k][1])) != (xs[k], ys[k])]
        self.assertFalse(wrong, f"{what}: (k, sample, drawn) {wrong[:3]}")
        self.assertTrue(set(required) <= set(shown), f"{what}: {required} not all drawn")
        self.assertLessEqual(max(b - a for a, b in zip([0] + shown, shown + [len(xs) - 1])), 50, what)

    def assert_function(self, f, curve, what, scale=None, start=0.0, end=math.pi):
        """The curve follows f over [start, end], smooth (hundreds of points), to the
        digits the table has, relative to scale or to each value; outside it, nothing."""
        inside = [(x, y) for x, y in curve if start <= x <= end]
        self.assertGreater(len(inside), 300, what)
        for x, y in curve:
            if not start <= x <= end:
                self.assertTrue(math.isnan(y), f"{what} drawn at x = {x}, outside the samples")
                continue
            delta = 1e-6 * (scale if scale is not None else max(abs(f(x)), 1e-3))
            self.assertAlmostEqual(f(x), y, delta=delta, msg=f"{what} at x = {x}")

    def test_each_curve_draws_its_column(self):
        for count in (1, 2, 10, 1000):
            self.deriv(count)
            _, x, sine, cosine, forward, error = self.columns("deriv_data")
            h, last = x[1], x[-1]
            kmax = max(range(len(error)), key=lambda k: (error[k], -k))
            with self.subTest(count=count, script="deriv_plot.plt"):
                # The sine and the cosine as the functions, then the differences.
                curves = self.drawn("deriv_plot.plt")
                self.assertEqual(3, len(curves))
                self.assert_function(math.sin, curves[0], "sin x", scale=1, end=last)
                self.assert_function(math.cos, curves[1], "derivata esatta", scale=1, end=last)
                self.assert_samples(x, forward, curves[2], "differenza in avanti", [0, count])
            with self.subTest(count=count, script="errore.plt"):
                curves = self.drawn("errore.plt")
                # The estimate, the errors, and the legend's entry of the mark, which
                # draws nothing itself.
                self.assertEqual(3, len(curves))
                self.assertEqual([], curves[2])
                self.assert_function(lambda t: h / 2 * abs(math.sin(t)), curves[0],
                                     "stima di troncamento", scale=h / 2, end=last)
                self.assert_samples(x, error, curves[1], "errore", [0, kmax, count])

    def test_samples_thinned_to_the_room(self):
        # (terminal, count, one sample in every): a picture has room for about a
        # hundred samples, text for one in three columns; the last, extrapolated sample
        # is always drawn, a multiple of the step or not.
        cases = [("pngcairo", 100, 1), ("pngcairo", 101, 2), ("pngcairo", 150, 2),
                 ("pngcairo", 999, 10), ("dumb size 80,22", 26, 1), ("dumb size 80,22", 27, 2),
                 ("dumb size 80,22", 133, 5), ("dumb size 80,22", 999, 50)]
        for terminal, count, every in cases:
            with self.subTest(terminal=terminal, count=count):
                self.deriv(count)
                proc = self.gnuplot("-e", f"set terminal {terminal}; set output 'a.out'; "
                                          "table = 'values.txt'", "deriv_plot.plt")
                self.assertEqual((0, b""), (proc.returncode, proc.stderr))
                with open(os.path.join(self.dir, "values.txt")) as f:
                    differences = re.split(r"# Curve \d+ of ", f.read())[3]
                drawn = [line.split() for line in differences.splitlines()[1:]
                         if line.strip() and not line.startswith("#")]
                shown = [k for k, (_, y, *_) in enumerate(drawn) if y != "NaN"]
                self.assertEqual([k for k in range(count + 1) if k % every == 0 or k == count], shown)
                title = re.search(r'# Curve title: "(.*)"', differences).group(1)
                self.assertEqual(every > 1, f"un campione ogni {every}" in title, title)

    def test_no_warning_in_any_locale(self):
        # A fresh system or an SSH session often has no locale, or C or POSIX.
        self.deriv(10)
        self.deriv("", program=CONVERGENZA)
        for env in ({}, {"LANG": "C"}, {"LANG": "POSIX"}, {"LC_ALL": "C"}, {"LANG": "C.UTF-8"}):
            for script in SCRIPTS + ("convergenza.plt",):
                with self.subTest(env=env, script=script):
                    proc = subprocess.run([GNUPLOT, script], cwd=self.dir, env=env,
                                          stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
                    self.assertEqual((0, b""), (proc.returncode, proc.stderr))
                    self.assertIn("π/4" if script != "convergenza.plt" else "passo h",
                                  proc.stdout.decode())

    def as_text(self, script, cols, rows):
        """script drawn as text in a console of cols by rows, as the scripts size it."""
        proc = self.gnuplot("-e", f"set terminal dumb nofeed size {cols},{rows - 2}", script)
        self.assertEqual((0, b""), (proc.returncode, proc.stderr))
        return proc.stdout.decode()

    def test_every_legend_item_is_seen(self):
        # The grey of the sine is the grid's, so only the others are counted.
        colours = {"deriv_plot.plt": ["#1f4e9c", "#c0392b"],
                   "errore.plt": ["#1f4e9c", "#c0392b"]}
        titles = {"deriv_plot.plt": ["sin x", "derivata esatta cos x", "differenza in avanti"],
                  "errore.plt": ["stima di troncamento (h/2)|sin x|", "errore |differenza in avanti"]}
        labels = {"deriv_plot.plt": "derivata", "errore.plt": "errore assoluto"}
        for count in (1, 10, 100, 1000):
            self.deriv(count)
            for script in SCRIPTS:
                for cols, rows in ((80, 24), (120, 40)):
                    with self.subTest(count=count, script=script, size=(cols, rows)):
                        text = self.as_text(script, cols, rows)
                        inside, legend = frame_of(text)
                        # Each item's character shows in the plot, more than once.
                        for title, mark in legend_marks(legend, titles[script]).items():
                            seen = sum(row.count(mark) for row in inside)
                            self.assertGreaterEqual(seen, 2, f"{title!r} ({mark!r}) not seen")
                        # The y axis's name, above the frame.
                        self.assertRegex(text.split("+---")[0], "(?m)^ " + re.escape(labels[script]))
                        # The largest error's mark, a letter of its own, named in the
                        # legend and drawn once.
                        if script == "errore.plt":
                            mark = legend_marks(legend, ["errore massimo"])["errore massimo"]
                            self.assertEqual("F", mark)
                            self.assertEqual(1, sum(row.count(mark) for row in inside))
                with self.subTest(count=count, script=script, picture=True):
                    proc = self.gnuplot("-e", "set terminal pngcairo size 900,600; set output 'a.png'",
                                        script)
                    self.assertEqual((0, b""), (proc.returncode, proc.stderr))
                    pixels = png_pixels(os.path.join(self.dir, "a.png"))
                    # A line's or a point's own colour in many more pixels than the
                    # legend's sample has: the item is seen in the plot itself.
                    # A point covers some twenty of them.
                    for colour in colours[script]:
                        least = 400 if colour == "#1f4e9c" else min(400, 20 * (count + 1))
                        self.assertGreater(pixels_of(pixels, colour), least, colour)

    def gnuplot(self, *args):
        return subprocess.run([GNUPLOT, *args], cwd=self.dir, env=headless_env(os.environ["PATH"]),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)

    def assert_reads_as_text(self, text, legend):
        """A plot drawn as text shows no markup, and its legend, below the frame, hides
        neither the frame nor the data."""
        self.assertNotIn("^{", text)
        self.assertNotIn("}", text.replace("{}", ""))
        lines = text.splitlines()
        frame = [i for i, line in enumerate(lines) if "+-----" in line]
        top, bottom = min(frame), max(frame)
        for entry in legend:
            where = [i for i, line in enumerate(lines) if entry in line]
            self.assertTrue([i for i in where if i > bottom], f"{entry!r} is not in the legend")
            self.assertFalse([i for i in where if top <= i <= bottom],
                             f"{entry!r} stands inside the frame")

    def test_drawn_as_text_without_a_display(self):
        for count in (1, 10, 1000):
            report = self.deriv(count).splitlines()[1].split()
            errmax, k, x = report[2], report[5], report[8]
            with open(os.path.join(self.dir, "deriv_data")) as f:
                step = f.read().splitlines()[1].split()[1]  # x at k = 1
            run = f"{count} {'intervallo' if count == 1 else 'intervalli'}, passo h = {step}"
            legends = {"deriv_plot.plt": ["sin x", "derivata esatta cos x", "differenza in avanti"],
                       "errore.plt": ["stima di troncamento", "errore |differenza in avanti"]}
            # gnuplot's default terminal with no display, and gnuplot-nox's "unknown" one
            # where it has none to draw on.
            for script, before in itertools.product(SCRIPTS, ([], ["-e", "set terminal unknown"])):
                with self.subTest(count=count, script=script, before=before):
                    proc = self.gnuplot(*before, "-p", script, "-e", "show logscale")
                    self.assertEqual((0, "logscaling on none"),
                                     (proc.returncode, proc.stderr.decode().strip()))
                    text = proc.stdout.decode()
                    self.assertIn(run, text)  # the title names the run
                    self.assertIn("3π/4", text)
                    self.assertGreater(len(text.splitlines()), 10)
                    self.assert_reads_as_text(text, legends[script])
                    if script == "errore.plt":
                        # The mark names the maximum as the report line does.
                        self.assertIn(f"errore massimo {errmax} (k = {k}, x = {x})", text)

    def test_a_terminal_set_beforehand_is_kept(self):
        self.deriv(10)
        for script in SCRIPTS:
            with self.subTest(script):
                image = os.path.join(self.dir, "a.png")
                proc = self.gnuplot("-e", "set terminal pngcairo; set output 'a.png'", script)
                self.assertEqual((0, b"", b""), (proc.returncode, proc.stdout, proc.stderr))
                with open(image, "rb") as f:
                    head = f.read(24)
                self.assertEqual(b"\x89PNG\r\n\x1a\n", head[:8])
                self.assertEqual(b"IHDR", head[12:16])
                os.remove(image)

    def test_whole_run_with_real_gnuplot(self):
        out = self.deriv(10, path=os.path.dirname(GNUPLOT) + ":/usr/bin:/bin")
        self.assertIn("Derivata di sin x: 10 intervalli, passo h = 0.31415927", out)
        self.assertIn("Errore della differenza in avanti: 10 intervalli", out)
        self.assertIn("errore massimo 0.15579201 (k = 5, x = 1.5707964)", out)
        # The pauses come before the plots they announce.
        self.assertLess(out.index("grafico\n"), out.index("Derivata di sin x"))
        self.assertLess(out.index("Derivata di sin x"), out.index("dell'errore"))
        self.assertLess(out.index("dell'errore"), out.index("Errore della differenza"))


    def limits(self, script):
        """The x and y range script draws, as gnuplot has them after the plot."""
        proc = self.gnuplot("-e", "set terminal svg; set output 'r.svg'", script, "-e",
                            "print GPVAL_X_MIN, GPVAL_X_MAX, GPVAL_Y_MIN, GPVAL_Y_MAX")
        self.assertEqual(0, proc.returncode, proc.stderr)
        return [float(v) for v in proc.stderr.split()]

    def test_convergenza(self):
        out = self.deriv("", program=CONVERGENZA)
        with open(os.path.join(self.dir, "convergenza_data")) as f:
            rows = [line.split() for line in f]
        curves = self.drawn("convergenza.plt")
        self.assertEqual(12, len(curves))
        # The four models first, then the four methods' points over them, each to the
        # last bit of its column, the single-precision methods against the step of
        # column 2, the double-precision ones against theirs, column 24; a nan is a
        # point not drawn.
        for m in range(4):
            error, truncation, rounding = (7 + 4 * m, 9 + 4 * m, 10 + 4 * m)
            h = [float(r[1 if m < 2 else 23]) for r in rows]
            with self.subTest(method=m):
                model = [float(r[truncation]) + float(r[rounding]) for r in rows]
                self.assertEqual(list(zip(h, model)), [(x, y) for x, y in curves[m]])
                points = [(x, float(r[error])) for x, r in zip(h, rows)]
                self.assertEqual([p for p in points if not math.isnan(p[1])],
                                 [p for p in curves[4 + m] if not math.isnan(p[1])])
                self.assertEqual(len(points), len(curves[4 + m]))
                # As text each model's character once more over the points, at counts
                # half a decade apart, on the model.
                marks = [(x, y) for x, y in curves[8 + m] if not math.isnan(y)]
                self.assertTrue(set(marks) <= set(zip(h, model)))
                self.assertGreaterEqual(len(marks), 12)
        # Every count within the axes, n = 1 and 2 among them, and every error and model.
        xlow, xhigh, ylow, yhigh = self.limits("convergenza.plt")
        steps = [float(r[1]) for r in rows] + [float(r[23]) for r in rows]
        values = [y for curve in curves for _, y in curve if not math.isnan(y)]
        self.assertLess(xlow, min(steps))
        self.assertGreater(xhigh, max(steps))
        # A decade of room beyond the data at either end, the models' values among it.
        self.assertLessEqual(ylow, min(values) / 10)
        self.assertGreaterEqual(yhigh, max(values) * 10)
        # The minima as the console names them, with four significant digits: the
        # console's heading says where the least error is the sweep's end.
        lines = out.splitlines()
        found = []
        for m in range(4):
            heading, words = lines[2 * m], lines[2 * m + 1].split()
            what = "fine della scansione" if heading.startswith(" Fine della scansione") else "minimo"
            found.append(f"{m + 1}: {what} {float(words[0]):.4g} (n = {words[3]})")
        self.assertEqual("3: fine della scansione 1.571e-06 (n = 1000000)", found[2])
        self.assertTrue(all("minimo" in f for i, f in enumerate(found) if i != 2))
        for cols, rows_ in ((80, 24), (120, 40)):
            with self.subTest(size=(cols, rows_)):
                text = self.as_text("convergenza.plt", cols, rows_)
                self.assert_convergenza_text(text, found)
        # Drawn in a picture's terminal, each minimum is named in the legend.
        proc = self.gnuplot("-e", "set terminal svg; set output 'c.svg'", "convergenza.plt")
        self.assertEqual((0, b"", b""), (proc.returncode, proc.stdout, proc.stderr))
        with open(os.path.join(self.dir, "c.svg")) as f:
            svg = f.read()
        for entry in found:
            self.assertIn(entry, svg)

    def test_each_legend_entry_drawn_at_the_terminals_default_size(self):
        # The PNG terminal's default 640x480, as a student's own gnuplot command gives
        # it: below the frame, where the legend is, each entry's sample in its colour.
        # An entry that gnuplot finds too wide for the picture is dropped, and the box
        # is left empty.
        self.deriv(1000)
        self.deriv("", program=CONVERGENZA)
        colours = {"errore.plt": ["#1f4e9c", "#c0392b"],
                   "convergenza.plt": ["#c0392b", "#1f4e9c", "#e67e22", "#2e8b57"]}
        for script, wanted in colours.items():
            with self.subTest(script=script):
                proc = self.gnuplot("-e", "set terminal pngcairo; set output 'd.png'", script,
                                    "-e", "print GPVAL_TERM_YMIN")
                self.assertEqual(0, proc.returncode, proc.stderr)
                bottom = float(proc.stderr)  # the frame's lower edge, in pixels from below
                with Image.open(os.path.join(self.dir, "d.png")) as image:
                    self.assertEqual((640, 480), image.size)
                    below = image.crop((0, round(480 - bottom) + 2, 640, 480))
                    below.save(os.path.join(self.dir, "below.png"))
                pixels = png_pixels(os.path.join(self.dir, "below.png"))
                for colour in wanted:
                    self.assertGreater(pixels_of(pixels, colour), 3, colour)
                if script == "convergenza.plt":
                    # Its legend, unboxed, about the picture's middle: one whose width
                    # gnuplot reckoned from its characters is pushed to the left edge.
                    with Image.open(os.path.join(self.dir, "below.png")) as legend:
                        grey = legend.convert("L")
                        inked = [c for c in range(grey.size[0])
                                 if any(grey.getpixel((c, r)) < 200 for r in range(grey.size[1]))]
                    margins = (inked[0], grey.size[0] - 1 - inked[-1])
                    self.assertLessEqual(abs(margins[0] - margins[1]), 20, margins)

    def test_the_x_label_clear_of_the_legend_box_in_pictures(self):
        # The error's legend is boxed below the frame, under the x label: in the PNG
        # terminals at their default size and at a larger one, its lines clear of the
        # label and of the entries inside.
        self.deriv(10)
        for terminal in ("pngcairo", "pngcairo size 900,600", "png"):
            with self.subTest(terminal=terminal):
                proc = self.gnuplot("-e", f"set terminal {terminal}; set output 'e.png'",
                                    "errore.plt")
                self.assertEqual((0, b""), (proc.returncode, proc.stderr))
                with Image.open(os.path.join(self.dir, "e.png")) as picture:
                    assert_clear_above_box(self, picture)
                    assert_entries_inside_box(self, picture)

    def assert_convergenza_text(self, text, found):
        """convergenza drawn as text: both axes logarithmic, no markup, the y label,
        each method's letter and model in the legend with its minimum named once, and
        each minimum's number once inside the frame, clear of its border."""
        self.assertIn("Errore massimo delle differenze finite al variare del passo h", text)
        self.assertNotIn("linee sottili", text)  # no thin lines in text
        self.assertRegex(text.split("+---")[0], "(?m)^ errore massimo")
        self.assert_reads_as_text(text, found)
        inside, legend = frame_of(text)
        for m, (entry, letter, model) in enumerate(zip(found, "acAC", "*#$%")):
            self.assertEqual(1, text.count(entry), entry)
            line = next(line for line in legend if entry in line)
            self.assertIn(f"(modello {model})", line)
            self.assertEqual(letter, line.split()[-1])
            self.assertIn(letter, "".join(inside))
            # A model shares most cells with its points at 80 columns; it is seen all
            # the same, where its character is drawn over them.
            self.assertIn(model, "".join(inside))
            mark = str(m + 1)
            where = [(r, c) for r, row in enumerate(inside) for c, ch in enumerate(row) if ch == mark]
            # Once, within the frame's border: a mark over the border would be cut.
            self.assertEqual(1, len(where), f"mark {mark}: {where}")

    def write_sweep(self, rows):
        """Writes rows as convergenza_data, blank-separated."""
        with open(os.path.join(self.dir, "convergenza_data"), "w") as f:
            f.writelines(" ".join(r) + "\n" for r in rows)

    def test_convergenza_minima_from_the_data(self):
        self.deriv("", program=CONVERGENZA)
        with open(os.path.join(self.dir, "convergenza_data")) as f:
            rows = [line.split() for line in f]
        last = [r[:] for r in rows]
        # A tie: the forward single error of the minimum's row again at a later count;
        # the first is named, as convergenza names it. The forward double's error made
        # larger at the last count: then its least error is a minimum, within the sweep.
        # The central double's made tiny far below the usual axis: the axis follows.
        i = min(range(len(rows)), key=lambda i: float(rows[i][7]))
        rows[i + 5][7] = rows[i][7]
        rows[-1][15] = "0.5"
        rows[-2][19] = "1e-15"
        self.write_sweep(rows)
        text = self.as_text("convergenza.plt", 120, 40)
        self.assertIn(f"1: minimo {float(rows[i][7]):.4g} (n = {rows[i][0]})", text)
        forward = min(rows[:-1], key=lambda r: float(r[15]))
        self.assertIn(f"3: minimo {float(forward[15]):.4g} (n = {forward[0]})", text)
        self.assertNotIn("fine della scansione", text)
        self.assertIn(f"4: minimo 1e-15 (n = {rows[-2][0]})", text)
        self.assertLess(self.limits("convergenza.plt")[2], 1e-15)
        # The central single's least error at the last count: the end, not a minimum.
        last[-1][11] = "1e-7"
        self.write_sweep(last)
        self.assertIn(f"2: fine della scansione 1e-07 (n = {last[-1][0]})",
                      self.as_text("convergenza.plt", 80, 24))


def window_list(display):
    """The windows that gnuplot's terminals show on display, by id: each one's name and
    its place and size on the screen (x, y, width, height). gnuplot-qt's helper windows,
    never mapped, are left out."""
    proc = subprocess.run([WINDOWED["xwininfo"], "-display", display, "-root", "-children"],
                          capture_output=True, text=True, check=True, timeout=60)
    shown = {}
    for line in proc.stdout.splitlines():
        # 0x200006 "Gnuplot window 0": ("gnuplot_qt" "gnuplot_qt")  642x544+0+0  +0+0
        found = re.match(r'\s*(0x[0-9a-f]+) "(.*)": \((".*")\)\s+(\d+)x(\d+)\S*\s+\+(-?\d+)\+(-?\d+)$',
                         line)
        if not found or "gnuplot" not in found.group(3).lower():
            continue
        state = subprocess.run([WINDOWED["xwininfo"], "-display", display, "-id", found.group(1)],
                               capture_output=True, text=True, timeout=60).stdout
        if "Map State: IsViewable" in state:
            width, height, x, y = (int(v) for v in found.group(4, 5, 6, 7))
            shown[found.group(1)] = (found.group(2), (x, y, width, height))
    return shown


class Screen:
    """An X server of its own (Xvfb) with a screen of SCREEN's size and no window
    manager, so that a window opens just where its program asks. Every process started
    with its env(), the windows that persist after gnuplot has ended among them, is
    ended with it."""

    def __init__(self, home, size=SCREEN):
        self.marker = f"DERIV_TEST_SCREEN={uuid.uuid4()}"
        self.size = size
        self.home = home
        ready, told = os.pipe()
        self.server = subprocess.Popen([WINDOWED["Xvfb"], "-displayfd", str(told), "-screen", "0",
                                        "{}x{}x24".format(*size), "-nolisten", "tcp"],
                                       pass_fds=(told,), stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(told)
        with os.fdopen(ready) as f:
            number = f.readline().strip()
        if not number.isdigit():
            self.close()
            raise AssertionError("Xvfb did not start")
        self.display = ":" + number

    def env(self, folder, extra=()):
        """An environment whose gnuplot is gnuplot-qt (the link in folder) and whose
        display is this one, as a desktop's; extra added."""
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "GNUTERM", "QT_QPA_PLATFORM")}
        # A TMPDIR of the screen's own: gnuplot_qt's socket there is named by gnuplot's
        # pid, and one left by a gnuplot_qt that ended with its screen would hang the
        # next gnuplot given the same pid.
        env.update(PATH=folder + ":" + os.environ["PATH"], DISPLAY=self.display,
                   QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=self.home, TMPDIR=self.home)
        env.update(extra)
        key, value = self.marker.split("=")
        env[key] = value
        return program_env(env)

    def started(self):
        """The processes started with env() that are still running."""
        mark = self.marker.encode()
        pids = []
        for entry in os.listdir("/proc"):
            try:
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if mark in f.read().split(b"\0"):
                        pids.append(int(entry))
            except (OSError, ValueError):
                pass
        return pids

    def windows(self, count):
        """The windows shown once there are count of them and they stay put; fails when
        they do not come."""
        seen, deadline = None, time.monotonic() + 120
        while time.monotonic() < deadline:
            now = window_list(self.display)
            if len(now) >= count and now == seen:
                return now
            seen = now
            time.sleep(0.25)
        raise AssertionError(f"{count} windows expected, shown: {seen}")

    def picture_of_the_window(self):
        """The one window shown, once its place, its size and what it shows stay put: on
        a loaded machine gnuplot_qt may map its window before it paints the plot, and
        grow it by its status bar afterwards."""
        seen, deadline = None, time.monotonic() + 120
        while time.monotonic() < deadline:
            [(_, (x, y, width, height))] = self.windows(1).values()
            picture = ImageGrab.grab(xdisplay=self.display).crop((x, y, x + width, y + height))
            # A window not yet painted is one colour, and may stay so for a while.
            painted = picture.getcolors(16) is None
            if painted and seen is not None and picture.tobytes() == seen.tobytes():
                return picture
            seen = picture
            time.sleep(0.5)
        raise AssertionError("the window's picture did not settle")

    def close(self):
        """Ends the server, then whatever it leaves of the processes started on it: an X
        client ends when its server does."""
        self.server.terminate()
        self.server.wait(timeout=60)
        deadline = time.monotonic() + 30
        while self.started() and time.monotonic() < deadline:
            time.sleep(0.1)
        for pid in self.started():
            os.kill(pid, signal.SIGKILL)


def of_the_scripts(stderr):
    """What a windowed gnuplot said on its error stream, less the line it prints where
    its window is slow to tell it the fonts' sizes (a loaded machine), which no script
    can help."""
    return b"".join(line for line in stderr.splitlines(keepends=True)
                    if line.strip() != b"Warning: slow font initialization")


def assert_clear_above_box(test, picture):
    """No ink in the three rows just above the top line of the legend's box below the
    frame, inside the box's ends: nothing, the x label least of all, touches it."""
    grey = picture.convert("L")
    width, height = grey.size
    dark = [[grey.getpixel((c, r)) < 100 for c in range(width)] for r in range(height)]
    # The box's top and bottom lines are the lowest of the long ones.
    lines = [r for r in range(height) if sum(dark[r]) > width // 3]
    top = lines[-2]
    left = dark[top].index(True)
    right = width - dark[top][::-1].index(True)
    ink = [(c, r) for r in range(top - 3, top) for c in range(left + 1, right - 1)
           if grey.getpixel((c, r)) < 160]
    test.assertEqual([], ink[:5], f"the box's top line at row {top}")


def assert_entries_inside_box(test, picture):
    """The legend's entries, in the box below the frame, clear of its top and bottom
    lines by three rows at least: no line of the box is drawn through an entry."""
    grey = picture.convert("L")
    width, height = grey.size
    dark = [[grey.getpixel((c, r)) < 100 for c in range(width)] for r in range(height)]
    lines = [r for r in range(height) if sum(dark[r]) > width // 3]
    top, bottom = lines[-2], lines[-1]
    left = dark[bottom].index(True)
    right = width - dark[bottom][::-1].index(True)
    inked = [r for r in range(top + 1, bottom)
             if any(grey.getpixel((c, r)) < 160 for c in range(left + 2, right - 2))]
    test.assertTrue(inked, "the box holds no entry")
    test.assertGreaterEqual(min(min(inked) - top, bottom - max(inked)), 3,
                            f"the box's lines at rows {top} and {bottom}, its entries at "
                            f"{min(inked)} to {max(inked)}")


def overlap(a, b):
    """Whether the rectangles a and b, (x, y, width, height), share a pixel."""
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def without_position(options):
    """The words of a terminal's options as gnuplot prints them, less the position."""
    return re.sub(r"position \d+, ?\d+", "", options).split()


@unittest.skipIf(SKIP_WINDOWS, "gnuplot-qt, Xvfb or xwininfo is not installed")
class Windows(unittest.TestCase):
    """deriv's two plots in windows, as a student's desktop shows them."""

    def setUp(self):
        for name, path in WINDOWED.items():
            self.assertIsNotNone(path, f"{name} is needed on PATH")
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.dir = os.path.join(self.tmp.name, "work")
        os.mkdir(self.dir)
        for script in SCRIPTS:
            shutil.copy(os.path.join(PLOTS, script), self.dir)
        # gnuplot is gnuplot-qt here, whatever gnuplot the system has by default.
        self.bin = os.path.join(self.tmp.name, "bin")
        os.mkdir(self.bin)
        os.symlink(WINDOWED["gnuplot-qt"], os.path.join(self.bin, "gnuplot"))
        proc = subprocess.run(COMMAND, cwd=self.dir, env=headless_env("/nonexistent"),
                              input=b"10\n\n\n", capture_output=True, timeout=300)
        self.assertEqual(0, proc.returncode, proc.stderr)

    def screen(self, size=SCREEN):
        """A screen of the test's own, of size, closed at its end."""
        home = tempfile.mkdtemp(dir=self.tmp.name)
        screen = Screen(home, size)
        self.addCleanup(screen.close)
        return screen

    def assert_side_by_side(self, left, right, size=SCREEN):
        """Two windows within a screen of size, at the same height, left's wholly left
        of right's."""
        for x, y, width, height in (left, right):
            self.assertTrue(0 <= x and x + width <= size[0] and 0 <= y and y + height <= size[1],
                            f"{(x, y, width, height)} is not within the screen {size}")
        self.assertFalse(overlap(left, right), f"{left} and {right} overlap")
        self.assertLessEqual(left[0] + left[2], right[0], f"{left} is not left of {right}")
        self.assertEqual(left[1], right[1])

    def test_the_plots_open_side_by_side(self):
        # (the user's own terminal: how it is given, GNUTERM or a command before the
        # script, and what it says), on each terminal with windows. Each window is the
        # one gnuplot opens with the user's choice alone, its title, size and options
        # kept; only its place may differ, where the user names none. A window wider
        # than the default 640 needs a wider screen to show the error's beside it.
        wide = ("qt size 800,400", "set terminal wxt size 760,300")
        cases = [(None, None),
                 ("GNUTERM", wide[0]),
                 ("-e", wide[1]),
                 ("GNUTERM", "qt size 500,400 title 'prova' font 'Serif,11'"),
                 ("GNUTERM", "wxt"),
                 ("-e", "set terminal wxt size 500,300 title 'prova' font 'Serif,11'"),
                 ("GNUTERM", "x11"),
                 ("-e", "set terminal x11 size 500,300 title 'prova'"),
                 ("GNUTERM", "qt position 300,200"),
                 ("-e", "set terminal qt size 500,400 position 100,50"),
                 ("-e", "set terminal wxt position 100,50"),
                 ("GNUTERM", "x11 position 100,50")]
        for how, choice in cases:
            with self.subTest(how=how, choice=choice):
                given = ["-e", choice] if how == "-e" else []
                extra = {"GNUTERM": choice} if how == "GNUTERM" else {}
                placed = choice is not None and "position" in choice
                # What gnuplot opens with the choice alone.
                size = (1800, 768) if choice in wide else SCREEN
                options, [(name, alone)] = self.shown(size, given, extra, ["-e", "plot x"])[0]
                # The two plots as deriv runs them, one after the other.
                plots = self.shown(size, given, extra, *[[script] for script in SCRIPTS])
                for script, (said, [(title, place)]) in zip(SCRIPTS, plots):
                    # The width: the height grows by qt's status bar once gnuplot_qt
                    # gets round to it, on a loaded machine a while after the window is
                    # shown. The size is the options' too.
                    self.assertEqual((name, alone[2]), (title, place[2]), script)
                    if placed:
                        self.assertEqual((options, alone[:2]), (said, place[:2]), script)
                    else:
                        self.assertEqual(without_position(options), without_position(said), script)
                if not placed:
                    self.assert_side_by_side(plots[0][1][0][1], plots[1][1][0][1], size)

    def shown(self, size, given, extra, *runs):
        """Runs gnuplot -p on a screen of its own, of size, for each of runs in turn,
        with given before it and the environment's extra: for each, the terminal's
        options after it and the windows it opened, as (name, place)."""
        screen = self.screen(size)
        env = screen.env(self.bin, extra)
        seen, found = {}, []
        for run in runs:
            proc = subprocess.run(["gnuplot", "-p", *given, *run, "-e", "print GPVAL_TERMOPTIONS"],
                                  cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=120)
            self.assertEqual(0, proc.returncode, proc.stderr)
            shown = screen.windows(len(seen) + 1)
            found.append((of_the_scripts(proc.stderr).decode(),
                          [w for i, w in shown.items() if i not in seen]))
            seen = shown
        screen.close()
        return found

    def test_the_x_label_clear_of_the_legend_box(self):
        # The error's legend is boxed below the frame, under the x label: at the
        # window's default size and at a larger one, white rows between the label's
        # "x" and the box's top line.
        for choice in (None, "qt size 900,600 position 0,0"):
            with self.subTest(choice=choice):
                screen = self.screen()
                env = screen.env(self.bin, {"GNUTERM": choice} if choice else {})
                proc = subprocess.run(["gnuplot", "-p", "errore.plt"], cwd=self.dir, env=env,
                                      stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
                self.assertEqual((0, b""), (proc.returncode, of_the_scripts(proc.stderr)))
                assert_clear_above_box(self, screen.picture_of_the_window())

    def test_deriv_opens_them_side_by_side(self):
        # The whole run, a Return before each plot, with gnuplot's default terminal on a
        # desktop.
        screen = self.screen()
        run = subprocess.Popen(COMMAND, cwd=self.dir, env=screen.env(self.bin),
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
        self.addCleanup(run.kill)
        run.stdin.write(b"10\n\n")
        run.stdin.flush()
        first = screen.windows(1)
        _, err = run.communicate(b"\n", timeout=120)
        self.assertEqual((0, b""), (run.returncode, of_the_scripts(err)))
        both = screen.windows(2)
        [derivative] = [place for _, place in first.values()]
        [error] = [place for i, (_, place) in both.items() if i not in first]
        self.assert_side_by_side(derivative, error)


if __name__ == "__main__":
    unittest.main()
