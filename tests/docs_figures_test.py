"""The figures that the README, the lab's pages and the manual pages quote, checked
against what the programs print and save: every quoted console line and data line, and
the README's table of minima."""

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


def quoted_lines(page):
    """The program lines a page quotes, without the code block's indent."""
    with open(os.path.join(ROOT, page), encoding="utf-8") as f:
        lines = f.read().splitlines()
    return [re.sub(r"^ {4}( {4})?", "", line)
            for line in lines if QUOTED.match(line)]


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
        with tempfile.TemporaryDirectory() as folder:
            env = program_env({"PATH": "/nonexistent"})
            for count in COUNTS:
                proc = subprocess.run(COMMAND, cwd=folder, env=env, input=f"{count}\n\n\n".encode(),
                                      capture_output=True, timeout=60)
                assert proc.returncode == 0, proc.stderr
                cls.seen.update(proc.stdout.decode().splitlines())
                with open(os.path.join(folder, "deriv_data")) as f:
                    cls.seen.update(f.read().splitlines())
            proc = subprocess.run(CONVERGENZA, cwd=folder, env=env, input=b"\n",
                                  capture_output=True, timeout=300)
            assert proc.returncode == 0, proc.stderr
            cls.convergenza = proc.stdout.decode().splitlines()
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


if __name__ == "__main__":
    unittest.main()
