"""What the Python tests share: the programs under test and how to start them, their
texts, the preloaded libraries, single precision, and Session, a folder with a stub
gnuplot first on PATH that records each command line and the length of deriv_data (or of
the file that DATA names) at the moment it runs. A test reads every prompt from the pipe
before it answers it, so a prompt that is not flushed before the program waits shows up
as a time-out."""

import math
import os
import resource
import select
import shlex
import shutil
import signal
import struct
import subprocess
import tempfile
import unittest

DERIV = os.path.abspath(os.environ["DERIV"])
# A cross-built program runs under its emulator, found now, since the tests run the
# programs with a search path of their own.
EMULATOR = shlex.split(os.environ.get("EMULATOR", ""))
EMULATOR[:1] = [shutil.which(word) or word for word in EMULATOR[:1]]
COMMAND = EMULATOR + [DERIV]
CONVERGENZA = EMULATOR + [os.path.join(os.path.dirname(DERIV), "convergenza")]


def program_env(env):
    """env as the programs under test need it: under an emulator convergenza works on one
    thread, since Debian 12's qemu-user hangs at a program's first thread on some
    machines."""
    env = dict(env)
    if EMULATOR:
        env["CONVERGENZA_THREADS"] = "1"
    return env


def f32(value):
    """value rounded to the nearest single-precision number."""
    return struct.unpack("f", struct.pack("f", value))[0]


def ulp32(value):
    """The spacing of single-precision numbers at value."""
    return 2.0 ** (max(math.frexp(value)[1], -125) - 24)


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
CONVERGENZA_SAVED = " I dati sono stati salvati nel file convergenza_data\n"
CONVERGENZA_PAUSE = " Press Return per visualizzare il grafico della convergenza\n"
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

    def hold_in_fsync(self):
        """Has the program wait inside fsync once its temporary file exists; returns the
        FIFO that it writes a byte to then."""
        self.preload(HOLD_FSYNC)
        hold = os.path.join(self.bin, "hold")
        os.mkfifo(hold)
        self.env["DERIV_HOLD"] = hold
        return hold
