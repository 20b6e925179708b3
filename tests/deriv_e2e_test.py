"""End-to-end tests: the built deriv in a temporary folder, talked to through pipes.

A stub gnuplot first on PATH records each command line and the length of deriv_data (or
of the file that DATA names) at the moment it runs. The tests read every prompt from the pipe before they answer it, so
a prompt that is not flushed before the program waits shows up as a time-out.
"""

import ctypes
import ctypes.util
import fcntl
import math
import os
import pty
import resource
import select
import signal
import shutil
import stat
import subprocess
import sys
import tempfile
import termios
import unittest

from harness import COMMAND, CONVERGENZA, DERIV, EMULATOR, f32, program_env, ulp32

# A library that makes every attempt to start a process fail (LD_PRELOAD).
NO_SPAWN = os.environ.get("NO_SPAWN")
# A library that holds the program inside fsync (LD_PRELOAD).
HOLD_FSYNC = os.environ.get("HOLD_FSYNC")
# A library that makes every fchmod fail (LD_PRELOAD).
FAIL_FCHMOD = os.environ.get("FAIL_FCHMOD")
# A library that writes regular files slowly, 4 KiB at a time (LD_PRELOAD).
SLOW_WRITE = os.environ.get("SLOW_WRITE")
# A library that makes every attempt to start a thread fail (LD_PRELOAD).
NO_THREADS = os.environ.get("NO_THREADS")
# A library that notes each thread started (LD_PRELOAD).
COUNT_THREADS = os.environ.get("COUNT_THREADS")
# CI runs as root and can run the programs as another user; that must work there.
IN_CI = os.environ.get("CI") == "true"
# A sanitized program reserves far more address space than any small limit allows.
SANITIZED = "ASAN_OPTIONS" in os.environ
PROMPT = " Introduci il numero di campioni da utilizzare (MAX 1000):  \n"
SAVED = " I dati sono stati salvati nel file deriv_data\n"
PAUSE_1 = " Press Return per visualizzare il grafico\n"
PAUSE_2 = " Press Return per visualizzare il grafico dell'errore\n"
WAITING_FOR_THE_LOCK = ("deriv: deriv_data: waiting for another program to let go of its lock "
                        "on the file")
STUB = """#!/bin/sh
data=${DATA:-deriv_data}
if [ -f "$data" ]; then size=$(wc -c < "$data"); else size=missing; fi
printf '%s|%s\\n' "$*" "$size" >> "$GNUPLOT_LOG"
grep SigIgn /proc/$$/status >> "$GNUPLOT_LOG.signals"
{ env; echo; } >> "$GNUPLOT_LOG.env"
umask >> "$GNUPLOT_LOG.umask"
"""


def limit_file_size():
    """In the child: a file size limit of 5 KiB, which no whole table fits."""
    resource.setrlimit(resource.RLIMIT_FSIZE, (10 * 512, resource.RLIM_INFINITY))


# Every signal that ends a process by default and may be caught, but those a failed
# write raises (SIGPIPE, SIGXFSZ) and the program's own faults; real-time ones too, the
# first and the last among them. Under an emulator (qemu-user) the machine's first
# real-time signal ends the emulator itself, and the program never sees it.
ENDING_SIGNALS = (signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGUSR1,
                  signal.SIGUSR2, signal.SIGALRM, signal.SIGVTALRM, signal.SIGXCPU,
                  signal.SIGPROF, signal.SIGIO, signal.SIGPWR, signal.SIGSTKFLT,
                  *(() if EMULATOR else (signal.SIGRTMIN,)), signal.SIGRTMIN + 3,
                  signal.SIGRTMAX)


def signals_at_default():
    """In the child: the ending signals at their defaults and let in, as a shell at a
    terminal starts a program (a suite run as a background job of a shell that is not
    interactive starts with SIGINT and SIGQUIT ignored, which the program rightly keeps),
    and no core file of the signals that would leave one."""
    for number in ENDING_SIGNALS:
        signal.signal(number, signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, ENDING_SIGNALS)
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def closed_pipe():
    """The writing end of a pipe whose reader is gone."""
    read, write = os.pipe()
    os.close(read)
    return write


# The failures of a save and of the console, for both programs. Each: what fails, how the
# folder and the run are made so, whether an old table is there to keep, and the
# diagnostic ({file} is the result file's name).
FAILURES = [
    ("directory", lambda path: (os.mkdir(path), {})[1], False,
     "{file}: cannot open for writing: Is a directory"),
    ("full disk", lambda path: (os.symlink("/dev/full", path), {})[1], False,
     "{file}: cannot write: No space left on device"),
    ("file size limit", lambda path: {"preexec_fn": limit_file_size}, True,
     "{file}: cannot write: File too large"),
    ("new file under a file size limit", lambda path: {"preexec_fn": limit_file_size}, False,
     "{file}: cannot write: File too large"),
    ("closed pipe", lambda path: {"stdout": closed_pipe()}, True,
     "console output: cannot write: Broken pipe"),
    ("console on a full disk", lambda path: {"stdout": os.open("/dev/full", os.O_WRONLY)}, True,
     "console output: cannot write: No space left on device"),
]
OLD_TABLE = "old\n" * 10


def end_process(proc):
    """Kills proc if it still runs, waits for it, and closes its pipes."""
    if proc.poll() is None:
        proc.kill()
    proc.wait()
    for stream in (proc.stdin, proc.stdout, proc.stderr):
        if stream:
            stream.close()


def add_tests(cls, check, cases):
    """Adds to cls, for each (name, values) of cases, a test method of that name that
    runs check(self, *values), with check's description: a table of cases whose every
    case is a test of its own, where subtests of one method would run one by one."""
    for name, values in cases:
        def test(self, values=values):
            check(self, *values)
        test.__name__ = name
        test.__qualname__ = f"{cls.__name__}.{name}"
        test.__doc__ = check.__doc__
        setattr(cls, name, test)


