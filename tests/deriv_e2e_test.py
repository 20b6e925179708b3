"""End-to-end tests: the built deriv in a temporary folder, talked to through pipes.

A stub gnuplot first on PATH records each command line and the length of deriv_data at
the moment it runs. The tests read every prompt from the pipe before they answer it, so
a prompt that is not flushed before the program waits shows up as a time-out.
"""

import os
import select
import subprocess
import tempfile
import unittest

DERIV = os.path.abspath(os.environ["DERIV"])
PROMPT = " Introduci il numero di campioni da utilizzare (MAX 1000):  \n"
SAVED = " I dati sono stati salvati nel file deriv_data\n"
PAUSE_1 = " Press Return per visualizzare il grafico\n"
PAUSE_2 = " Press Return per visualizzare il grafico dell'errore\n"

STUB = """#!/bin/sh
if [ -f deriv_data ]; then size=$(wc -c < deriv_data); else size=missing; fi
printf '%s|%s\\n' "$*" "$size" >> "$GNUPLOT_LOG"
"""


class Session(unittest.TestCase):
    """A folder, a stub gnuplot, and a way to hold a dialogue with deriv."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.bin = os.path.join(self.dir, "bin")
        os.mkdir(self.bin)
        stub = os.path.join(self.bin, "gnuplot")
        with open(stub, "w") as f:
            f.write(STUB)
        os.chmod(stub, 0o755)
        self.log = os.path.join(self.dir, "gnuplot.log")
        self.data = os.path.join(self.dir, "deriv_data")
        self.env = dict(os.environ, PATH=self.bin + ":/usr/bin:/bin", GNUPLOT_LOG=self.log)

    def tearDown(self):
        self.tmp.cleanup()

    def start(self, stdout=subprocess.PIPE):
        self.proc = subprocess.Popen([DERIV], cwd=self.dir, env=self.env, stdin=subprocess.PIPE,
                                     stdout=stdout, stderr=subprocess.PIPE)
        self.pending = b""

    def expect(self, line, timeout=10):
        """Reads one line of output, waiting at most timeout seconds, and compares it."""
        fd = self.proc.stdout.fileno()
        while b"\n" not in self.pending:
            ready, _, _ = select.select([fd], [], [], timeout)
            self.assertTrue(ready, f"no complete line within {timeout} s; waiting for {line!r}")
            chunk = os.read(fd, 4096)
            self.assertTrue(chunk, f"output ended; waiting for {line!r}")
            self.pending += chunk
        got, self.pending = self.pending.split(b"\n", 1)
        got = got.decode() + "\n"
        if line is not None:
            self.assertEqual(line, got)
        return got

    def send(self, text):
        self.proc.stdin.write(text.encode())
        self.proc.stdin.flush()

    def finish(self):
        """Ends standard input and returns the status, the rest of the output, the errors."""
        self.proc.stdin.close()
        out = self.pending + (self.proc.stdout.read() if self.proc.stdout else b"")
        err = self.proc.stderr.read()
        status = self.proc.wait(timeout=30)
        return status, out.decode(), err.decode()

    def run_with(self, text, stdout=subprocess.PIPE):
        """Runs deriv on the whole of text as its input."""
        proc = subprocess.run([DERIV], cwd=self.dir, env=self.env, input=text.encode(),
                              stdout=stdout, stderr=subprocess.PIPE, timeout=30)
        out = proc.stdout.decode() if proc.stdout is not None else ""
        return proc.returncode, out, proc.stderr.decode()

    def plots(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return f.read().splitlines()

    def data_lines(self):
        with open(self.data) as f:
            return f.read().splitlines()


class Dialogue(Session):
    def test_whole_run(self):
        self.start()
        for answer in ("0\n", "1001\n", "-5\n", ",\n"):
            self.expect(PROMPT)
            self.send(answer)
        self.expect(PROMPT)
        self.send("\n\n 500\n")  # empty lines bring no new prompt
        report = self.expect(None)
        self.assertTrue(report.startswith(" Errore Massimo: "), report)
        self.expect(SAVED)
        self.expect(PAUSE_1)
        self.assertEqual([], self.plots())  # nothing is plotted before Return
        self.send("\n")
        self.expect(PAUSE_2)
        size = os.path.getsize(self.data)
        self.assertEqual([f"-p deriv_plot.plt|{size}"], self.plots())
        self.send("text typed at the pause\n")
        status, out, err = self.finish()
        self.assertEqual((0, "", ""), (status, out, err))
        self.assertEqual([f"-p deriv_plot.plt|{size}", f"-p errore.plt|{size}"], self.plots())
        self.assertEqual(501, len(self.data_lines()))

    def test_report_line(self):
        cases = [
            # One interval: both errors round to 1, and the tie goes to the first sample.
            (1, "1", "0", "0"),
            # Two: the largest error is the extrapolated last sample, at x = pig.
            (2, "0.9098594", "2", "3.1415927"),
            # Ten: the crest of the sine, close to half the step.
            (10, "0.15579201", "5", "1.5707964"),
        ]
        for count, errmax, k, x in cases:
            with self.subTest(count=count):
                status, out, _ = self.run_with(f"{count}\n\n\n")
                self.assertEqual(0, status)
                self.assertEqual(f" Errore Massimo: {errmax:>16}  quando k= {k:>12}  o x= {x:>16}",
                                 out.splitlines()[1])

    def test_text_after_the_count_is_not_the_first_return(self):
        self.start()
        self.expect(PROMPT)
        self.send("10 and more text\n")
        self.expect(None)
        self.expect(SAVED)
        self.expect(PAUSE_1)
        status, _, err = self.finish()
        self.assertNotEqual(0, status)
        self.assertIn("console input: end of input", err)
        self.assertEqual([], self.plots())

    def test_runs_on_without_gnuplot(self):
        os.remove(os.path.join(self.bin, "gnuplot"))
        self.env["PATH"] = self.bin  # the command interpreter is found by its full path
        status, out, _ = self.run_with("3\n\n\n")
        self.assertEqual(0, status)
        self.assertEqual([PROMPT, None, SAVED, PAUSE_1, PAUSE_2],
                         [None if line.startswith(" Errore") else line + "\n"
                          for line in out.splitlines()])


class ResultFile(Session):
    def test_one_line_per_sample_in_aligned_columns(self):
        for count in (2, 1000):
            status, _, _ = self.run_with(f"{count}\n\n\n")
            self.assertEqual(0, status)
            lines = self.data_lines()
            self.assertEqual(count + 1, len(lines))
            self.assertEqual(1, len({len(line) for line in lines}))
            for k, line in enumerate(lines):
                self.assertTrue(line.startswith(" "), line)
                fields = line.split()
                self.assertEqual(6, len(fields))
                self.assertEqual(str(k), fields[0])
                values = [float(v) for v in fields[1:]]
                self.assertAlmostEqual(abs(values[3] - values[2]), values[4], places=6)
            self.assertEqual("3.1415927", lines[-1].split()[1])

    def test_replaces_a_longer_file(self):
        with open(self.data, "w") as f:
            f.write("old line\n" * 5000)
        self.assertEqual(0, self.run_with("2\n\n\n")[0])
        self.assertEqual(3, len(self.data_lines()))


class Failures(Session):
    def test_end_of_input_at_each_read(self):
        cases = [("", 0, False), ("10\n", 0, True), ("10\n\n", 1, True)]
        for text, plots, saved in cases:
            with self.subTest(input=text):
                with open(self.data, "w") as f:
                    f.write("old\n")
                if os.path.exists(self.log):
                    os.remove(self.log)
                status, out, err = self.run_with(text)
                self.assertNotEqual(0, status)
                self.assertEqual("deriv: console input: end of input\n", err)
                self.assertEqual(plots, len(self.plots()))
                self.assertEqual(saved, SAVED in out)
                if saved:
                    self.assertEqual(11, len(self.data_lines()))
                else:  # a run that fails before saving leaves the old file alone
                    self.assertEqual(["old"], self.data_lines())

    def test_input_that_is_no_integer(self):
        for text, cause in [("abc\n", "not an integer"), ("2.5\n", "not an integer"),
                            ("12345678901\n", "integer out of the 32-bit range"),
                            ("\0\n", "not an integer")]:
            with self.subTest(input=text):
                status, out, err = self.run_with(text)
                self.assertNotEqual(0, status)
                self.assertEqual(f"deriv: console input: {cause}\n", err)
                self.assertEqual(PROMPT, out)
                self.assertFalse(os.path.exists(self.data))

    def test_result_file_that_cannot_be_written(self):
        cases = [("directory", "cannot open for writing: Is a directory"),
                 ("full disk", "cannot write: No space left on device")]
        for what, cause in cases:
            with self.subTest(what):
                if what == "directory":
                    os.mkdir(self.data)
                else:
                    os.rmdir(self.data)
                    os.symlink("/dev/full", self.data)
                status, out, err = self.run_with("10\n\n\n")
                self.assertNotEqual(0, status)
                self.assertEqual(f"deriv: deriv_data: {cause}\n", err)
                self.assertNotIn(SAVED, out)
                self.assertNotIn(PAUSE_1, out)
                self.assertEqual([], self.plots())

    def test_console_output_to_a_full_disk(self):
        with open("/dev/full", "w") as full:
            status, _, err = self.run_with("10\n\n\n", stdout=full)
        self.assertNotEqual(0, status)
        self.assertEqual("deriv: console output: cannot write: No space left on device\n", err)
        self.assertFalse(os.path.exists(self.data))


if __name__ == "__main__":
    unittest.main()
