#!/usr/bin/env python3
"""convergenza against the limit of its work, the math library's calls alone.

Times whole runs of convergenza (the plot command stubbed, Return given at once) and of
calls_alone, the same calls that convergenza's sweep cannot do without and nothing else,
on one core and on all the process may use: in rounds, the two in turn, their order
rotated each round. Prints each one's median and range and the median and range of the
ratio convergenza / calls alone, round by round.
Usage: bench/convergenza_limit.py [build folder, build/default] [rounds, 15]
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "default"))
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 15


def wall(command, work, threads):
    """Runs command in work on threads threads (None: all); returns its wall time in ms."""
    env = dict(os.environ, PATH=os.path.join(work, "bin") + ":/usr/bin:/bin")
    env.pop("CONVERGENZA_THREADS", None)
    if threads is not None:
        env["CONVERGENZA_THREADS"] = str(threads)
    start = time.perf_counter()
    subprocess.run([command], cwd=work, env=env, input=b"\n", stdout=subprocess.DEVNULL,
                   check=True)
    return (time.perf_counter() - start) * 1000


def spread(values):
    return f"{statistics.median(values):8.1f} ({min(values):.1f}-{max(values):.1f})"


def main():
    programs = [os.path.join(BUILD, "convergenza"), os.path.join(BUILD, "calls_alone")]
    with tempfile.TemporaryDirectory() as work:
        # The plot command stubbed by true(1), the cheapest program there is to start.
        os.mkdir(os.path.join(work, "bin"))
        os.symlink(shutil.which("true"), os.path.join(work, "bin", "gnuplot"))
        print(f"{ROUNDS} rounds, wall time in ms: median (range)")
        print(f"{'':10} {'convergenza':>24} {'calls alone':>24} {'ratio':>24}")
        for label, threads in (("1 core", 1), (f"{len(os.sched_getaffinity(0))} cores", None)):
            times = ([], [])
            for warm in (True, False):
                for r in range(1 if warm else ROUNDS):
                    for i in (0, 1) if r % 2 == 0 else (1, 0):
                        t = wall(programs[i], work, threads)
                        if not warm:
                            times[i].append(t)
            ratios = [a / b for a, b in zip(*times)]
            print(f"{label:10} {spread(times[0]):>24} {spread(times[1]):>24} "
                  f"{statistics.median(ratios):10.3f} ({min(ratios):.3f}-{max(ratios):.3f})")


if __name__ == "__main__":
    main()
