"""The figures that the README, the lab's pages and the manual pages quote, checked
against what the programs print and save: every quoted console line and data line, and
the README's table of minima."""

import math
import os
import re
import subprocess
import tempfile
import unittest

from harness import COMMAND, CONVERGENZA, program_env

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PAGES = ("README.md", "docs/laboratorio.md", "docs/laboratorio-soluzioni.md",
         "docs/convergenza.md")
# The lines of the programs' own output, as the pages quote them in code blocks.
QUOTED = re.compile(r"^ {4,}( (Errore Massimo|Minimo dell|Fine della scansione|Introduci|I dati|Press)"
                    r".*|\s+[-0-9.e]+\s+con n=.*|(\s+[-0-9.e]+){6})$")
# The counts the pages run deriv at.
COUNTS = (10, 20, 40, 80, 1000)


# The mark before a code block of the web page's lines where they differ from the
# console's (web/tests/worksheet_figures.test.js checks those against the page's build).
PAGE_BLOCK = "<!-- pagina -->"


def quoted_lines(page, web_page=False):
    """The program lines a page quotes, without the code block's indent: the console's,
    or (web_page) those of the web page's own blocks."""
    with open(os.path.join(ROOT, page), encoding="utf-8") as f:
        lines = f.read().splitlines()
    quoted, in_page_block = [], False
    for line in lines:
        if line.strip() == PAGE_BLOCK:
            in_page_block = True
        elif QUOTED.match(line):
            if in_page_block == web_page:
                quoted.append(re.sub(r"^ {4}( {4})?", "", line))
        elif line.strip():
            # The first line of prose after it ends a block of the web page's.
            in_page_block = False
    return quoted


def ulp_above(x):
    """The spacing of the single-precision numbers from x >= 0 up."""
    if x == 0:
        return 2.0**-149
    return 2.0**(math.frexp(x)[1] - 24)


def manual_lines(page):
    """The program lines in the examples (.EX ... .EE) of a manual page, with groff's
    escapes read back."""
    with open(os.path.join(ROOT, page), encoding="utf-8") as f:
        text = f.read()
    lines = []
    for block in re.findall(r"^\.EX\n(.*?)^\.EE$", text, re.M | re.S):
        for line in block.splitlines():
            line = line.replace("\\(aq", "'").replace("\\-", "-").replace("\\e", "\\")
            if not line.startswith("$") and QUOTED.match("    " + line):
                lines.append(line)
    return lines


