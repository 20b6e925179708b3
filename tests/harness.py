"""What the Python tests share: the programs under test, how to start them, and single
precision."""

import math
import os
import shlex
import shutil
import struct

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
