"""End-to-end tests of convergenza: the sweep's file and console against what each column
means, deriv's report line in its first columns, its threads, and its failures."""

import ctypes
import ctypes.util
import math
import os
import unittest

from harness import (CONVERGENZA, CONVERGENZA_SAVED, CONVERGENZA_PAUSE, COUNT_THREADS, EMULATOR,
                     FAILURES, NO_THREADS, OLD_TABLE, Session, add_tests, f32)


METHODS = ("differenza in avanti, precisione singola", "differenza centrale, precisione singola",
           "differenza in avanti, precisione doppia", "differenza centrale, precisione doppia")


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
        for threads in ("1", "3"):
            self.env["CONVERGENZA_THREADS"] = threads
            status, out, err = self.convergenza()
            with open(os.path.join(self.dir, "convergenza_data"), "rb") as f:
                runs.append((status, out, err, f.read()))
        self.assertEqual(0, runs[0][0])
        self.assertEqual(runs[0], runs[1])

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
