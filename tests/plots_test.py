"""The shipped plot scripts, run with real gnuplot on a deriv_data made by deriv."""

import math
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import COMMAND, CONVERGENZA, f32, program_env

PLOTS = os.path.abspath(os.environ["PLOTS"])
SCRIPTS = ("deriv_plot.plt", "errore.plt")
GNUPLOT = shutil.which("gnuplot")

# CI installs gnuplot, so there a missing one is a failure, not a reason to skip.
SKIP = GNUPLOT is None and os.environ.get("CI") != "true"


def headless_env(path):
    """The environment of a console without a display, as over SSH."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY",
                                                               "GNUTERM")}
    env["PATH"] = path
    return program_env(env)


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

    def assert_curve(self, xs, ys, curve, what):
        """The curve passes through the points (xs, ys), to the last bit."""
        drawn = [(f32(x), f32(y)) for x, y in curve]
        self.assertEqual(len(xs), len(drawn), what)
        wrong = [(i, want, got) for i, (want, got) in enumerate(zip(zip(xs, ys), drawn))
                 if want != got]
        self.assertFalse(wrong, f"{what}: (index, point, drawn) {wrong[:3]}")

    def assert_function(self, f, curve, what, scale=None):
        """The curve follows f, to the digits the table has: relative to scale, or to
        each value."""
        for x, y in curve:
            delta = 1e-6 * (scale if scale is not None else abs(f(x)))
            self.assertAlmostEqual(f(x), y, delta=delta, msg=f"{what} at x = {x}")

    def test_each_curve_draws_its_column(self):
        for count in (2, 10, 1000):
            self.deriv(count)
            _, x, sine, cosine, forward, error = self.columns("deriv_data")
            h = x[1]
            with self.subTest(count=count, script="deriv_plot.plt"):
                # The lines first, the points last, over them.
                curves = self.drawn("deriv_plot.plt")
                self.assertEqual(3, len(curves))
                self.assert_curve(x, sine, curves[0], "sin x")
                self.assert_curve(x, cosine, curves[1], "derivata esatta")
                self.assert_curve(x, forward, curves[2], "differenza in avanti")
            with self.subTest(count=count, script="errore.plt"):
                curves = self.drawn("errore.plt")
                self.assertEqual(2, len(curves))
                self.assertGreater(len(curves[0]), 100)
                self.assert_function(lambda t: h / 2 * abs(math.sin(t)), curves[0],
                                     "stima di troncamento", scale=h / 2)
                self.assert_curve(x, error, curves[1], "errore")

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
            for script in SCRIPTS:
                with self.subTest(count=count, script=script):
                    proc = self.gnuplot("-p", script, "-e", "show logscale")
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


    def test_convergenza(self):
        out = self.deriv("", program=CONVERGENZA)
        with open(os.path.join(self.dir, "convergenza_data")) as f:
            rows = [line.split() for line in f]
        h = [float(r[1]) for r in rows]
        curves = self.drawn("convergenza.plt")
        self.assertEqual(8, len(curves))
        # The four models first, then the four methods' points over them, each to the
        # last bit of its column; a nan is a point not drawn.
        for m in range(4):
            error, truncation, rounding = (7 + 4 * m, 9 + 4 * m, 10 + 4 * m)
            with self.subTest(method=m):
                model = [float(r[truncation]) + float(r[rounding]) for r in rows]
                self.assertEqual(list(zip(h, model)), [(x, y) for x, y in curves[m]])
                points = [(x, float(r[error])) for x, r in zip(h, rows)]
                self.assertEqual([p for p in points if not math.isnan(p[1])],
                                 [p for p in curves[4 + m] if not math.isnan(p[1])])
                self.assertEqual(len(points), len(curves[4 + m]))
        # Drawn as text: both axes logarithmic, no markup, each minimum named in the
        # legend as the console names it.
        proc = self.gnuplot("-p", "convergenza.plt", "-e", "show logscale")
        self.assertEqual((0, "logscaling on  x y"), (proc.returncode, proc.stderr.decode().strip()))
        text = proc.stdout.decode()
        self.assertIn("Errore massimo delle differenze finite al variare del passo h", text)
        legend = []
        # Each method's values line: the error, "con n=", n, "e h=", h.
        for line, brief in zip(out.splitlines()[1:8:2], ["avanti, singola", "centrale, singola",
                                                         "avanti, doppia", "centrale, doppia"]):
            words = line.split()
            legend.append(f"{brief}: minimo {words[0]} (n = {words[3]})")
        self.assert_reads_as_text(text, legend)
        # Drawn in a window's terminal, each minimum is named beside its point.
        proc = self.gnuplot("-e", "set terminal svg; set output 'c.svg'", "convergenza.plt")
        self.assertEqual((0, b"", b""), (proc.returncode, proc.stdout, proc.stderr))
        with open(os.path.join(self.dir, "c.svg")) as f:
            svg = f.read()
        for entry in legend:
            self.assertIn(entry.split(": ")[1], svg)


if __name__ == "__main__":
    unittest.main()
