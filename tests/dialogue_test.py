"""End-to-end tests of deriv's dialogue: the prompts and their answers, the report line,
the table's columns, input of every shape, console streams of unusual kinds, and small
limits of memory and stack."""

import fcntl
import math
import os
import pty
import select
import subprocess
import sys
import termios
import unittest

from harness import (COMMAND, CONVERGENZA, CONVERGENZA_PAUSE, CONVERGENZA_SAVED, EMULATOR,
                     PAUSE_1, PAUSE_2, PROMPT, SANITIZED, SAVED, Session, f32, read_line,
                     ulp32)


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


class Table(Session):
    def assert_columns(self, lines, count):
        """Checks each column of deriv_data against what it means, from the file's own
        numbers. The library's sine and cosine, and the quotient, may be a unit in the
        last place away from a value rounded correctly; the rest is exact."""
        rows = [line.split() for line in lines]
        k, x, f, dfex, dfnum, err = zip(*[(int(r[0]), *(f32(float(v)) for v in r[1:]))
                                          for r in rows])
        dx = x[1]
        self.assertEqual(f32(f32(math.pi) / count), dx)  # pig / count
        for i in range(count + 1):
            with self.subTest(count=count, k=i):
                self.assertEqual(i, k[i])
                self.assertEqual(f32(i * dx), x[i])
                self.assertLessEqual(abs(f[i] - math.sin(x[i])), ulp32(f[i]))
                self.assertLessEqual(abs(dfex[i] - math.cos(x[i])), ulp32(dfex[i]))
                if i < count:
                    want = (f[i + 1] - f[i]) / dx
                elif count == 1:
                    want = dfnum[0]
                else:
                    want = 2 * dfnum[i - 1] - dfnum[i - 2]
                self.assertLessEqual(abs(dfnum[i] - want), ulp32(want))
                self.assertEqual(f32(abs(dfnum[i] - dfex[i])), err[i])

    def test_one_line_per_sample_in_aligned_columns(self):
        for count in (1, 2, 11, 1000):
            status, _, _ = self.run_with(f"{count}\n\n\n")
            self.assertEqual(0, status)
            lines = self.data_lines()
            self.assertEqual(count + 1, len(lines))
            self.assertEqual(1, len({len(line) for line in lines}))
            for line in lines:
                self.assertTrue(line.startswith(" "), line)
                self.assertEqual(6, len(line.split()))
            self.assert_columns(lines, count)