def signal_name(number):
    """The name of signal number: SIGHUP, or SIGRTMIN3 for the third real-time signal."""
    try:
        return signal.Signals(number).name
    except ValueError:
        return f"SIGRTMIN{number - signal.SIGRTMIN}"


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
        self.log = os.path.join(self.bin, "gnuplot.log")
        self.data = os.path.join(self.dir, "deriv_data")
        self.env = program_env(dict(os.environ, PATH=self.bin + ":/usr/bin:/bin",
                                    GNUPLOT_LOG=self.log))

    def tearDown(self):
        self.tmp.cleanup()

    def spawn(self, command, **options):
        """Starts command in the session's folder and environment; whether the test passes
        or fails, the process is ended and waited for when the test is over, so that a
        program that waits or spins is not left behind."""
        proc = subprocess.Popen(command, cwd=options.pop("cwd", self.dir), env=self.env, **options)
        self.addCleanup(end_process, proc)
        return proc

    def start(self, stdout=subprocess.PIPE):
        self.proc = self.spawn(COMMAND, stdin=subprocess.PIPE, stdout=stdout,
                               stderr=subprocess.PIPE)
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

    def run_with(self, text, stdout=subprocess.PIPE, command=COMMAND, **options):
        """Runs deriv on the whole of text (bytes or str) as its input."""
        data = text if isinstance(text, bytes) else text.encode()
        proc = subprocess.run(command, cwd=self.dir, env=self.env, input=data,
                              stdout=stdout, stderr=subprocess.PIPE, timeout=60, **options)
        out = proc.stdout.decode() if proc.stdout is not None else ""
        return proc.returncode, out, proc.stderr.decode()

    def run_failing(self, setup, keep_old, name, text, command):
        """Runs command on text with the failure that setup makes, for the result file
        name; returns the status, the output and the errors."""
        path = os.path.join(self.dir, name)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        elif os.path.lexists(path):
            os.remove(path)
        if os.path.exists(self.log):
            os.remove(self.log)
        if keep_old:
            with open(path, "w") as f:
                f.write(OLD_TABLE)
        options = setup(path)
        try:
            return self.run_with(text, command=command, **options)
        finally:
            if isinstance(options.get("stdout"), int):
                os.close(options["stdout"])

    def preload(self, library):
        """Has the program start with library loaded before all others."""
        if EMULATOR:
            self.env["QEMU_SET_ENV"] = f"LD_PRELOAD={library}"
        else:
            self.env["LD_PRELOAD"] = library
        # A sanitized deriv would refuse a library loaded before its runtime.
        options = self.env.get("ASAN_OPTIONS")
        self.env["ASAN_OPTIONS"] = (options + ":" if options else "") + "verify_asan_link_order=0"

    def temporaries(self, folder=None):
        """The temporary files left in folder (the session's by default)."""
        return sorted(n for n in os.listdir(folder or self.dir) if n.startswith("."))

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

    def test_plot_commands_start_with_the_default_signals_and_the_umask(self):
        # deriv ignores a closed pipe and the file size limit, to report them; gnuplot
        # must not inherit that. Nor may the making of the result file leave the umask
        # changed: the plot commands, and what they write, get the user's.
        self.assertEqual(0, self.run_with("10\n\n\n", preexec_fn=lambda: os.umask(0o027))[0])
        with open(self.log + ".signals") as f:
            masks = [int(line.split()[1], 16) for line in f]
        self.assertEqual(2, len(masks))
        for number in (signal.SIGPIPE, signal.SIGXFSZ):
            self.assertEqual([0, 0], [mask >> (number - 1) & 1 for mask in masks], number)
        with open(self.log + ".umask") as f:
            self.assertEqual(["0027", "0027"], f.read().split())
        self.assertEqual(0o640, stat.S_IMODE(os.stat(self.data).st_mode))

    def environments(self, log):
        """The environment of each plot command that the stub logged in log, as a set of
        lines."""
        with open(log + ".env") as f:
            return [set(block.splitlines()) for block in f.read().split("\n\n") if block]

    def test_plot_commands_find_the_scripts_that_came_with_the_program(self):
        # gnuplot looks for a script in the working folder first, then in the folders of
        # GNUPLOT_LIB: the program's own folder of scripts must come last, after the
        # user's, and nothing else of the environment may change.
        # Without a session folder, whose TMPDIR the plot commands would get.
        self.env.pop("XDG_RUNTIME_DIR", None)
        build = os.path.dirname(os.path.realpath(DERIV))
        prefix = os.path.join(self.dir, "prefix")
        os.makedirs(os.path.join(prefix, "bin"))
        os.makedirs(os.path.join(prefix, "share", "deriv"))
        for program in ("deriv", "convergenza"):
            shutil.copy(os.path.join(build, program), os.path.join(prefix, "bin"))
        installed = EMULATOR + [os.path.join(prefix, "bin", "deriv")]
        cases = [(None, COMMAND, build),
                 ("", COMMAND, build),
                 ("/a:/b c", COMMAND, "/a:/b c:" + build),
                 (None, installed, os.path.join(prefix, "share", "deriv")),
                 ("/mine", installed, "/mine:" + os.path.join(prefix, "share", "deriv"))]
        for listed, command, want in cases:
            with self.subTest(listed=listed, command=command[-1]):
                for name in (self.log, self.log + ".env"):
                    if os.path.exists(name):
                        os.remove(name)
                self.env.pop("GNUPLOT_LIB", None)
                if listed is not None:
                    self.env["GNUPLOT_LIB"] = listed
                self.assertEqual(0, self.run_with("1\n\n\n", command=command)[0])
                # The same stub started from here with the environment expected.
                reference = dict(self.env, GNUPLOT_LIB=want, GNUPLOT_LOG=self.log + ".ref")
                subprocess.run(["sh", "-c", "gnuplot -p x.plt"], cwd=self.dir, env=reference,
                               check=True)
                expected = self.environments(self.log + ".ref")[0]
                expected.discard(f"GNUPLOT_LOG={self.log}.ref")
                expected.add(f"GNUPLOT_LOG={self.log}")
                self.assertEqual([expected, expected], self.environments(self.log))
                os.remove(self.log + ".ref.env")
        # convergenza, installed, as well.
        os.remove(self.log + ".env")
        self.env.pop("GNUPLOT_LIB", None)
        self.env["DATA"] = "convergenza_data"
        self.assertEqual(0, self.run_with("\n", command=EMULATOR + [
            os.path.join(prefix, "bin", "convergenza")])[0])
        self.assertIn("GNUPLOT_LIB=" + os.path.join(prefix, "share", "deriv"),
                      self.environments(self.log)[0])

    def test_plot_commands_keep_gnuplots_sockets_in_the_session_folder(self):
        # gnuplot-qt's socket goes to TMPDIR, /tmp where it is unset, by a name anyone
        # can foresee: the session's own folder is the plot commands' TMPDIR where the
        # user has set none, and only a folder no one else may add to is taken.
        session = os.path.join(self.dir, "session")
        os.mkdir(session, 0o700)
        shared = os.path.join(self.dir, "shared")
        os.mkdir(shared)
        os.chmod(shared, 0o777)
        cases = [(COMMAND, "1\n\n\n", session, None, session),
                 (CONVERGENZA, "\n", session, None, session),
                 (COMMAND, "1\n\n\n", session, "/mine", "/mine"),
                 (COMMAND, "1\n\n\n", shared, None, None)]
        for command, answer, runtime, tmpdir, want in cases:
            with self.subTest(command=command[-1], runtime=runtime, tmpdir=tmpdir):
                if os.path.exists(self.log + ".env"):
                    os.remove(self.log + ".env")
                self.env["XDG_RUNTIME_DIR"] = runtime
                self.env.pop("TMPDIR", None)
                if tmpdir is not None:
                    self.env["TMPDIR"] = tmpdir
                self.env["DATA"] = "deriv_data" if command == COMMAND else "convergenza_data"
                self.assertEqual(0, self.run_with(answer, command=command)[0])
                environments = self.environments(self.log)
                self.assertEqual(2 if command == COMMAND else 1, len(environments))
                for env in environments:
                    told = [line for line in env if line.startswith("TMPDIR=")]
                    self.assertEqual([f"TMPDIR={want}"] if want else [], told)

    def test_runs_on_without_gnuplot(self):
        os.remove(os.path.join(self.bin, "gnuplot"))
        self.env["PATH"] = self.bin  # the command interpreter is found by its full path
        status, out, _ = self.run_with("3\n\n\n")
        self.assertEqual(0, status)
        self.assertEqual([PROMPT, None, SAVED, PAUSE_1, PAUSE_2],
                         [None if line.startswith(" Errore") else line + "\n"
                          for line in out.splitlines()])


