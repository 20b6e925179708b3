"""End-to-end tests of the save: the new table replaces the old whole, keeping what users
rely on (mode, owner, links, ACLs, extended attributes, file flags), or is written in
place where the folder takes no new file; and in a shared lab, against full disks,
another user's lock, a FIFO that nobody reads, kills, closed streams and a CPU quota,
every failure leaves the old table whole and nothing beside it. Each test is a table of
cases of one shape; many need root, to mount a file system, to run the program as
another user (65534) or to make a cgroup, and are skipped without it.
"""

import fcntl
import os
import select
import shutil
import signal
import stat
import subprocess
import unittest

from harness import (COMMAND, CONVERGENZA, COUNT_THREADS, EMULATOR, ENDING_SIGNALS,
                     FAIL_FCHMOD, FAILURES, HOLD_FSYNC, IN_CI, OLD_TABLE, PROMPT, SAVED,
                     SLOW_WRITE, WAITING_FOR_THE_LOCK, Session, add_tests, as_another_user,
                     end_process, limit_file_size, read_line, signal_name, signals_at_default)

# The programs, each with its answers for a whole run, its file's name and the lines of
# that file.
PROGRAMS = {"deriv": (COMMAND, b"1000\n\n\n", "deriv_data", 1001),
            "convergenza": (CONVERGENZA, b"\n", "convergenza_data", 1060)}
WAITING_FOR_A_READER = "deriv: deriv_data: waiting for a program to read the FIFO\n"
# The file flags of FS_IOC_GETFLAGS and FS_IOC_SETFLAGS (linux/fs.h): not dumped, no
# access times.
GET_FLAGS, SET_FLAGS = 0x80086601, 0x40086602
NODUMP, NOATIME = 0x40, 0x80


def lines_of(path):
    """The number of lines in the file path."""
    with open(path) as f:
        return len(f.read().splitlines())


def content(path):
    with open(path) as f:
        return f.read()


def fill(folder):
    """Takes what is left of the file system of folder, with a file named filler."""
    block = b"f" * 4096
    with open(os.path.join(folder, "filler"), "wb", buffering=0) as f:
        while True:
            try:
                f.write(block)
            except OSError:
                break
        # The last part of a block, where the file system counts smaller ones.
        for size in (1024, 512):
            try:
                while f.write(block[:size]):
                    pass
            except OSError:
                pass


def flags_of(path):
    """The file flags of path, of those a replacement keeps."""
    fd = os.open(path, os.O_RDONLY)
    try:
        return int.from_bytes(fcntl.ioctl(fd, GET_FLAGS, bytes(8))[:4], "little") & (NODUMP | NOATIME)
    finally:
        os.close(fd)


def set_flags(path, flags):
    """Adds flags to those of path."""
    fd = os.open(path, os.O_RDONLY)
    try:
        now = int.from_bytes(fcntl.ioctl(fd, GET_FLAGS, bytes(8))[:4], "little")
        fcntl.ioctl(fd, SET_FLAGS, (now | flags).to_bytes(8, "little"))
    finally:
        os.close(fd)