class Input(Session):
    def test_end_of_input_at_each_read(self):
        cases = [("", 0, False), ("10\n", 0, True), ("10\n\n", 1, True)]
        for text, plots, saved in cases:
            with self.subTest(input=text):
                with open(self.data, "w") as f:
                    f.write("old\n")
                if os.path.exists(self.log):
                    os.remove(self.log)
                status, out, err = self.run_with(text)
                self.assertEqual(1, status)
                self.assertEqual("deriv: console input: end of input\n", err)
                self.assertEqual(plots, len(self.plots()))
                self.assertEqual(saved, SAVED in out)
                if saved:
                    self.assertEqual(11, len(self.data_lines()))
                else:  # a run that fails before saving leaves the old file alone
                    self.assertEqual(["old"], self.data_lines())

    def test_input_that_is_no_integer(self):
        for text, cause in [("abc\n", 'not an integer: "abc"'),
                            ("2.5\n", 'not an integer: "2.5"'),
                            ("12345678901\n", 'integer out of the 32-bit range: "12345678901"'),
                            ("\0\n", r'not an integer: "\x00"'),
                            ("10\r5\n", r'not an integer: "10\r5"'),
                            (" " * 4093 + "dieci\n", 'not an integer: "dieci"')]:
            with self.subTest(input=text):
                status, out, err = self.run_with(text)
                self.assertEqual(1, status)
                self.assertEqual(f"deriv: console input: {cause}\n", err)
                self.assertEqual(PROMPT, out)
                self.assertFalse(os.path.exists(self.data))

    def test_endless_input_without_a_line_end(self):
        with open("/dev/zero", "rb") as zero:
            proc = subprocess.run(COMMAND, cwd=self.dir, env=self.env, stdin=zero,
                                  capture_output=True, timeout=30)
        self.assertEqual(1, proc.returncode)
        self.assertEqual('deriv: console input: not an integer: "' + r"\x00" * 24 + '..."\n',
                         proc.stderr.decode())

    def test_answers_with_cr_lf_line_ends(self):
        status, out, err = self.run_with("\r\n10\r\n\r\n\r\n")
        self.assertEqual((0, ""), (status, err))
        self.assertIn("quando k=            5", out)
        self.assertEqual(2, len(self.plots()))

    def peak_memory(self, text):
        """The run's peak resident memory in KiB, its children's included: measured by a
        process of its own, whose only children are the run's."""
        measure = ("import resource, subprocess, sys\n"
                   "status = subprocess.run(sys.argv[1:]).returncode\n"
                   "print(status, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
        status, out, _ = self.run_with(text, command=[sys.executable, "-c", measure, *COMMAND])
        self.assertEqual(0, status)
        returncode, kib = map(int, out.split()[-2:])
        self.assertEqual(0, returncode)
        return kib

    def test_a_long_line_before_the_count(self):
        # Lines are judged as they come and thrown away: 20 MiB of blanks before the
        # answer take no more memory than none.
        short = self.peak_memory(b"10\n\n\n")
        long = self.peak_memory(b" " * (20 << 20) + b"10\n\n\n")
        self.assertEqual(11, len(self.data_lines()))
        self.assertLess(long - short, 4 << 10, (short, long))

    def test_input_left_non_blocking(self):
        read, write = os.pipe()
        os.set_blocking(read, False)
        self.proc = self.spawn(COMMAND, stdin=read, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
        self.pending = b""
        os.close(read)
        # Each answer comes only after deriv waits for it, so its reads find no data first.
        self.expect(PROMPT)
        os.write(write, b"10\n")
        self.expect(None)
        self.expect(SAVED)
        self.expect(PAUSE_1)
        os.write(write, b"\n")
        self.expect(PAUSE_2)
        os.write(write, b"\n")
        os.close(write)
        status = self.proc.wait(timeout=30)
        self.assertEqual((0, b""), (status, self.proc.stderr.read()))
        self.assertEqual(2, len(self.plots()))

    def test_a_failure_gives_back_what_was_read_ahead(self):
        # A seekable input: the program reads ahead, and whatever ends it, even a failed
        # save, the next program reads on just after the program's last answer.
        os.mkdir(self.data)  # the save fails: a folder has the name
        answers = os.path.join(self.dir, "answers")
        with open(answers, "w") as f:
            f.write("0\n10\nthe rest\n")
        with open(answers) as f:
            proc = subprocess.run(["sh", "-c", '"$@"; cat', "sh", *COMMAND], cwd=self.dir,
                                  env=self.env, stdin=f, capture_output=True, timeout=60)
        self.assertEqual("deriv: deriv_data: cannot open for writing: Is a directory\n",
                         proc.stderr.decode())
        # Exactly the rest: not a byte of the answers before it, nor one of it missing.
        lines = proc.stdout.decode().splitlines()
        self.assertEqual([PROMPT, PROMPT], [line + "\n" for line in lines[:2]])
        self.assertTrue(lines[2].startswith(" Errore Massimo: "), lines)
        self.assertEqual(["the rest"], lines[3:])


def read_all(fd, timeout=30):
    """Reads fd until its end (or, for a terminal, until it hangs up)."""
    out = b""
    while select.select([fd], [], [], timeout)[0]:
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # a pseudo-terminal whose other side is closed
            break
        if not chunk:
            break
        out += chunk
    return out


class Streams(Session):
    """Console streams of unusual kinds, which must work as usual ones or fail aloud."""

    def test_a_terminal_that_hangs_up(self):
        master, slave = pty.openpty()
        self.proc = self.spawn(COMMAND, stdin=subprocess.PIPE, stdout=slave,
                               stderr=subprocess.PIPE)
        os.close(slave)
        self.assertIn(b"Introduci", read_line(master))
        os.close(master)  # every write to the terminal now fails with EIO
        self.proc.stdin.write(b"10\n\n\n")
        self.proc.stdin.close()
        status = self.proc.wait(timeout=30)
        self.assertEqual((1, b"deriv: console output: cannot write: Input/output error\n"),
                         (status, self.proc.stderr.read()))
        self.assertEqual([], self.plots())
        self.assertFalse(os.path.exists(self.data))

    def test_output_left_non_blocking_waits_until_it_can_take_more(self):
        """A pipe that is full when the program writes, and a terminal stopped with
        Ctrl-S: the writes wait, and the run completes once the reader goes on."""
        for kind in ("full pipe", "stopped terminal"):
            with self.subTest(kind):
                if kind == "full pipe":
                    reader, writer = os.pipe()
                    fcntl.fcntl(writer, fcntl.F_SETPIPE_SZ, 4096)
                    os.set_blocking(writer, False)
                    filler = b"#" * 4096
                    self.assertEqual(len(filler), os.write(writer, filler))
                else:
                    reader, writer = pty.openpty()
                    os.set_blocking(writer, False)
                    termios.tcflow(writer, termios.TCOOFF)
                    filler = b""
                proc = self.spawn(COMMAND, stdin=subprocess.PIPE, stdout=writer,
                                  stderr=subprocess.PIPE)
                proc.stdin.write(b"10\n\n\n")
                proc.stdin.close()
                # While the stream takes nothing, the program waits; it neither ends nor
                # loses a line.
                with self.assertRaises(subprocess.TimeoutExpired):
                    proc.wait(timeout=0.5)
                if kind == "stopped terminal":
                    termios.tcflow(writer, termios.TCOON)
                os.close(writer)
                out = read_all(reader)
                os.close(reader)
                self.assertEqual((0, b""), (proc.wait(timeout=30), proc.stderr.read()))
                lines = out[len(filler):].decode().replace("\r\n", "\n").splitlines(True)
                self.assertEqual([PROMPT, SAVED, PAUSE_1, PAUSE_2],
                                 [line for line in lines if "Errore" not in line])
                self.assertEqual(2, len(self.plots()))
                os.remove(self.log)

    def test_a_seekable_input_holding_two_runs(self):
        answers = os.path.join(self.dir, "answers")
        with open(answers, "w") as f:
            f.write("0\n10 more\n\n\n2\n\n\n")
        logs = os.path.join(self.dir, "second")
        with open(answers) as f:
            proc = subprocess.run(["sh", "-c", '"$@" >/dev/null && cp deriv_data second && "$@"',
                                   "sh", *COMMAND], cwd=self.dir, env=self.env, stdin=f,
                                  capture_output=True, timeout=60)
        self.assertEqual((0, b""), (proc.returncode, proc.stderr))
        with open(logs) as f:
            self.assertEqual(11, len(f.read().splitlines()))  # the first run: 10
        self.assertEqual(3, len(self.data_lines()))  # the second run: 2
        self.assertEqual(4, len(self.plots()))

    def test_endless_digits_end_the_read_at_once(self):
        proc = subprocess.run(["sh", "-c", 'yes 9 | tr -d "\\n" | "$@"', "sh", *COMMAND],
                              cwd=self.dir, env=self.env, capture_output=True, timeout=30)
        self.assertEqual((1, 'deriv: console input: integer out of the 32-bit range: "'
                          + "9" * 24 + '..."\n'), (proc.returncode, proc.stderr.decode()))


class Limits(Session):
    """Small limits of memory and stack, which the programs must live within or name."""

    @unittest.skipIf(SANITIZED or EMULATOR, "the address space is the sanitizer's or emulator's")
    def test_a_small_address_space(self):
        # Whatever the limit, each program runs through, or ends with one line that says
        # what it could not have, or is refused by the loader before it starts: never a
        # crash. convergenza's workers need room for their stacks; one that cannot be
        # had leaves its work to the others.
        for command, text, last, limits in (
                (COMMAND, "10\n\n\n", PAUSE_2, range(3000, 6001, 100)),
                (CONVERGENZA, "\n", CONVERGENZA_PAUSE, range(3000, 12001, 400))):
            name = os.path.basename(command[-1])
            short_of_memory = [f"{name}: GNUPLOT_LIB: Cannot allocate memory"] + [
                f"{name}: gnuplot -p {script}: cannot start the command: Cannot allocate memory"
                for script in ("deriv_plot.plt", "errore.plt", "convergenza.plt")]
            outcomes = set()
            for kib in limits:
                status, out, err = self.run_with(
                    text, command=["sh", "-c", f'ulimit -v {kib} && exec "$@"', "sh", *command])
                outcomes.add(status)
                with self.subTest(program=name, limit=kib):
                    self.assertIn(status, (0, 1, 127), err)
                    if status == 1:
                        self.assertEqual(1, len(err.splitlines()), err)
                    if status == 0:
                        self.assertIn(last, out)
                        # What the program itself says of a run that goes on, whole.
                        for line in err.splitlines():
                            if line.startswith(name + ":"):
                                self.assertIn(line, short_of_memory)
            self.assertIn(0, outcomes, name)

    @unittest.skipIf(SANITIZED or EMULATOR, "the stack is the sanitizer's or emulator's")
    def test_a_small_stack(self):
        # No large object on the stack: both programs run through under a small one.
        for kib in (64, 128, 200):
            for command, text, saved in ((COMMAND, "1000\n\n\n", SAVED),
                                         (CONVERGENZA, "\n", CONVERGENZA_SAVED)):
                with self.subTest(limit=kib, program=command[-1]):
                    status, out, err = self.run_with(
                        text, command=["sh", "-c", f'ulimit -s {kib} && exec "$@"', "sh",
                                       *command])
                    # The plot commands inherit the limit, and a system's shell may not
                    # run under it ("Segmentation fault", its own word): only the
                    # program's own words count on the error stream.
                    own = [line for line in err.splitlines()
                           if line.startswith(("deriv:", "convergenza:"))]
                    self.assertEqual((0, []), (status, own))
                    self.assertIn(saved, out)


if __name__ == "__main__":
    unittest.main()
