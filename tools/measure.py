#!/usr/bin/env python3
"""Measures whole runs of deriv at counts 1, 10 and 1000, with the plot commands stubbed.

For each count: instructions of the process itself (valgrind --tool=callgrind, children
not traced), heap allocations (valgrind's heap summary), peak memory (/usr/bin/time -v),
the write system calls (strace, where installed) and the median wall time of several
runs. Usage: tools/measure.py [path/to/deriv] [runs]
"""

import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DERIV = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                        os.path.join(ROOT, "build", "default", "deriv"))
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 50
# Count 1 shows what a run costs apart from its samples.
COUNTS = (1, 10, 1000)


def run(work, count, prefix=()):
    """Runs deriv for count intervals under prefix; returns its error stream."""
    env = dict(os.environ, PATH=os.path.join(work, "bin") + ":/usr/bin:/bin")
    proc = subprocess.run([*prefix, DERIV], cwd=work, env=env, input=f"{count}\n\n\n".encode(),
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    return proc.stderr.decode()


def number(pattern, text):
    return int(re.search(pattern, text).group(1).replace(",", ""))


def measure(work, count):
    figures = {}
    err = run(work, count, ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"])
    figures["instructions"] = number(r"Collected : ([\d,]+)", err)
    err = run(work, count, ["valgrind", "--tool=memcheck"])
    figures["heap allocations"] = number(r"total heap usage: ([\d,]+) allocs", err)
    figures["heap bytes"] = number(r"frees, ([\d,]+) bytes allocated", err)
    err = run(work, count, ["/usr/bin/time", "-v"])
    figures["peak memory (KiB)"] = number(r"Maximum resident set size \(kbytes\): (\d+)", err)
    if shutil.which("strace"):
        log = os.path.join(work, "strace.log")
        run(work, count, ["strace", "-e", "trace=write", "-o", log])
        with open(log) as f:
            writes = [line for line in f if line.startswith("write(")]
        figures["write calls"] = len(writes)
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        run(work, count)
        times.append(time.perf_counter() - start)
    figures[f"wall time, median of {RUNS} (ms)"] = round(statistics.median(times) * 1000, 2)
    return figures


def main():
    with tempfile.TemporaryDirectory() as work:
        os.mkdir(os.path.join(work, "bin"))
        stub = os.path.join(work, "bin", "gnuplot")
        with open(stub, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(stub, 0o755)
        results = {count: measure(work, count) for count in COUNTS}
        print(f"{'':34}" + "".join(f"{f'count {count}':>12}" for count in COUNTS))
    for key in results[COUNTS[0]]:
        print(f"{key:34}" + "".join(f"{results[count][key]:>12}" for count in COUNTS))


if __name__ == "__main__":
    main()