class Saves(Session):
    """A session whose program may run as another user, in folders of its own."""

    def tearDown(self):
        # What the test mounted goes before the session's folder does.
        self.doCleanups()
        super().tearDown()

    def other_user(self):
        """The options that run a process as user 65534, and each program's command for
        that user; skips where that cannot be."""
        if os.geteuid() != 0:
            self.skipTest("only root may run a process as another user")
        os.chmod(self.dir, 0o755)
        options, command, why = as_another_user(self.dir)
        if options is None:
            self.fail(why) if IN_CI else self.skipTest(why)
        os.chmod(self.bin, 0o777)  # the stub gnuplot logs there
        folder = os.path.dirname(command[-1])
        beside = os.path.join(folder, "convergenza")
        if not os.path.exists(beside):
            shutil.copy(CONVERGENZA[-1], beside)
            os.chmod(beside, 0o755)
        return options, {"deriv": command, "convergenza": command[:-1] + [beside]}

    def folder(self, name, mode=0o755):
        """A new folder of root's in the session's, with mode."""
        path = os.path.join(self.dir, name)
        os.mkdir(path)
        os.chmod(path, mode)
        return path

    def mounted(self, kind, folder):
        """Mounts a small file system of kind ("tmpfs", or "ext2" from an image) on folder
        until the test ends; False where it cannot be mounted here."""
        if kind == "tmpfs":
            command = ["mount", "-t", "tmpfs", "-o", "size=1m", "deriv_test", folder]
        else:
            image = folder + ".img"
            with open(image, "wb") as f:
                f.truncate(2 << 20)
            made = subprocess.run(["mkfs.ext2", "-q", "-F", image], capture_output=True)
            if made.returncode != 0:
                return False
            command = ["mount", "-o", "loop", image, folder]
        if subprocess.run(command, capture_output=True).returncode != 0:
            return False
        self.addCleanup(subprocess.run, ["umount", folder], check=True)
        return True

    def run_in(self, command, folder, text, env=None, **options):
        """Runs command in folder on text, in env (the session's by default); returns the
        status, the output, the errors."""
        proc = subprocess.run(command, cwd=folder, env=env or self.env, input=text,
                              capture_output=True, timeout=120, **options)
        return proc.returncode, proc.stdout.decode(), proc.stderr.decode()


class Replacement(Saves):
    """Saves that go through: what the new table keeps of the old file and its folder,
    replaced whole or written in place."""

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

    def test_a_link_to_the_programs_own_output(self):
        """ln -s /dev/stdout deriv_data; deriv | cat: the link is the user's own and so is
        the stream, a pipe that /proc names "pipe:[N]": the table goes into the pipe,
        between the report and the confirmation, and the link stays."""
        os.symlink("/dev/stdout", self.data)
        status, out, err = self.run_with("2\n\n\n")
        self.assertEqual((0, ""), (status, err))
        lines = out.splitlines()
        self.assertEqual((["0", "1", "2"], SAVED),
                         ([line.split()[0] for line in lines[2:5]], lines[5] + "\n"), out)
        self.assertEqual("/dev/stdout", os.readlink(self.data))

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

    def test_permissions_as_a_user(self):
        """What the owner of a file or a folder set holds, for a user who is not root:
        a read-only table is left alone; a table in a folder that takes no new file is
        written in place. (Another user's file in a sticky folder: planted_test.)"""
        os.chmod(self.dir, 0o755)
        options, command, why = as_another_user(self.dir)
        if options is None:
            if IN_CI:
                self.fail(why)
            self.skipTest(why)
        os.chmod(self.bin, 0o777)  # the stub gnuplot logs there
        cases = [("read-only file", 0o777, 0o444,
                  "deriv: deriv_data: cannot open for writing: Permission denied\n"),
                 ("folder that takes no new file", 0o555, 0o666, "")]
        for case, folder_mode, file_mode, diagnostic in cases:
            with self.subTest(case):
                work = os.path.join(self.dir, case.replace(" ", "_"))
                os.mkdir(work)
                data = os.path.join(work, "deriv_data")
                with open(data, "w") as f:
                    f.write("old\n")
                os.chmod(data, file_mode)
                if os.geteuid() == 0:
                    os.chown(data, 65534, 65534)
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
        options, commands = self.other_user()
        command = commands["deriv"]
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


class SavesThatFail(Saves):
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