class ResultFile(Session):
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

    def test_replacement(self):
        """The new table replaces the old file whole, and what users may rely on stays:
        the mode of an old file, the umask for a new one, a symbolic link."""
        old = "old line\n" * 5000
        target = os.path.join(self.dir, "elsewhere", "table")
        os.makedirs(os.path.dirname(target))
        cases = [("longer file", 0o600, 0o022, 0o600), ("mode of its own", 0o640, 0o077, 0o640),
                 ("new file", None, 0o022, 0o644), ("umask", None, 0o027, 0o640),
                 ("symbolic link", 0o604, 0o077, 0o604), ("link to nothing", None, 0o027, 0o640)]
        for case, mode, mask, want in cases:
            with self.subTest(case):
                for path in (self.data, target):
                    if os.path.lexists(path):
                        os.remove(path)
                linked = case in ("symbolic link", "link to nothing")
                if linked:
                    os.symlink(target, self.data)
                if mode is not None:
                    with open(target if linked else self.data, "w") as f:
                        f.write(old)
                    os.chmod(target if linked else self.data, mode)
                status, _, _ = self.run_with("2\n\n\n", preexec_fn=lambda: os.umask(mask))
                self.assertEqual(0, status)
                self.assertEqual(3, len(self.data_lines()))
                self.assertEqual(want, stat.S_IMODE(os.stat(self.data).st_mode))
                if linked:
                    self.assertEqual(target, os.readlink(self.data))
                    self.assertEqual(["table"], os.listdir(os.path.dirname(target)))
                self.assertEqual(sorted(["bin", "deriv_data", "elsewhere"]),
                                 sorted(os.listdir(self.dir)))

    @unittest.skipIf(shutil.which("setfacl") is None, "setfacl is not installed")
    def test_a_new_file_gets_the_folders_default_acl(self):
        folder = os.path.join(self.dir, "shared")
        os.mkdir(folder)
        proc = subprocess.run(["setfacl", "-d", "-m", "u::rw,g::rw,o::r", folder],
                              capture_output=True)
        if proc.returncode != 0:
            self.skipTest(f"no ACLs here: {proc.stderr.decode().strip()}")
        # The umask does not apply where a default ACL does: touch gets rw for the group.
        subprocess.run(["touch", "touched"], cwd=folder, check=True,
                       preexec_fn=lambda: os.umask(0o077))
        proc = subprocess.run(COMMAND, cwd=folder, env=self.env, input=b"2\n\n\n",
                              capture_output=True, preexec_fn=lambda: os.umask(0o077))
        self.assertEqual(0, proc.returncode, proc.stderr)
        touched = os.stat(os.path.join(folder, "touched")).st_mode
        self.assertEqual(stat.S_IMODE(touched),
                         stat.S_IMODE(os.stat(os.path.join(folder, "deriv_data")).st_mode))
        self.assertEqual(0o664, stat.S_IMODE(touched))

    def test_two_runs_at_once_leave_one_whole_run(self):
        contents = {}
        for count in (10, 1000):
            self.assertEqual(0, self.run_with(f"{count}\n\n\n")[0])
            with open(self.data) as f:
                contents[count] = f.read()
        for attempt in range(20):
            procs = [self.spawn(COMMAND, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
                     for _ in (10, 1000)]
            for proc, count in zip(procs, (10, 1000)):
                proc.stdin.write(f"{count}\n\n\n".encode())
                proc.stdin.close()
            self.assertEqual([0, 0], [proc.wait(timeout=60) for proc in procs])
            with open(self.data) as f:
                self.assertIn(f.read(), contents.values(), f"attempt {attempt}")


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

    def test_writes_that_fail(self):
        """Each failed write ends the run with one line naming the stream, status 1, and
        leaves the old deriv_data as it was, with nothing else beside it."""
        for what, setup, keep_old, diagnostic in FAILURES:
            with self.subTest(what):
                status, out, err = self.run_failing(setup, keep_old, "deriv_data",
                                                    "1000\n\n\n", COMMAND)
                self.assertEqual((1, f"deriv: {diagnostic.format(file='deriv_data')}\n"),
                                 (status, err))
                self.assertNotIn(SAVED, out)
                self.assertEqual([], self.plots())
                self.assertEqual([], self.temporaries())
                if keep_old:
                    with open(self.data) as f:
                        self.assertEqual(OLD_TABLE, f.read())
                    self.assertEqual(["bin", "deriv_data"], sorted(os.listdir(self.dir)))
                elif "size limit" in what:
                    self.assertEqual(["bin"], os.listdir(self.dir))

    def test_a_fifo_whose_reader_goes_away(self):
        os.mkfifo(self.data)
        self.start()
        self.expect(PROMPT)
        self.send("1000\n")
        # The report line reaches the pipe by itself, while deriv still waits for a
        # reader of the FIFO, and says so: each console record is flushed as it is
        # written.
        self.assertTrue(self.expect(None).startswith(" Errore Massimo: "))
        self.assertEqual(b"deriv: deriv_data: waiting for a program to read the FIFO\n",
                         read_line(self.proc.stderr.fileno()))
        fifo = os.open(self.data, os.O_RDONLY | os.O_NONBLOCK)
        self.assertTrue(select.select([fifo], [], [], 10)[0], "nothing written to the FIFO")
        self.assertTrue(os.read(fifo, 100))
        os.close(fifo)
        status, out, err = self.finish()
        self.assertEqual((1, "", "deriv: deriv_data: cannot write: Broken pipe\n"),
                         (status, out, err))

    @unittest.skipIf(NO_SPAWN is None, "no library to make process creation fail")
    def test_plot_commands_that_cannot_start(self):
        self.preload(NO_SPAWN)
        status, out, err = self.run_with("10\n\n\n")
        self.assertEqual(0, status)
        self.assertEqual([PROMPT, SAVED, PAUSE_1, PAUSE_2],
                         [line + "\n" for line in out.splitlines() if "Errore" not in line])
        cause = os.strerror(11)  # EAGAIN
        self.assertEqual(f"deriv: gnuplot -p deriv_plot.plt: cannot start the command: {cause}\n"
                         f"deriv: gnuplot -p errore.plt: cannot start the command: {cause}\n", err)
        self.assertEqual([], self.plots())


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


def read_line(fd, timeout=10):
    """One line from fd, read a byte at a time so that nothing after it is taken."""
    line = b""
    while not line.endswith(b"\n"):
        if not select.select([fd], [], [], timeout)[0]:
            raise AssertionError(f"no line within {timeout} s: {line!r}")
        line += os.read(fd, 1)
    return line


def as_another_user(folder):
    """The options and the command that run deriv as a user who is not root, or None and
    why not. Where that user cannot reach the build (a checkout under /root), deriv is
    copied into folder, which the user can reach."""
    if os.geteuid() != 0:
        return {}, COMMAND, None
    options = {"user": 65534, "group": 65534, "extra_groups": []}
    for program in (DERIV, os.path.join(folder, "program", "deriv")):
        if program != DERIV:
            os.makedirs(os.path.dirname(program), mode=0o755)
            shutil.copy(DERIV, program)
            os.chmod(program, 0o755)
        probe = subprocess.run(["sh", "-c", 'test -x "$1"', "sh", program], **options)
        if probe.returncode == 0:
            return options, EMULATOR + [program], None
    return None, None, f"user 65534 cannot run {DERIV}, nor a copy of it in {folder}"


class SavesThatFail(Session):
    """Saves that fail, each leaving the old table whole and nothing beside it."""

    def test_links_under_a_size_limit(self):
        # A link to nothing: the new file is made through a temporary too, and a failed
        # save leaves nothing. A link in a folder whose path is longer than the system
        # allows for a path: followed all the same, and the old table stays.
        for case in ("link to nothing", "long path"):
            with self.subTest(case):
                work = self.dir
                if case == "long path":
                    fd = os.open(self.dir, os.O_RDONLY)
                    for _ in range(20):
                        os.mkdir("d" * 250, dir_fd=fd)
                        deeper = os.open("d" * 250, os.O_RDONLY, dir_fd=fd)
                        os.close(fd)
                        fd = deeper
                    os.symlink("table", "deriv_data", dir_fd=fd)
                    with open(os.open("table", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd),
                              "w") as f:
                        f.write("old\n" * 10)
                    options = {"preexec_fn": lambda: (os.fchdir(fd), limit_file_size()),
                               "pass_fds": (fd,)}
                    work = None
                else:
                    os.symlink(os.path.join(self.dir, "elsewhere", "table"), self.data)
                    os.mkdir(os.path.join(self.dir, "elsewhere"))
                    options = {"preexec_fn": limit_file_size}
                proc = subprocess.run(COMMAND, cwd=work, env=self.env, input=b"1000\n\n\n",
                                      capture_output=True, timeout=60, **options)
                self.assertEqual((1, b"deriv: deriv_data: cannot write: File too large\n"),
                                 (proc.returncode, proc.stderr))
                if case == "long path":
                    names = sorted(os.listdir(fd))
                    with open(os.open("table", os.O_RDONLY, dir_fd=fd)) as f:
                        self.assertEqual("old\n" * 10, f.read())
                    os.close(fd)
                    self.assertEqual(["deriv_data", "table"], names)
                else:
                    self.assertEqual([], os.listdir(os.path.join(self.dir, "elsewhere")))
                    os.remove(self.data)
                self.assertEqual([], self.temporaries())

    def hold_in_fsync(self):
        """Has the program wait inside fsync once its temporary file exists; returns the
        FIFO that it writes a byte to then."""
        self.preload(HOLD_FSYNC)
        hold = os.path.join(self.bin, "hold")
        os.mkfifo(hold)
        self.env["DERIV_HOLD"] = hold
        return hold

    @unittest.skipIf(HOLD_FSYNC is None, "no library to hold the program in fsync")
    def ended_while_the_temporary_file_exists(self, program, name, answer, number, named):
        """Ended by a signal as its new file is written: the temporary file is removed,
        the old file stays, and the program ends by that signal. The temporary file has
        no name yet where the file system makes unnamed files, and one from the start
        where it does not (made so here)."""
        hold = self.hold_in_fsync()
        if named:
            self.env["DERIV_NO_TMPFILE"] = "1"
        self.end_while_held(program, name, answer, hold, number, named)

    @unittest.skipIf(HOLD_FSYNC is None, "no library to hold the program in fsync")
    def test_a_hang_up_ignored_at_the_start_stays_ignored(self):
        # A hang-up ignored when the program started (nohup) stays ignored: sent while
        # the program is held, it is dropped, and once let go the program saves its
        # table and ends as usual. A hang-up that the program caught would be waiting
        # for it, and would end it the moment it went on.
        hold = self.hold_in_fsync()
        def ignore_hang_up():
            signals_at_default()
            signal.signal(signal.SIGHUP, signal.SIG_IGN)
        release = os.path.join(self.bin, "release")
        os.mkfifo(release)
        self.env["DERIV_RELEASE"] = release
        reader = os.open(hold, os.O_RDONLY | os.O_NONBLOCK)
        # Open for both, so that neither this side nor the program waits for the other.
        writer = os.open(release, os.O_RDWR)
        proc = self.spawn(COMMAND, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, preexec_fn=ignore_hang_up)
        try:
            proc.stdin.write(b"10\n\n\n")
            proc.stdin.close()
            self.assertTrue(select.select([reader], [], [], 60)[0], "never reached fsync")
            proc.send_signal(signal.SIGHUP)
            os.write(writer, b"x")
            self.assertEqual(0, proc.wait(timeout=30))
            self.assertIn(SAVED, proc.stdout.read().decode())
        finally:
            os.close(reader)
            os.close(writer)
            end_process(proc)
        self.assertEqual(11, len(self.data_lines()))
        self.assertEqual([], self.temporaries())

    def end_while_held(self, program, name, answer, hold, number, named):
        """Runs program on answer, holds it in the fsync of its new content (the temporary
        file of name, named or not), and ends it by the signal number."""
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write("old\n")
        reader = os.open(hold, os.O_RDONLY | os.O_NONBLOCK)
        # No core file of SIGQUIT or SIGXCPU in the folder.
        proc = self.spawn(program, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, preexec_fn=signals_at_default)
        try:
            proc.stdin.write(answer)
            proc.stdin.close()
            ready = select.select([reader], [], [], 60)[0]
            self.assertTrue(ready, "the program never reached fsync")
            self.assertEqual(1 if named else 0, len(self.temporaries()))
            proc.send_signal(number)
            self.assertEqual(-number, proc.wait(timeout=30))
            self.assertEqual([], self.temporaries())
            with open(path) as f:
                self.assertEqual("old\n", f.read())
        finally:
            os.close(reader)
            end_process(proc)
            # What a failed case left, gone, so that the next case starts clean.
            for left in self.temporaries():
                os.remove(os.path.join(self.dir, left))

    def test_permissions_as_a_user(self):
        """What the owner of a file or a folder set holds, for a user who is not root:
        a read-only table is left alone; a table in a folder that takes no new file is
        written in place; a sticky folder refuses to replace another user's file."""
        os.chmod(self.dir, 0o755)
        options, command, why = as_another_user(self.dir)
        if options is None:
            if IN_CI:
                self.fail(why)
            self.skipTest(why)
        os.chmod(self.bin, 0o777)  # the stub gnuplot logs there
        cases = [("read-only file", 0o777, 0o444, None,
                  "deriv: deriv_data: cannot open for writing: Permission denied\n"),
                 ("folder that takes no new file", 0o555, 0o666, None, ""),
                 ("sticky folder", 0o1777, 0o666, 0,
                  "deriv: deriv_data: cannot replace the file: Operation not permitted\n")]
        for case, folder_mode, file_mode, owner, diagnostic in cases:
            if owner is not None and os.geteuid() != 0:
                continue  # another user's file needs root to make
            with self.subTest(case):
                work = os.path.join(self.dir, case.replace(" ", "_"))
                os.mkdir(work)
                data = os.path.join(work, "deriv_data")
                with open(data, "w") as f:
                    f.write("old\n")
                os.chmod(data, file_mode)
                if os.geteuid() == 0:
                    os.chown(data, owner if owner is not None else 65534, 65534)
                os.chmod(work, folder_mode)
                before = os.stat(data)
                proc = subprocess.run(command, cwd=work, env=self.env, input=b"2\n\n\n",
                                      capture_output=True, timeout=60, **options)
                self.assertEqual((0 if not diagnostic else 1, diagnostic),
                                 (proc.returncode, proc.stderr.decode()))
                after = os.stat(data)
                with open(data) as f:
                    text = f.read()
                if diagnostic:
                    self.assertEqual("old\n", text)
                    self.assertEqual((before.st_ino, before.st_mode), (after.st_ino, after.st_mode))
                else:
                    self.assertEqual(3, len(text.splitlines()))
                    self.assertEqual(before.st_ino, after.st_ino)  # written in place
                self.assertEqual(["deriv_data"], os.listdir(work))
                os.chmod(work, 0o755)

    def test_a_replaced_file_keeps_its_owner(self):
        if os.geteuid() != 0:
            self.skipTest("only root may give a file to another user")
        with open(self.data, "w") as f:
            f.write("old\n")
        os.chown(self.data, 65534, 65534)
        os.chmod(self.data, 0o640)
        self.assertEqual(0, self.run_with("2\n\n\n")[0])
        after = os.stat(self.data)
        self.assertEqual((65534, 65534, 0o640), (after.st_uid, after.st_gid,
                                                 stat.S_IMODE(after.st_mode)))


# Each program and signal a test of its own, which ctest runs at once with the others:
# under an emulator each of convergenza's takes seconds.
add_tests(SavesThatFail, SavesThatFail.ended_while_the_temporary_file_exists, [
    (f"test_{program_name}_ended_by_{signal_name(number)}_while_its_"
     f"{'named' if named else 'unnamed'}_temporary_file_exists",
     (program, f"{program_name}_data", answer, number, named))
    for program, program_name, answer in ((COMMAND, "deriv", b"10\n\n\n"),
                                          (CONVERGENZA, "convergenza", b"\n"))
    for number in ENDING_SIGNALS
    for named in (False, True)])


class Hostile(Session):
    """Other users, ACLs, mounts, limits: what an unfriendly user or an unlucky machine
    makes of the save, and the old table that must stay whole."""

    def other_user(self):
        """Options that run a process as user 65534, and deriv's command for that user;
        skips where that cannot be."""
        if os.geteuid() != 0:
            self.skipTest("only root may run a process as another user")
        os.chmod(self.dir, 0o755)
        options, command, why = as_another_user(self.dir)
        if options is None:
            self.fail(why) if IN_CI else self.skipTest(why)
        os.chmod(self.bin, 0o777)  # the stub gnuplot logs there
        return options, command

    def test_a_link_that_another_user_planted_in_a_sticky_folder(self):
        # As in /tmp: a folder that everyone may write to, sticky. Another user's link
        # there, to a file of the user's or to nothing yet, is refused and changes
        # nothing; the user's own link works as anywhere.
        options, _ = self.other_user()
        shared = os.path.join(self.dir, "shared")
        os.mkdir(shared)
        os.chmod(shared, 0o1777)
        victim = os.path.join(self.dir, "victim")
        refusal = ("deriv: deriv_data: cannot open for writing: another user's link in a "
                   "sticky folder open to all is not followed\n")
        for case, planted_by_other, exists in (("to a file", True, True),
                                               ("to nothing yet", True, False),
                                               ("the user's own", False, True)):
            with self.subTest(case):
                link = os.path.join(shared, "deriv_data")
                for path in (link, victim):
                    if os.path.lexists(path):
                        os.remove(path)
                if exists:
                    with open(victim, "w") as f:
                        f.write("mine\n")
                if planted_by_other:
                    subprocess.run(["ln", "-s", victim, link], check=True, **options)
                else:
                    os.symlink(victim, link)
                proc = subprocess.run(COMMAND, cwd=shared, env=self.env, input=b"2\n\n\n",
                                      capture_output=True, timeout=60)
                if planted_by_other:
                    self.assertEqual((1, refusal), (proc.returncode, proc.stderr.decode()))
                    self.assertEqual(exists, os.path.exists(victim))
                    if exists:
                        with open(victim) as f:
                            self.assertEqual("mine\n", f.read())
                else:
                    self.assertEqual((0, b""), (proc.returncode, proc.stderr))
                    with open(victim) as f:
                        self.assertEqual(3, len(f.read().splitlines()))
                self.assertEqual(victim, os.readlink(link))
                self.assertEqual(["deriv_data"], os.listdir(shared))

    def test_an_acl_is_kept(self):
        with open(self.data, "w") as f:
            f.write("old\n")
        os.chmod(self.data, 0o600)
        if shutil.which("setfacl") is None:
            self.skipTest("setfacl is not installed (the acl package)")
        proc = subprocess.run(["setfacl", "-m", "u:65534:rw,g::-", self.data],
                              capture_output=True)
        if proc.returncode != 0:
            self.skipTest(f"no ACLs here: {proc.stderr.decode().strip()}")

        def acl():
            return subprocess.run(["getfacl", "-c", self.data], capture_output=True,
                                  check=True).stdout.decode()
        before = acl()
        self.assertIn("user:nobody:rw-", before)
        self.assertEqual(0, self.run_with("2\n\n\n")[0])
        self.assertEqual(3, len(self.data_lines()))
        # The named user keeps access, and the owning group gains none: its bits are
        # the mask's.
        self.assertEqual(before, acl())
        self.assertEqual(0o660, stat.S_IMODE(os.stat(self.data).st_mode))

    @unittest.skipIf(SLOW_WRITE is None, "no library to write slowly")
    def test_in_place_saves_at_once_leave_one_whole_run(self):
        # A folder where the user may not create a file: each save is written in place,
        # and two at once must still leave one whole run, never a mixture. Written
        # slowly, the two saves of nearly the same length overlap on any machine.
        options, command = self.other_user()
        work = os.path.join(self.dir, "fixed")
        os.mkdir(work)
        data = os.path.join(work, "deriv_data")
        with open(data, "w") as f:
            f.write("old\n")
        os.chown(data, 65534, 65534)
        os.chmod(work, 0o755)
        env = dict(self.env, DATA=data)
        contents = {}
        for count in (999, 1000):
            proc = subprocess.run(command, cwd=work, env=env, input=f"{count}\n\n\n".encode(),
                                  capture_output=True, timeout=60, **options)
            self.assertEqual((0, b""), (proc.returncode, proc.stderr))
            with open(data) as f:
                contents[count] = f.read()
        inode = os.stat(data).st_ino
        self.preload(SLOW_WRITE)
        env = dict(self.env, DATA=data)
        for attempt in range(20):
            procs = [subprocess.Popen(command, cwd=work, env=env, stdin=subprocess.PIPE,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                      **options)
                     for _ in (999, 1000)]
            for proc, count in zip(procs, (999, 1000)):
                self.addCleanup(end_process, proc)
                proc.stdin.write(f"{count}\n\n\n".encode())
                proc.stdin.close()
            # Nothing from the program itself but, where one run waits for the other's
            # lock, that it waits; under an emulator the plot commands, native, may
            # complain of the preloaded library, which is not theirs.
            runs = [(proc.wait(timeout=60),
                     [line for line in proc.stderr.read().decode().splitlines()
                      if line.startswith("deriv")]) for proc in procs]
            self.assertEqual([0, 0], [status for status, _ in runs])
            for _, said in runs:
                self.assertIn(said, ([], [WAITING_FOR_THE_LOCK]))
            with open(data) as f:
                # Compared whole, not shown: a mixture is 60 KB of digits.
                self.assertTrue(f.read() in contents.values(), f"attempt {attempt}: a mixture")
        self.assertEqual(inode, os.stat(data).st_ino)  # in place, every time
        self.assertEqual(["deriv_data"], os.listdir(work))

    @unittest.skipIf(FAIL_FCHMOD is None, "no library to make fchmod fail")
    def test_a_mode_that_cannot_be_kept(self):
        # The old file stays, no temporary is left, and the save is not written in place
        # instead: the folder takes new files.
        with open(self.data, "w") as f:
            f.write(OLD_TABLE)
        os.chmod(self.data, 0o640)
        before = os.stat(self.data).st_ino
        self.preload(FAIL_FCHMOD)
        status, out, err = self.run_with("10\n\n\n")
        self.assertEqual((1, "deriv: deriv_data: cannot give the new file the old mode: "
                          "Operation not permitted\n"), (status, err))
        self.assertNotIn(SAVED, out)
        with open(self.data) as f:
            self.assertEqual(OLD_TABLE, f.read())
        self.assertEqual(before, os.stat(self.data).st_ino)
        self.assertEqual([], self.temporaries())
        self.assertEqual([], self.plots())

    def test_a_file_mounted_on_its_own_name(self):
        # A single file bound into a container: no rename can replace it, but it is
        # written in place.
        if os.geteuid() != 0:
            self.skipTest("only root may bind-mount a file")
        outside = os.path.join(self.dir, "outside")
        with open(outside, "w") as f:
            f.write(OLD_TABLE)
        with open(self.data, "w") as f:
            f.write("under the mount\n")
        proc = subprocess.run(["mount", "--bind", outside, self.data], capture_output=True)
        if proc.returncode != 0:
            self.skipTest(f"no bind mount here: {proc.stderr.decode().strip()}")
        try:
            status, out, err = self.run_with("10\n\n\n")
            self.assertEqual((0, ""), (status, err))
            self.assertIn(SAVED, out)
            self.assertEqual(11, len(self.data_lines()))
        finally:
            subprocess.run(["umount", self.data], check=True)
        with open(outside) as f:
            self.assertEqual(11, len(f.read().splitlines()))
        with open(self.data) as f:
            self.assertEqual("under the mount\n", f.read())
        self.assertEqual([], self.temporaries())

    @unittest.skipIf(shutil.which("chattr") is None, "chattr is not installed (e2fsprogs)")
    def test_an_append_only_folder(self):
        # A folder that keeps every name: a temporary made there could never be
        # removed, so the table is written in place.
        work = os.path.join(self.dir, "kept")
        os.mkdir(work)
        data = os.path.join(work, "deriv_data")
        with open(data, "w") as f:
            f.write(OLD_TABLE * 10)
        proc = subprocess.run(["chattr", "+a", work], capture_output=True)
        if proc.returncode != 0:
            self.skipTest(f"no append-only folders here: {proc.stderr.decode().strip()}")
        try:
            proc = subprocess.run(COMMAND, cwd=work, env=dict(self.env, DATA=data),
                                  input=b"10\n\n\n", capture_output=True, timeout=60)
            names = os.listdir(work)
        finally:
            subprocess.run(["chattr", "-a", work], check=True)
        self.assertEqual((0, b""), (proc.returncode, proc.stderr))
        self.assertEqual(["deriv_data"], names)
        with open(data) as f:
            self.assertEqual(11, len(f.read().splitlines()))

    def test_a_long_gnuplot_lib(self):
        # As long as a shell still starts with: the plots still start, with the list
        # as it was, and the program says once why its own folder is not in it. The
        # limit is 32 pages of this machine's size; the list falls 22 bytes short of it.
        listed = "/l" * ((32 * os.sysconf("SC_PAGE_SIZE") - 22) // 2)
        self.env["GNUPLOT_LIB"] = listed
        status, out, err = self.run_with("10\n\n\n")
        self.assertEqual((0, "deriv: GNUPLOT_LIB: too long to add the plot scripts' folder to\n"),
                         (status, err))
        self.assertEqual(2, len(self.plots()))
        with open(self.log + ".env") as f:
            self.assertEqual(2, f.read().count(f"GNUPLOT_LIB={listed}\n"))

    def test_a_program_folder_with_a_colon_in_its_name(self):
        # A colon separates the list's folders: such a folder cannot be listed, and the
        # program says so once; the plots still run.
        folder = os.path.join(self.dir, "a:b")
        os.mkdir(folder)
        shutil.copy(DERIV, folder)
        self.env["GNUPLOT_LIB"] = "/mine"
        status, _, err = self.run_with("10\n\n\n",
                                       command=EMULATOR + [os.path.join(folder, "deriv")])
        self.assertEqual((0, "deriv: GNUPLOT_LIB: the plot scripts' folder has a colon in its "
                          "name\n"), (status, err))
        with open(self.log + ".env") as f:
            self.assertEqual(2, f.read().count("GNUPLOT_LIB=/mine\n"))

    @unittest.skipIf(SANITIZED or EMULATOR, "the sanitizer's runtime or the emulator needs /proc")
    def test_the_scripts_folder_without_proc(self):
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            self.skipTest("only root may hide /proc in a mount namespace of its own")
        build = os.path.dirname(os.path.realpath(DERIV))
        # Started by a relative name, from a folder of its own.
        relative = os.path.relpath(os.path.realpath(DERIV), self.dir)
        probe = subprocess.run(["unshare", "-m", "sh", "-c", "umount -l /proc"],
                               capture_output=True)
        if probe.returncode != 0:
            self.skipTest(f"/proc cannot be hidden here: {probe.stderr.decode().strip()}")
        status, _, err = self.run_with(
            "10\n\n\n", command=["unshare", "-m", "sh", "-c",
                                  'umount -l /proc && test ! -e /proc/self && exec "$@"',
                                  "sh", relative])
        # The stub gnuplot's own look at /proc fails there; the program says nothing.
        self.assertEqual((0, []), (status, [line for line in err.splitlines()
                                            if line.startswith("deriv")]))
        with open(self.log + ".env") as f:
            self.assertEqual(2, f.read().count(f"GNUPLOT_LIB={build}\n"))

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


METHODS = ("differenza in avanti, precisione singola", "differenza centrale, precisione singola",
           "differenza in avanti, precisione doppia", "differenza centrale, precisione doppia")
CONVERGENZA_SAVED = " I dati sono stati salvati nel file convergenza_data\n"
CONVERGENZA_PAUSE = " Press Return per visualizzare il grafico della convergenza\n"


def largest_double(n, central):
    """The largest error of the forward or central difference in double precision at n
    intervals, and its k (the first of equal errors), worked out here from the library's
    sine and cosine, as the program must."""
    h = math.pi / n
    best = None
    for k in range(1 if central else 0, n):
        x = k * h
        if central:
            d = (math.sin((k + 1) * h) - math.sin((k - 1) * h)) / (2 * h)
        else:
            d = (math.sin((k + 1) * h) - math.sin(x)) / h
        e = abs(d - math.cos(x))
        if best is None or e > best[0]:
            best = (e, k)
    return best


# The C library's single-precision sine and cosine, which the programs call.
LIBM = ctypes.CDLL(ctypes.util.find_library("m"))
for _name in ("sinf", "cosf"):
    getattr(LIBM, _name).restype = ctypes.c_float
    getattr(LIBM, _name).argtypes = [ctypes.c_float]


def extrapolated_error(n):
    """The error of deriv's last sample at n intervals in single precision, worked out
    here as the program does: the forward differences before it, extended along their
    line (flat for one interval), against the cosine. Each operation is exact in double
    precision or rounded once to single, as the program's evaluation format has it."""
    dx = f32(f32(math.pi) / n)
    x = [f32(k * dx) for k in range(max(n - 2, 0), n + 1)]
    f = [LIBM.sinf(v) for v in x]
    d = [f32((f[i + 1] - f[i]) / dx) for i in range(len(f) - 1)]
    last = d[-1] if n == 1 else f32(2 * d[-1] - d[-2])
    return f32(abs(last - LIBM.cosf(x[-1])))


class Convergenza(Session):
    def convergenza(self, text="\n", **options):
        self.env["DATA"] = "convergenza_data"
        return self.run_with(text, command=CONVERGENZA, **options)

    def rows(self):
        with open(os.path.join(self.dir, "convergenza_data")) as f:
            return [line.split() for line in f]

    def test_whole_run_and_its_file(self):
        status, out, err = self.convergenza()
        self.assertEqual((0, ""), (status, err))
        size = os.path.getsize(os.path.join(self.dir, "convergenza_data"))
        self.assertEqual([f"-p convergenza.plt|{size}"], self.plots())
        rows = self.rows()
        counts = list(range(1, 1001)) + [round(1000 * 10 ** (i / 20)) for i in range(1, 61)]
        self.assertEqual(counts, [int(r[0]) for r in rows])
        sqrt5 = f32(math.sqrt(5))
        for r in rows:
            n = int(r[0])
            h, hd = f32(float(r[1])), math.pi / n
            with self.subTest(n=n):
                self.assertEqual(24, len(r))
                # The last column is the step of the double-precision methods, whole.
                self.assertEqual(hd, float(r[23]))
                # Columns 1 ... 7: deriv's report line, extrapolated last sample included.
                self.assertEqual(f32(f32(math.pi) / n), h)
                self.assertTrue(0 <= int(r[3]) <= n)
                self.assertEqual(f32(int(r[3]) * h), f32(float(r[4])))
                self.assertEqual([h / 2, f32(2.0 ** -23 / h)], [f32(float(v)) for v in r[5:7]])
                # Then each method: its error and k, and its model's two terms.
                models = [(h / 2, f32(f32(sqrt5 * 2.0 ** -22) / (2 * h))),
                          (f32(f32(h * h) / 6), f32(f32(sqrt5 * 2.0 ** -22) / (4 * h))),
                          (hd / 2, math.sqrt(5) * 2.0 ** -51 / (2 * hd)),
                          (hd * hd / 6, math.sqrt(5) * 2.0 ** -51 / (4 * hd))]
                for i, (truncation, rounding) in enumerate(models):
                    error, k, *terms = r[7 + 4 * i: 11 + 4 * i]
                    single = i < 2
                    self.assertEqual([truncation, rounding],
                                     [f32(float(v)) if single else float(v) for v in terms])
                    if i % 2 and n < 3:
                        self.assertEqual(("nan", "-1"), (error, k))
                    else:
                        self.assertTrue(i % 2 <= int(k) < n, k)
                        self.assertTrue(math.isfinite(float(error)), error)
                # Method 1 is deriv's rule without the extrapolated last sample: deriv's
                # largest error is method 1's, or the last sample's where that one is
                # larger (of equal errors the first is taken).
                last = extrapolated_error(n)
                if last > f32(float(r[7])):
                    self.assertEqual((last, n), (f32(float(r[2])), int(r[3])))
                else:
                    self.assertEqual(r[2:4], r[7:9])
        # The double-precision methods, worked out independently, at small counts, at the
        # central difference's minimum and at the end of the sweep.
        if not EMULATOR:
            for n in (3, 4, 10, 1122, 354813, 1000000):
                r = rows[counts.index(n)]
                for i, central in ((2, False), (3, True)):
                    with self.subTest(n=n, central=central):
                        error, k = largest_double(n, central)
                        self.assertEqual((error, k), (float(r[7 + 4 * i]), int(r[8 + 4 * i])))
        # Each method's two console lines, whole: a heading, then the first of the smallest
        # largest errors of the method, with its n and h as the file writes them; a least
        # error at the sweep's last count is named the end of the sweep, no minimum. Every
        # line fits 80 columns.
        lines = out.splitlines(keepends=True)
        self.assertEqual([CONVERGENZA_SAVED, CONVERGENZA_PAUSE], lines[8:])
        ends = []
        for i, method in enumerate(METHODS):
            with self.subTest(method):
                width = 15 if i < 2 else 24
                errors = [float(r[7 + 4 * i]) for r in rows]
                first = errors.index(min(e for e in errors if not math.isnan(e)))
                h = rows[first][1] if i < 2 else rows[first][23]
                end = first == len(rows) - 1
                ends.append(end)
                heading = ("Fine della scansione, non un minimo: " if end
                           else "Minimo dell'errore massimo, ")
                self.assertEqual(f" {heading}{method}:\n", lines[2 * i])
                self.assertEqual(f" {rows[first][7 + 4 * i]:>{width}}"
                                 f"  con n=  {rows[first][0]:>11}"
                                 f"  e h=  {h:>{width}}\n", lines[2 * i + 1])
        # The forward difference in double precision is still falling at a million
        # intervals; the others have their minimum inside the sweep.
        self.assertEqual([False, False, True, False], ends)
        self.assertLessEqual(max(len(line) - 1 for line in lines), 80)

    def test_deriv_s_report_line_in_the_first_columns(self):
        self.assertEqual(0, self.convergenza()[0])
        rows = self.rows()
        for n in (1, 2, 10, 1000):
            with self.subTest(n=n):
                report = self.run_with(f"{n}\n\n\n")[1].splitlines()[1].split()
                self.assertEqual([report[2], report[5], report[8]], rows[n - 1][2:5])
                # Method 1 over deriv's own table, its extrapolated last line left out.
                errors = [f32(float(line[5])) for line in map(str.split, self.data_lines()[:-1])]
                self.assertEqual((max(errors), errors.index(max(errors))),
                                 (f32(float(rows[n - 1][7])), int(rows[n - 1][8])))

    @unittest.skipIf(EMULATOR, "one thread under an emulator")
    def test_same_bytes_on_any_number_of_threads(self):
        runs = []
        for threads in ("1", "2", "3", None):  # None: one a CPU the process may use
            if threads is None:
                self.env.pop("CONVERGENZA_THREADS", None)
            else:
                self.env["CONVERGENZA_THREADS"] = threads
            status, out, err = self.convergenza()
            with open(os.path.join(self.dir, "convergenza_data"), "rb") as f:
                runs.append((status, out, err, f.read()))
        self.assertEqual(0, runs[0][0])
        for run in runs[1:]:
            self.assertEqual(runs[0], run)

    @unittest.skipIf(COUNT_THREADS is None, "no library to count the threads started")
    @unittest.skipIf(EMULATOR, "one thread under an emulator")
    def test_threads_the_sweep_starts(self):
        """A thread for each CPU the process may use, the calling one among them, or as
        many as CONVERGENZA_THREADS asks for; each case: the CPUs given (taskset), what
        is asked, and the workers started besides the calling thread."""
        cpus = sorted(os.sched_getaffinity(0))
        self.preload(COUNT_THREADS)
        log = os.path.join(self.dir, "threads")
        self.env["COUNT_THREADS_LOG"] = log
        for given, asked, workers in ((3, None, 2), (1, None, 0), (2, None, 1), (3, "5", 4),
                                      (3, "1", 0), (3, "0", 2), (3, "2x", 2)):
            if given > len(cpus):
                continue
            with self.subTest(cpus=given, asked=asked):
                if asked is None:
                    self.env.pop("CONVERGENZA_THREADS", None)
                else:
                    self.env["CONVERGENZA_THREADS"] = asked
                if os.path.exists(log):
                    os.remove(log)
                mask = ",".join(map(str, cpus[:given]))
                status, _, err = self.run_with("\n", command=["taskset", "-c", mask, *CONVERGENZA])
                self.assertEqual((0, ""), (status, err))
                with open(log) if os.path.exists(log) else open(os.devnull) as f:
                    self.assertEqual(workers, len(f.readlines()))

    @unittest.skipIf(NO_THREADS is None, "no library to make thread creation fail")
    @unittest.skipIf(EMULATOR, "one thread under an emulator")
    def test_no_thread_to_be_had(self):
        """Where no thread can be started, the calling thread does all the work: the same
        console and the same file as on many threads."""
        runs = []
        for preload in (False, True):
            self.env["CONVERGENZA_THREADS"] = "4"
            if preload:
                self.preload(NO_THREADS)
                self.env["NO_THREADS_MARK"] = os.path.join(self.dir, "refused")
            status, out, err = self.convergenza()
            with open(os.path.join(self.dir, "convergenza_data"), "rb") as f:
                runs.append((status, out, err, f.read()))
        self.assertTrue(os.path.exists(os.path.join(self.dir, "refused")))
        self.assertEqual((0, ""), (runs[0][0], runs[0][2]))
        self.assertEqual(runs[0], runs[1])

    def failure(self, setup, keep_old, diagnostic):
        """A save or a console that fails: one line naming the stream, status 1, nothing
        confirmed and nothing plotted. A failed save leaves the console silent and the old
        file whole; the console fails only once the file is complete."""
        path = os.path.join(self.dir, "convergenza_data")
        self.env["DATA"] = "convergenza_data"
        status, out, err = self.run_failing(setup, keep_old, "convergenza_data", "\n",
                                            CONVERGENZA)
        self.assertEqual((1, f"convergenza: {diagnostic.format(file='convergenza_data')}\n"),
                         (status, err))
        self.assertEqual([], self.plots())
        self.assertEqual([], self.temporaries())
        if diagnostic.startswith("console"):
            self.assertEqual(1060, len(self.rows()))
        else:
            self.assertEqual("", out)
            if keep_old:
                with open(path) as f:
                    self.assertEqual(OLD_TABLE, f.read())

    def test_end_of_input(self):
        # Input that ends at the pause: the minima shown and the sweep saved, but no plot.
        status, out, err = self.convergenza("")
        self.assertEqual((1, "convergenza: console input: end of input\n"), (status, err))
        self.assertEqual(10, len(out.splitlines()))
        self.assertEqual([], self.plots())


# Each failure a test of its own, which ctest runs at once with the others: under an
# emulator each takes seconds.
add_tests(Convergenza, Convergenza.failure, [
    (f"test_failure_{what.replace(' ', '_')}", (setup, keep_old, diagnostic))
    for what, setup, keep_old, diagnostic in FAILURES])

if __name__ == "__main__":
    unittest.main()