class DocsFigures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.seen = set()
        cls.largest = {}
        cls.tables = {}
        with tempfile.TemporaryDirectory() as folder:
            env = program_env({"PATH": "/nonexistent"})
            for count in COUNTS:
                proc = subprocess.run(COMMAND, cwd=folder, env=env, input=f"{count}\n\n\n".encode(),
                                      capture_output=True, timeout=60)
                assert proc.returncode == 0, proc.stderr
                cls.seen.update(proc.stdout.decode().splitlines())
                cls.largest[count] = float(proc.stdout.decode().split("Errore Massimo:")[1].split()[0])
                with open(os.path.join(folder, "deriv_data")) as f:
                    cls.tables[count] = f.read().splitlines()
                cls.seen.update(cls.tables[count])
            proc = subprocess.run(CONVERGENZA, cwd=folder, env=env, input=b"\n",
                                  capture_output=True, timeout=300)
            assert proc.returncode == 0, proc.stderr
            cls.convergenza = proc.stdout.decode().splitlines()
            with open(os.path.join(folder, "convergenza_data")) as f:
                cls.sweep = [line.split() for line in f]
            cls.seen.update(cls.convergenza)
        cls.stripped = {line.strip() for line in cls.seen}

    def test_every_quoted_line_is_printed(self):
        for page in PAGES:
            quoted = quoted_lines(page)
            with self.subTest(page=page):
                if page != "docs/convergenza.md":
                    self.assertTrue(quoted, "the page quotes no program line")
                for line in quoted:
                    # The first of the line's blanks belong to the program, the others
                    # to the code block; a pair of blocks may indent by 4 or 8.
                    self.assertTrue(line.strip() in self.stripped, f"{page}: not printed: {line!r}")

    def test_the_web_pages_own_lines_are_not_the_consoles(self):
        # A block of the page's lines gives what the page prints instead of the console's
        # line: one the console prints too would be no difference.
        quoted = quoted_lines("docs/laboratorio.md", web_page=True)
        self.assertTrue(quoted, "the worksheet gives none of the page's own lines")
        for line in quoted:
            self.assertFalse(line.strip() in self.stripped, f"the console prints it too: {line!r}")

    def test_every_line_of_the_manual_pages_examples_is_printed(self):
        for page in ("man/deriv.1", "man/convergenza.1"):
            quoted = manual_lines(page)
            with self.subTest(page=page):
                self.assertGreater(len(quoted), 3)
                for line in quoted:
                    self.assertTrue(line in self.seen or line.strip() in self.stripped,
                                    f"{page}: not printed: {line!r}")

    def test_the_readme_table_of_minima(self):
        with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
            rows = re.findall(r"^\| (forward|central), (single|double) \| (\S+)[^|]*\| (\d+) \|$",
                              f.read(), re.M)
        self.assertEqual(4, len(rows))
        values = [line.split() for line in self.convergenza[1:8:2]]
        for (_, _, error, n), words in zip(rows, values):
            self.assertEqual((error, n), (words[0], words[3]))

    def test_the_figures_in_the_prose(self):
        # Each rounded figure the pages give in words, worked out again from the runs
        # and the models, as (page, the text as the page has it).
        sweep, largest = self.sweep, self.largest
        minima = [float(line.split()[0]) for line in self.convergenza[1:8:2]]
        steps = [float(line.split()[-1]) for line in self.convergenza[1:8:2]]
        # The models' least values: forward h/2 + c/h at h = sqrt(2c), central
        # h^2/6 + c/h at h = cbrt(3c), with c from ulp(pi), 2^-22 or 2^-51.
        models = []
        for ulp in (2.0**-22, 2.0**-51):
            c = math.sqrt(5) * ulp / 2
            h = math.sqrt(2 * c)
            models.append((math.pi / h, h, h / 2 + c / h))
            c = math.sqrt(5) * ulp / 4
            h = (3 * c) ** (1 / 3)
            models.append((math.pi / h, h, h * h / 6 + c / h))
        below = [models[m][2] / minima[m] for m in (0, 1, 3)]
        above = round(minima[2] / models[2][2], -1)
        differ = [r for r in sweep if (r[2], r[3]) != (r[7], r[8])]
        million = next(r for r in sweep if r[0] == "1000000")
        noise = 2 * 2.0**-24 / (math.pi / 1000)
        # The largest distance of an error at 1000 intervals from (h/2)|sin x|, and its k.
        h = float(self.tables[1000][1].split()[1])
        deviation = max((abs(float(r[5]) - h / 2 * abs(math.sin(float(r[1])))), int(r[0]))
                        for r in (line.split() for line in self.tables[1000][:-1]))
        # The samples outside the band of the rounding about the estimate at 1000
        # intervals, the band worked out from the file's columns as study::rounding_bound
        # does: (u|sin x[k]| + u|sin x[k+1]| + ulp(x[k+1])|cos x[k]|)/h.
        rows = [[float(v) for v in line.split()] for line in self.tables[1000]]
        outside = [k for k in range(1000)
                   if abs(rows[k][5] - h / 2 * abs(math.sin(rows[k][1]))) >
                   (2.0**-24 * (abs(rows[k][2]) + abs(rows[k + 1][2])) +
                    ulp_above(rows[k + 1][1]) * abs(rows[k][3])) / h]
        ten_step = float(self.tables[10][1].split()[1])
        # The pages write a negative number with a minus sign, not a hyphen.
        ten = [[v.replace("-", "−") for v in line.split()] for line in self.tables[10]]
        halves = ", ".join(f"{largest[n]:.3f}" for n in (10, 20, 40, 80))
        cases = [
            ("docs/convergenza.md", f"by a factor of {min(below):.1f} to {max(below):.1f}"),
            ("docs/convergenza.md", f"about {above:.0f} times above"),
            ("docs/convergenza.md", f"at {len(differ)} of the {len(sweep)} counts, "
                                    f"{sum(int(r[0]) > 1000 for r in differ)} of them beyond 1000"),
            ("docs/convergenza.md", f"back to an error of {float(million[7]):.2f}, as bad as at twenty"),
            ("docs/convergenza.md", f"some {round(minima[0] / minima[1], -1):.0f} times smaller"),
            ("docs/laboratorio-soluzioni.md", f"({halves})"),
            ("docs/laboratorio-soluzioni.md", f"π/20 ≈ {math.pi / 20:.3f}"),
            ("docs/laboratorio-soluzioni.md", f"2u/h ≈ {noise * 1e5:.0f}·10⁻⁵"),
            ("docs/laboratorio-soluzioni.md", f"errore di circa {float(million[7]):.2f}, come con venti"),
            ("docs/laboratorio-soluzioni.md", f"h/2 ≈ {float(million[23]) / 2 * 1e6:.2f}·10⁻⁶"),
            ("docs/laboratorio-soluzioni.md", f"circa {above:.0f} volte"),
            # The best steps in single precision against the cube and square roots of u.
            ("docs/laboratorio-soluzioni.md",
             f"ne sono circa {steps[1] / 2.0**-8:.1f} e {steps[0] / 2.0**-12:.1f} volte"),
            ("docs/laboratorio-soluzioni.md", f"h ≈ {models[2][1] * 1e8:.0f}·10⁻⁸, cioè circa 10⁸"),
            # The two roundings at 1000 intervals, and the largest deviation from the
            # estimate, which only the abscissae's explains.
            ("docs/laboratorio-soluzioni.md", f"fino a 2u/h ≈ {noise * 1e5:.1f}·10⁻⁵"),
            ("docs/laboratorio-soluzioni.md", f"ulp(x)/h ≈ {2.0**-22 / (math.pi / 1000) * 1e5:.1f}·10⁻⁵"),
            ("docs/laboratorio-soluzioni.md", f"{deviation[0] * 1e5:.1f}·10⁻⁵, a k = {deviation[1]}"),
            # At a million intervals the abscissae's rounding, not the samples'.
            ("docs/laboratorio-soluzioni.md", f"ulp(π)/h ≈ {2.0**-22 / float(million[1]):.3f}, "
                                              f"più che quello dei campioni, 2u/h ≈ {float(million[6]):.3f}"),
            # The extrapolated last difference at ten intervals, and the sine at x = π.
            ("docs/laboratorio-soluzioni.md",
             f"2·({ten[9][4]}) − ({ten[8][4]}) = {ten[10][4]}, con un errore di {ten[10][5]}"),
            ("docs/laboratorio-soluzioni.md", f"sin x ≈ π − x ≈ {float(self.tables[10][10].split()[2]) * 1e8:.1f}·10⁻⁸".replace("-", "−")),
            # At ten intervals the next Taylor term, and the error at x = 0 that is all
            # of the terms after the estimate's.
            ("docs/laboratorio.md", f"vale fino a h²/6 ≈ {ten_step**2 / 6:.4f}"),
            ("docs/laboratorio.md", f"l'errore 1 − sin h/h ≈ {1 - math.sin(ten_step) / ten_step:.6f}"),
            ("docs/laboratorio-soluzioni.md",
             f"restano fuori solo {len(outside)} punti su 1000, tutti vicino a x = 0 "
             f"(fino a k = {max(outside)})"),
            ("docs/laboratorio-soluzioni.md", f"(h²/6) cos x ≈ {h * h / 6 * 1e6:.1f}·10⁻⁶"),
        ]
        # The models' table gives n to three digits or whole, and the best steps lie
        # within 10 % of the models' (the forward double's is beyond the sweep).
        counts = ["4303", "426", "9.97·10⁷", "346,586"]
        for m, name in enumerate(("forward, single", "central, single", "forward, double",
                                  "central, double")):
            shown = f"{models[m][0]:,.0f}" if m != 2 else f"{models[m][0] / 1e7:.2f}·10⁷"
            self.assertEqual(counts[m], shown.replace("4,303", "4303"))
            cases.append(("docs/convergenza.md", f"| {name} | {counts[m]}, "))
            if m != 2:
                self.assertLess(abs(models[m][1] / steps[m] - 1), 0.1, name)
        for page, text in cases:
            with open(os.path.join(ROOT, page), encoding="utf-8") as f:
                words = " ".join(f.read().split())
            with self.subTest(page=page, text=text):
                self.assertTrue(" ".join(text.split()) in words, f"{page} does not say {text!r}")


if __name__ == "__main__":
    unittest.main()