class FullDisks(Saves):
    def test_an_in_place_save_without_room_leaves_the_old_table(self):
        """A save written in place (the folder takes no new file from the user) where the
        new table does not fit: on a full tmpfs, which reserves room; on a full ext2,
        which reserves none, so that the room is taken by writing; under a file size
        limit. The save is refused before a byte is written and the old table stays
        whole; with room, the same save goes through."""
        options, commands = self.other_user()
        for kind in ("tmpfs", "ext2", "file size limit"):
            for name, (_, text, file, lines) in PROGRAMS.items():
                with self.subTest(kind=kind, program=name):
                    work = self.folder(f"{kind}_{name}".replace(" ", "_"))
                    limit = {}
                    if kind == "file size limit":
                        limit = {"preexec_fn": limit_file_size}
                    elif not self.mounted(kind, work):
                        self.skipTest(f"no {kind} can be mounted here")
                    os.chmod(work, 0o755)
                    data = os.path.join(work, file)
                    with open(data, "w") as f:
                        f.write(OLD_TABLE)
                    os.chown(data, 65534, 65534)
                    if kind != "file size limit":
                        fill(work)
                    names = sorted(os.listdir(work))
                    env = dict(self.env, DATA=data)
                    proc = subprocess.run(commands[name], cwd=work, env=env, input=text,
                                          capture_output=True, timeout=120, **options, **limit)
                    cause = "File too large" if limit else "No space left on device"
                    self.assertEqual((1, f"{name}: {file}: cannot write: {cause}\n"),
                                     (proc.returncode, proc.stderr.decode()))
                    self.assertEqual(OLD_TABLE, content(data))
                    self.assertEqual(names, sorted(os.listdir(work)))
                    if not limit:
                        os.remove(os.path.join(work, "filler"))
                    proc = subprocess.run(commands[name], cwd=work, env=env, input=text,
                                          capture_output=True, timeout=120, **options)
                    self.assertEqual((0, b""), (proc.returncode, proc.stderr))
                    self.assertEqual(lines, lines_of(data))


class Waits(Saves):
    """What a save waits for, said once on the error stream; Ctrl-C ends the wait, and
    the old table stays."""

    def append_only(self, name):
        """A new folder that keeps every name (chattr +a), where a save is written in
        place, until the test ends; skips where there is none."""
        work = self.folder(name)
        proc = subprocess.run(["chattr", "+a", work], capture_output=True)
        if proc.returncode != 0:
            self.skipTest(f"no append-only folders here: {proc.stderr.decode().strip()}")
        self.addCleanup(subprocess.run, ["chattr", "-a", work], check=True)
        return work

    def test_a_lock_that_another_user_holds(self):
        """Another user who may read the table takes its lock (flock -x) as an in-place
        save begins: the save says that it waits, and writes nothing until the lock is
        let go; a Ctrl-C meanwhile ends it, the old table whole."""
        options, _ = self.other_user()
        work = self.append_only("kept")
        data = os.path.join(work, "deriv_data")
        for ending in ("interrupted", "let go"):
            with self.subTest(ending):
                with open(data, "w") as f:
                    f.write(OLD_TABLE)
                os.chmod(data, 0o644)
                holder = subprocess.Popen(["flock", "-x", data, "sh", "-c", "echo held; cat"],
                                          stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                          **options)
                self.addCleanup(end_process, holder)
                self.assertEqual(b"held\n", read_line(holder.stdout.fileno()))
                proc = self.spawn(COMMAND, cwd=work, stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  preexec_fn=signals_at_default)
                proc.stdin.write(b"1000\n\n\n")
                proc.stdin.close()
                self.assertEqual(WAITING_FOR_THE_LOCK + "\n",
                                 read_line(proc.stderr.fileno()).decode())
                self.assertEqual(OLD_TABLE, content(data))
                if ending == "interrupted":
                    proc.send_signal(signal.SIGINT)
                    self.assertEqual(-signal.SIGINT, proc.wait(timeout=30))
                    self.assertEqual(OLD_TABLE, content(data))
                else:
                    holder.stdin.close()
                    self.assertEqual(0, proc.wait(timeout=60))
                    self.assertEqual(1001, lines_of(data))
                self.assertEqual(b"", proc.stderr.read())
                self.assertEqual(["deriv_data"], os.listdir(work))
                end_process(holder)

    def test_a_fifo_that_nobody_reads(self):
        """A FIFO named deriv_data that no program reads yet: the save says that it waits
        for one; a Ctrl-C ends the wait, and a reader that comes gets the whole table."""
        for ending in ("interrupted", "read"):
            with self.subTest(ending):
                if os.path.lexists(self.data):
                    os.remove(self.data)
                os.mkfifo(self.data)
                proc = self.spawn(COMMAND, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, preexec_fn=signals_at_default)
                proc.stdin.write(b"1000\n\n\n")
                proc.stdin.close()
                self.assertEqual(WAITING_FOR_A_READER, read_line(proc.stderr.fileno()).decode())
                if ending == "interrupted":
                    proc.send_signal(signal.SIGINT)
                    self.assertEqual(-signal.SIGINT, proc.wait(timeout=30))
                else:
                    with open(self.data) as f:
                        self.assertEqual(1001, len(f.read().splitlines()))
                    self.assertEqual(0, proc.wait(timeout=60))
                    self.assertIn(SAVED, proc.stdout.read().decode())
                self.assertEqual(b"", proc.stderr.read())
                self.assertTrue(stat.S_ISFIFO(os.lstat(self.data).st_mode))

    def test_a_fifo_whose_reader_goes_away(self):
        os.mkfifo(self.data)
        self.start()
        self.expect(PROMPT)
        self.send("1000\n")
        # The report line reaches the pipe by itself, while deriv still waits for a
        # reader of the FIFO, and says so: each console record is flushed as it is
        # written.
        self.assertTrue(self.expect(None).startswith(" Errore Massimo: "))
        self.assertEqual(WAITING_FOR_A_READER, read_line(self.proc.stderr.fileno()).decode())
        fifo = os.open(self.data, os.O_RDONLY | os.O_NONBLOCK)
        self.assertTrue(select.select([fifo], [], [], 10)[0], "nothing written to the FIFO")
        self.assertTrue(os.read(fifo, 100))
        os.close(fifo)
        status, out, err = self.finish()
        self.assertEqual((1, "", "deriv: deriv_data: cannot write: Broken pipe\n"),
                         (status, out, err))


