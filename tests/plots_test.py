"""The shipped plot scripts, run with real gnuplot on a deriv_data made by deriv."""

import os
import shlex
import shutil
import subprocess
import tempfile
import unittest

DERIV = os.path.abspath(os.environ["DERIV"])
# A cross-built deriv runs under its emulator.
EMULATOR = shlex.split(os.environ.get("EMULATOR", ""))
EMULATOR[:1] = [shutil.which(word) or word for word in EMULATOR[:1]]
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
    return env


@unittest.skipIf(SKIP, "gnuplot is not installed")
class Plots(unittest.TestCase):
    def setUp(self):
        self.assertIsNotNone(GNUPLOT, "gnuplot is needed on PATH")
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        for script in SCRIPTS:
            shutil.copy(os.path.join(PLOTS, script), self.dir)

    def tearDown(self):
        self.tmp.cleanup()

    def deriv(self, count, path="/nonexistent"):
        """Runs deriv for count intervals; with the default path no gnuplot is found."""
        proc = subprocess.run(EMULATOR + [DERIV], cwd=self.dir, env=headless_env(path),
                              input=f"{count}\n\n\n".encode(), capture_output=True, timeout=60)
        self.assertEqual(0, proc.returncode, proc.stderr)
        return proc.stdout.decode()

    def gnuplot(self, *args):
        return subprocess.run([GNUPLOT, *args], cwd=self.dir, env=headless_env(os.environ["PATH"]),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=60)

    def test_drawn_as_text_without_a_display(self):
        for count in (1, 10, 1000):
            report = self.deriv(count).splitlines()[1].split()
            errmax, k, x = report[2], report[5], report[8]
            with open(os.path.join(self.dir, "deriv_data")) as f:
                step = f.read().splitlines()[1].split()[1]  # x at k = 1
            run = f"{count} {'intervallo' if count == 1 else 'intervalli'}, passo h = {step}"
            for script in SCRIPTS:
                with self.subTest(count=count, script=script):
                    proc = self.gnuplot("-p", script)
                    self.assertEqual((0, b""), (proc.returncode, proc.stderr))
                    text = proc.stdout.decode()
                    self.assertIn(run, text)  # the title names the run
                    self.assertIn("3π/4", text)
                    self.assertGreater(len(text.splitlines()), 10)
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


if __name__ == "__main__":
    unittest.main()