class WhatTheNewFileKeeps(Saves):
    @unittest.skipIf(shutil.which("setfacl") is None, "setfacl is not installed")
    def test_a_new_file_gets_the_folders_default_acl(self):
        """A new table in a folder with a default ACL gets the mode that the ACL gives
        any new file (touch's), not the umask's; no other user is needed."""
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

    @unittest.skipIf(shutil.which("setfacl") is None, "setfacl is not installed (the acl package)")
    def test_a_folders_default_acl_gives_no_one_access(self):
        """A folder's default ACL names another user (user:65534:rwx): a table with no
        ACL, which that user could not read, stays unreadable to them once replaced, its
        mode as it was; a new table gets the folder's ACL, as any new file does."""
        options, _ = self.other_user()
        shared = self.folder("shared")
        proc = subprocess.run(["setfacl", "-d", "-m", "u:65534:rwx,m::rwx", shared],
                              capture_output=True)
        if proc.returncode != 0:
            self.skipTest(f"no ACLs here: {proc.stderr.decode().strip()}")
        data = os.path.join(shared, "deriv_data")

        def readable_to_them():
            return subprocess.run(["cat", data], capture_output=True, **options).returncode == 0
        for mode in (0o640, 0o660, 0o600, None):
            with self.subTest(mode=mode):
                if os.path.exists(data):
                    os.remove(data)
                if mode is not None:
                    with open(data, "w") as f:
                        f.write(OLD_TABLE)
                    # Made here, it got the folder's ACL too; the table had none.
                    subprocess.run(["setfacl", "-b", data], check=True)
                    os.chmod(data, mode)
                    self.assertFalse(readable_to_them())
                self.assertEqual(0, self.run_in(COMMAND, shared, b"10\n\n\n")[0])
                self.assertEqual(11, lines_of(data))
                acl = subprocess.run(["getfacl", "-c", data], capture_output=True,
                                     check=True).stdout.decode()
                self.assertEqual(mode is None, "user:nobody:rwx" in acl, acl)
                self.assertEqual(mode is None, readable_to_them())
                if mode is not None:
                    self.assertEqual(mode, stat.S_IMODE(os.stat(data).st_mode))

    def test_extended_attributes_and_file_flags(self):
        """A replaced table keeps its user.* extended attributes and its file flags (no
        dump, no access times), and gets none that its folder would give a new file.
        Each case: the folder's flags, the old table's attributes and flags."""
        for folder_flags, attributes, flags in ((0, {"user.origin": b"lab"}, 0),
                                                (0, {"user.a": b"1", "user.b": b"\0x"}, 0),
                                                (0, {}, NODUMP | NOATIME),
                                                (NODUMP, {}, NOATIME),
                                                (NODUMP | NOATIME, {"user.a": b"1"}, 0)):
            with self.subTest(folder=folder_flags, attributes=attributes, flags=flags):
                work = self.folder(f"flags_{folder_flags}_{flags}_{len(attributes)}")
                data = os.path.join(work, "deriv_data")
                with open(data, "w") as f:
                    f.write(OLD_TABLE)
                try:
                    for name, value in attributes.items():
                        os.setxattr(data, name, value)
                    set_flags(data, flags)
                    set_flags(work, folder_flags)
                except OSError as e:
                    self.skipTest(f"no extended attributes or file flags here: {e}")
                self.assertEqual((0, ""), self.run_in(COMMAND, work, b"10\n\n\n")[::2])
                self.assertEqual(11, lines_of(data))
                self.assertEqual(attributes, {name: os.getxattr(data, name)
                                              for name in os.listxattr(data)
                                              if name.startswith("user.")})
                self.assertEqual(flags, flags_of(data))


class Kills(Saves):
    @unittest.skipIf(HOLD_FSYNC is None, "no library to hold the program in fsync")
    def test_kills_leave_no_temporary_file(self):
        """Killed (SIGKILL, which no handler sees) as its new table is written, five
        times: the old table stays, and nothing is left beside it where the file system
        makes unnamed files."""
        hold = self.hold_in_fsync()
        for name, (command, text, file, _) in PROGRAMS.items():
            with self.subTest(program=name):
                path = os.path.join(self.dir, file)
                with open(path, "w") as f:
                    f.write(OLD_TABLE)
                for _ in range(5):
                    reader = os.open(hold, os.O_RDONLY | os.O_NONBLOCK)
                    proc = self.spawn(command, stdin=subprocess.PIPE,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    try:
                        proc.stdin.write(text)
                        proc.stdin.close()
                        self.assertTrue(select.select([reader], [], [], 60)[0],
                                        "the program never reached fsync")
                        proc.kill()
                        self.assertEqual(-signal.SIGKILL, proc.wait(timeout=30))
                    finally:
                        os.close(reader)
                        end_process(proc)
                self.assertEqual(OLD_TABLE, content(path))
                self.assertEqual([], self.temporaries())

    @unittest.skipIf(SLOW_WRITE is None, "no library to write slowly")
    def test_a_signal_during_an_in_place_write_waits_for_its_end(self):
        """A termination request while a save written in place is half-way (written
        slowly, so that it is seen half-way): the program ends by it once the last byte
        is in, and the file holds the new table whole, never a part of it."""
        self.preload(SLOW_WRITE)
        for name, (command, text, file, lines) in PROGRAMS.items():
            with self.subTest(program=name):
                work = self.folder(f"kept_{name}")
                proc = subprocess.run(["chattr", "+a", work], capture_output=True)
                if proc.returncode != 0:
                    self.skipTest(f"no append-only folders here: {proc.stderr.decode()}")
                self.addCleanup(subprocess.run, ["chattr", "-a", work], check=True)
                data = os.path.join(work, file)
                with open(data, "w") as f:
                    f.write(OLD_TABLE)
                proc = self.spawn(command, cwd=work, stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  preexec_fn=signals_at_default)
                proc.stdin.write(text)
                proc.stdin.close()
                # Half-way: the new table's first part is in, past the old one's end.
                while os.path.getsize(data) <= len(OLD_TABLE):
                    self.assertIsNone(proc.poll(), "ended before its save")
                proc.send_signal(signal.SIGTERM)
                self.assertEqual(-signal.SIGTERM, proc.wait(timeout=60))
                self.assertEqual(lines, lines_of(data))
                self.assertEqual([file], os.listdir(work))

    @unittest.skipIf(shutil.which("strace") is None or EMULATOR,
                     "no strace here, or a program under an emulator")
    def test_the_folder_goes_to_the_disk_after_the_rename(self):
        """The new table is on the disk before its name, and the name after the rename:
        the file's fsync, then the rename, then the folder's fsync."""
        for name, (command, text, file, _) in PROGRAMS.items():
            with self.subTest(program=name):
                log = os.path.join(self.dir, "calls")
                # A sanitizer's leak check cannot run under strace.
                options = self.env.get("ASAN_OPTIONS")
                env = dict(self.env, ASAN_OPTIONS=(options + ":" if options else "")
                           + "detect_leaks=0")
                status, _, err = self.run_in(
                    ["strace", "-f", "-qq", "-y", "-o", log, "-e",
                     "trace=fsync,fdatasync,rename,renameat,renameat2", *command],
                    self.dir, text, env=env)
                self.assertEqual(0, status, err)
                with open(log) as f:
                    calls = [line.split(None, 1)[1] for line in f if " = 0" in line]
                folder = os.path.realpath(self.dir)
                kinds = []
                for call in calls:
                    if call.startswith("rename"):
                        kinds.append("rename")
                    elif f"<{folder}>" in call:
                        kinds.append("folder")
                    else:
                        kinds.append("file")
                self.assertEqual(["file", "rename", "folder"], kinds, calls)


def closing(*fds):
    """What, in the child, closes the descriptors fds and sets the ending signals at
    their defaults."""
    def close():
        signals_at_default()
        for fd in fds:
            os.close(fd)
    return close


class ClosedStreams(Saves):
    def test_a_closed_standard_stream_fails_at_its_first_use(self):
        """Started with a standard stream closed, the programs fill it with the null device
        the wrong way round (input for writing, output for reading): no file the programs
        open takes a stream's number, and the first use of the stream fails, so that the
        run ends with status 1 instead of throwing its report away. Each case: the
        program, the descriptors closed, the error stream's text (None where it is closed
        too) and whether the result file is made (convergenza's console comes after its
        file)."""
        bad = "Bad file descriptor"
        for name, fds, err, made in (
                ("deriv", (0,), f"deriv: console input: {bad}\n", False),
                ("deriv", (1,), f"deriv: console output: cannot write: {bad}\n", False),
                ("deriv", (1, 2), None, False),
                ("convergenza", (1,), f"convergenza: console output: cannot write: {bad}\n",
                 True)):
            command, text, file, lines = PROGRAMS[name]
            with self.subTest(program=name, closed=fds):
                path = os.path.join(self.dir, file)
                if os.path.exists(path):
                    os.remove(path)
                streams = {"stdin": subprocess.PIPE, "stdout": subprocess.PIPE,
                           "stderr": subprocess.PIPE}
                for fd in fds:
                    streams[("stdin", "stdout", "stderr")[fd]] = None
                proc = self.spawn(command, preexec_fn=closing(*fds), **streams)
                out, got = proc.communicate(None if 0 in fds else text, timeout=120)
                self.assertEqual(1, proc.returncode)
                if err is not None:
                    self.assertEqual(err, got.decode())
                if 0 in fds:
                    self.assertEqual(PROMPT, out.decode())
                self.assertEqual(lines if made else None,
                                 lines_of(path) if os.path.exists(path) else None)

    def test_a_closed_error_stream_is_the_null_device(self):
        """A run that writes nothing to its closed error stream goes through: the null
        device holds descriptor 2, so the new table is not written into it."""
        for name in PROGRAMS:
            command, text, file, lines = PROGRAMS[name]
            with self.subTest(program=name):
                self.held_with_error_stream_closed(command, text)
                self.assertEqual(lines, lines_of(os.path.join(self.dir, file)))

    def held_with_error_stream_closed(self, command, text):
        """Runs command on text with its error stream closed, held in the fsync of its new
        table, and checks that its descriptor 2 is the null device there."""
        if HOLD_FSYNC is None or EMULATOR:
            self.skipTest("no library to hold the program, or a program under an emulator")
        self.preload(HOLD_FSYNC)
        hold = os.path.join(self.bin, "hold")
        release = os.path.join(self.bin, "release")
        for fifo in (hold, release):
            if not os.path.exists(fifo):
                os.mkfifo(fifo)
        env = dict(self.env, DERIV_HOLD=hold, DERIV_RELEASE=release)
        reader = os.open(hold, os.O_RDONLY | os.O_NONBLOCK)
        writer = os.open(release, os.O_RDWR)
        try:
            proc = subprocess.Popen(command, cwd=self.dir, env=env, stdin=subprocess.PIPE,
                                    stdout=subprocess.DEVNULL, preexec_fn=closing(2))
            self.addCleanup(end_process, proc)
            proc.stdin.write(text)
            proc.stdin.close()
            self.assertTrue(select.select([reader], [], [], 60)[0], "never reached fsync")
            self.assertEqual("/dev/null", os.readlink(f"/proc/{proc.pid}/fd/2"))
            os.write(writer, b"x")
            self.assertEqual(0, proc.wait(timeout=60))
        finally:
            os.close(reader)
            os.close(writer)


def cpu_cgroup(test):
    """A new cgroup whose CPU time can be limited, removed when the test ends: its
    folder, and what limits it to a number of CPUs' worth of time. Version 2 where its
    cpu controller is free, else version 1's cpu hierarchy; skips where neither is."""
    if os.geteuid() != 0:
        test.skipTest("only root may make a cgroup")
    points = {}
    with open("/proc/self/mountinfo") as f:
        for line in f:
            fields = line.split()
            after = fields[fields.index("-") + 1:]
            if after[0] == "cgroup2" or (after[0] == "cgroup" and "cpu" in after[2].split(",")):
                points.setdefault(after[0], fields[4])
    name = f"deriv_test_{os.getpid()}"
    v2 = points.get("cgroup2")
    if v2 is not None:
        try:
            with open(os.path.join(v2, "cgroup.controllers")) as f:
                free = "cpu" in f.read().split()
            if free:
                with open(os.path.join(v2, "cgroup.subtree_control"), "w") as f:
                    f.write("+cpu")
                folder = os.path.join(v2, name)
                os.mkdir(folder)
                test.addCleanup(os.rmdir, folder)

                def limit2(cpus):
                    with open(os.path.join(folder, "cpu.max"), "w") as f:
                        f.write(f"{cpus * 100000} 100000")
                return folder, limit2
        except OSError:
            pass
    v1 = points.get("cgroup")
    if v1 is None:
        test.skipTest("no cgroup with a cpu controller here")
    folder = os.path.join(v1, name)
    try:
        os.mkdir(folder)
    except OSError as e:
        test.skipTest(f"no cgroup can be made here: {e}")
    test.addCleanup(os.rmdir, folder)

    def limit1(cpus):
        with open(os.path.join(folder, "cpu.cfs_period_us"), "w") as f:
            f.write("100000")
        with open(os.path.join(folder, "cpu.cfs_quota_us"), "w") as f:
            f.write(str(cpus * 100000))
    return folder, limit1


class Quota(Saves):
    @unittest.skipIf(COUNT_THREADS is None, "no library to count the threads started")
    @unittest.skipIf(EMULATOR, "one thread under an emulator")
    def test_a_cpu_quota_bounds_the_sweeps_threads(self):
        """In a cgroup allowed a number of CPUs' worth of time, the sweep starts no more
        threads than that, the calling one among them, nor more than its CPUs. Each case:
        the quota, the CPUs given (taskset; None: all), and the workers started."""
        cpus = sorted(os.sched_getaffinity(0))
        folder, limit = cpu_cgroup(self)
        self.preload(COUNT_THREADS)
        log = os.path.join(self.dir, "threads")
        self.env["COUNT_THREADS_LOG"] = log
        self.env.pop("CONVERGENZA_THREADS", None)

        def join():
            with open(os.path.join(folder, "cgroup.procs"), "w") as f:
                f.write(str(os.getpid()))
        for quota, given, workers in ((1, None, 0), (2, None, 1), (2, 3, 1), (5, 3, 2)):
            if max(quota, given or 0) > len(cpus):
                continue
            with self.subTest(quota=quota, cpus=given):
                limit(quota)
                if os.path.exists(log):
                    os.remove(log)
                prefix = [] if given is None else ["taskset", "-c",
                                                   ",".join(map(str, cpus[:given]))]
                status, _, err = self.run_in(prefix + CONVERGENZA, self.dir, b"\n",
                                             preexec_fn=join)
                self.assertEqual((0, ""), (status, err))
                self.assertEqual(1060, lines_of(os.path.join(self.dir, "convergenza_data")))
                started = lines_of(log) if os.path.exists(log) else 0
                self.assertEqual(workers, started)


if __name__ == "__main__":
    unittest.main()
