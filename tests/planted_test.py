"""End-to-end tests of what another user plants where the programs look: links, folders,
FIFOs, files and plot scripts in folders that others may write or that are another
user's. Each case builds its folders, with their owners and modes, runs a program as the
user it names, and checks what the program said and what it changed.

The users are made by the test, as uids that no account has: OTHER plants, VICTIM runs
the programs (root runs them where a case says so). Only root can make them, so the
tests skip elsewhere (and fail in CI, which runs as root).
"""

import contextlib
import os
import pwd
import shutil
import stat
import subprocess
import unittest

from harness import (DERIV, EMULATOR, IN_CI, SANITIZED, SAVED, Session, as_another_user,
                     end_process)

ROOT = 0
OTHER = 65534  # the user the other tests run as another user (nobody)
VICTIM = 65533
# The group of a course folder, which both users are in.
COURSE = 65534
# A stand-in for gnuplot: it logs its arguments, and the first line of the script that
# gnuplot would load (the name as given, else the first folder of GNUPLOT_LIB that holds
# it). Where SWAP names a script, it first puts another in its place, as another user
# could between the program's look at the script and gnuplot's.
STUB = """#!/bin/sh
if [ -n "$SWAP" ] && [ -f "$SWAP" ]; then
  mv "$SWAP" "$SWAP.old" && echo '# swapped in' > "$SWAP"
fi
found=
if [ -r "$2" ]; then
  found=$2
else
  IFS=:
  for folder in $GNUPLOT_LIB; do
    if [ -r "$folder/$2" ]; then found=$folder/$2; break; fi
  done
  unset IFS
fi
first=missing
if [ -n "$found" ]; then first=$(head -n 1 "$found"); fi
printf '%s|%s\\n' "$*" "$first" >> "$GNUPLOT_LOG"
"""
PLANTED = "# planted\nsystem 'touch pwned'\n"
TABLE = "2\n\n\n"


def refusal(what, folder, done):
    """The line of a save that the rule refuses."""
    return (f"deriv: deriv_data: cannot open for writing: another user's {what} in {folder} "
            f"is not {done}\n")


STICKY = "a sticky folder open to all"
SHARED = "a folder others may write"
THEIRS = "another user's folder"

# The layouts: each step makes one thing in the case's folder, as
#   ("dir", path, mode, owner, group), ("file", path, mode, owner, text),
#   ("link", path, target, owner), ("fifo", path, mode, owner), ("append-only", path);
# a target that begins with "/" is a path in the case's folder. The user's precious
# file, which a planted link names, is in every layout.
HOME = [("dir", "home", 0o755, VICTIM, VICTIM),
        ("dir", "home/derivate", 0o755, VICTIM, VICTIM),
        ("file", "home/precious.txt", 0o644, VICTIM, "precious\n")]
TMP = [("dir", "tmp", 0o1777, ROOT, ROOT)]

# The saves that another user's plant would have turned, each: the case, its layout,
# the working folder, who runs deriv (with the course's group), whether a reader of
# theirs waits at tmp/deriv_data, the line said, and whether precious.txt and the
# planted file stay as they were. Every refused save prints no confirmation, leaves
# no temporary file and makes no file anywhere in the case's folder.
SAVES = [
    # Another user's link in /tmp, to a file of yours or to a name that does not exist
    # yet, with root running the program.
    ("another user's link to a file in a sticky folder", HOME + TMP + [
        ("link", "tmp/deriv_data", "/home/precious.txt", OTHER)],
     "tmp", ROOT, False, refusal("link", STICKY, "followed")),
    ("another user's link to nothing yet in a sticky folder", HOME + TMP + [
        ("link", "tmp/deriv_data", "/home/new.txt", OTHER)],
     "tmp", ROOT, False, refusal("link", STICKY, "followed")),
    # A folder link: your link to a name in /tmp, where another user's link leads to a
    # folder of theirs whose deriv_data names your file.
    ("a folder link in a sticky folder", HOME + TMP + [
        ("dir", "tmp/theirs", 0o755, OTHER, OTHER),
        ("link", "tmp/shared", "theirs", OTHER),
        ("link", "tmp/theirs/deriv_data", "/home/precious.txt", OTHER),
        ("link", "home/derivate/deriv_data", "/tmp/shared/deriv_data", VICTIM)],
     "home/derivate", VICTIM, False, refusal("link", STICKY, "followed")),
    ("another user's folder in a sticky folder", HOME + TMP + [
        ("dir", "tmp/shared", 0o755, OTHER, OTHER),
        ("link", "tmp/shared/deriv_data", "/home/precious.txt", OTHER),
        ("link", "home/derivate/deriv_data", "/tmp/shared/deriv_data", VICTIM)],
     "home/derivate", VICTIM, False, refusal("folder", STICKY, "entered")),
    # A course folder that its group may write, sticky or not.
    ("a member's link in a course folder 2775", HOME + [
        ("dir", "course", 0o2775, ROOT, COURSE),
        ("link", "course/deriv_data", "/home/precious.txt", OTHER)],
     "course", VICTIM, False, refusal("link", SHARED, "followed")),
    ("a member's link in a course folder 3770", HOME + [
        ("dir", "course", 0o3770, ROOT, COURSE),
        ("link", "course/deriv_data", "/home/precious.txt", OTHER)],
     "course", VICTIM, False, refusal("link", SHARED, "followed")),
    # Root in a student's own folder, where the student's link names a root-only file.
    ("root in a student's folder", [
        ("dir", "student", 0o755, OTHER, OTHER),
        ("file", "home/precious.txt", 0o600, ROOT, "precious\n"),
        ("link", "student/deriv_data", "/home/precious.txt", OTHER)],
     "student", ROOT, False, refusal("link", THEIRS, "followed")),
    # A sticky folder of the planter's own: its owner may take any name away, and is
    # trusted no more than in their 755 folder, by root or by a fellow student.
    ("root in a student's sticky folder", [
        ("dir", "student", 0o1755, OTHER, OTHER),
        ("file", "home/precious.txt", 0o600, ROOT, "precious\n"),
        ("link", "student/deriv_data", "/home/precious.txt", OTHER)],
     "student", ROOT, False, refusal("link", THEIRS, "followed")),
    ("the owner's link in their sticky folder open to all", HOME + [
        ("dir", "tmp", 0o1777, OTHER, OTHER),
        ("link", "tmp/deriv_data", "/home/precious.txt", OTHER)],
     "tmp", VICTIM, False, refusal("link", STICKY, "followed")),
    # Another user's FIFO, with no reader and with theirs.
    ("a FIFO with no reader", HOME + TMP + [("fifo", "tmp/deriv_data", 0o666, OTHER)],
     "tmp", VICTIM, False, refusal("FIFO", STICKY, "written into")),
    ("a FIFO with their reader", HOME + TMP + [("fifo", "tmp/deriv_data", 0o666, OTHER)],
     "tmp", VICTIM, True, refusal("FIFO", STICKY, "written into")),
    ("a FIFO in a course folder", HOME + [
        ("dir", "course", 0o2775, ROOT, COURSE),
        ("fifo", "course/deriv_data", 0o666, OTHER)],
     "course", VICTIM, False, refusal("FIFO", SHARED, "written into")),
    # Another user's file that everyone may write: the sticky folder refuses to replace
    # it, and the append-only one, where it would be written in place, refuses as well.
    ("another user's file in a sticky folder", HOME + TMP + [
        ("file", "tmp/deriv_data", 0o666, OTHER, "theirs\n")],
     "tmp", VICTIM, False,
     "deriv: deriv_data: cannot replace the file: Operation not permitted\n"),
    ("another user's file in an append-only sticky folder", HOME + TMP + [
        ("file", "tmp/deriv_data", 0o666, OTHER, "theirs\n"), ("append-only", "tmp")],
     "tmp", VICTIM, False, refusal("file", STICKY, "written into")),
]

# What the user's own links still do, each: the case, its layout, the working folder,
# who runs deriv, and the file that the new table replaces, the link staying a link.
KEPT = [
    ("root's own link in a sticky folder", HOME + TMP + [
        ("link", "tmp/deriv_data", "/home/precious.txt", ROOT)],
     "tmp", ROOT, "home/precious.txt"),
    ("your own link in a sticky folder", HOME + TMP + [
        ("link", "tmp/deriv_data", "/home/precious.txt", VICTIM)],
     "tmp", VICTIM, "home/precious.txt"),
    ("your own relative link in a sticky folder", HOME + TMP + [
        ("link", "tmp/deriv_data", "../home/precious.txt", VICTIM)],
     "tmp", VICTIM, "home/precious.txt"),
    ("your own link in a course folder", HOME + [
        ("dir", "course", 0o2775, ROOT, COURSE),
        ("link", "course/deriv_data", "/home/precious.txt", VICTIM)],
     "course", VICTIM, "home/precious.txt"),
]

# The plot scripts, each: the case, its layout, the working folder, who runs the
# program, the program, whether a script is swapped in under the name once the program
# has looked (SWAP), then for each plot the script's name and the first line gnuplot
# reads ("installed": the installed one's, handed over by its full name; "mine": the
# working folder's own) and the line said about it ("{installed}" stands for the
# installed script's full name).
MINE = "# mine\n"
PLOTS = [
    ("another user's script in a sticky folder", TMP + [
        ("file", "tmp/deriv_plot.plt", 0o644, OTHER, PLANTED)],
     "tmp", VICTIM, "deriv", False,
     [("deriv_plot.plt", "installed",
       f"deriv: deriv_plot.plt: another user's script in {STICKY} is not run; gnuplot runs the "
       "installed one: {installed}\n"),
      ("errore.plt", "installed", "")]),
    ("another user's script in a course folder", [
        ("dir", "course", 0o2775, ROOT, COURSE),
        ("file", "course/errore.plt", 0o644, OTHER, PLANTED)],
     "course", VICTIM, "deriv", False,
     [("deriv_plot.plt", "installed", ""),
      ("errore.plt", "installed",
       f"deriv: errore.plt: another user's script in {SHARED} is not run; gnuplot runs the "
       "installed one: {installed}\n")]),
    ("another user's link to their script", TMP + [
        ("dir", "tmp/theirs", 0o755, OTHER, OTHER),
        ("file", "tmp/theirs/deriv_plot.plt", 0o644, OTHER, PLANTED),
        ("link", "tmp/deriv_plot.plt", "theirs/deriv_plot.plt", OTHER)],
     "tmp", VICTIM, "deriv", False,
     [("deriv_plot.plt", "installed",
       f"deriv: deriv_plot.plt: another user's link in {STICKY} is not followed; gnuplot runs "
       "the installed one: {installed}\n"),
      ("errore.plt", "installed", "")]),
    ("convergenza and another user's script", TMP + [
        ("file", "tmp/convergenza.plt", 0o644, OTHER, PLANTED)],
     "tmp", VICTIM, "convergenza", False,
     [("convergenza.plt", "installed",
       f"convergenza: convergenza.plt: another user's script in {STICKY} is not run; gnuplot "
       "runs the installed one: {installed}\n")]),
    ("root in a student's folder", [
        ("dir", "student", 0o755, OTHER, OTHER),
        ("file", "student/deriv_plot.plt", 0o644, OTHER, PLANTED)],
     "student", ROOT, "deriv", False,
     [("deriv_plot.plt", "installed",
       f"deriv: deriv_plot.plt: another user's script in {THEIRS} is not run; gnuplot runs the "
       "installed one: {installed}\n"),
      ("errore.plt", "installed", "")]),
    # A sticky folder's owner is trusted no more than in their 755 folder.
    ("the sticky folder owner's script", [
        ("dir", "tmp", 0o1777, OTHER, OTHER),
        ("file", "tmp/errore.plt", 0o644, OTHER, PLANTED)],
     "tmp", VICTIM, "deriv", False,
     [("deriv_plot.plt", "installed", ""),
      ("errore.plt", "installed",
       f"deriv: errore.plt: another user's script in {STICKY} is not run; gnuplot runs the "
       "installed one: {installed}\n")]),
    ("root in a student's sticky folder", [
        ("dir", "student", 0o1755, OTHER, OTHER),
        ("file", "student/deriv_plot.plt", 0o644, OTHER, PLANTED)],
     "student", ROOT, "deriv", False,
     [("deriv_plot.plt", "installed",
       f"deriv: deriv_plot.plt: another user's script in {THEIRS} is not run; gnuplot runs the "
       "installed one: {installed}\n"),
      ("errore.plt", "installed", "")]),
    # The user's own is run; in a folder where others may put another in its place, it
    # is handed over open, as it was judged.
    ("your own script in a sticky folder", TMP + [
        ("file", "tmp/deriv_plot.plt", 0o644, VICTIM, MINE)],
     "tmp", VICTIM, "deriv", False,
     [("deriv_plot.plt", "mine", ""), ("errore.plt", "installed", "")]),
    ("your own script in a course folder, swapped", [
        ("dir", "course", 0o2775, ROOT, COURSE),
        ("file", "course/deriv_plot.plt", 0o644, VICTIM, MINE)],
     "course", VICTIM, "deriv", True,
     [("deriv_plot.plt", "mine", ""), ("errore.plt", "installed", "")]),
]


def make(base, layout):
    """Makes the layout's steps in the folder base, as root, giving each its owner."""
    for step in layout:
        kind, path = step[0], os.path.join(base, step[1])
        if kind == "dir":
            os.makedirs(path, exist_ok=True)
            os.chown(path, step[3], step[4])
            os.chmod(path, step[2])
        elif kind == "file":
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(step[4])
            os.chown(path, step[3], step[3])
            os.chmod(path, step[2])
        elif kind == "link":
            target = base + step[2] if step[2].startswith("/") else step[2]
            os.symlink(target, path)
            os.lchown(path, step[3], step[3])
        elif kind == "fifo":
            os.mkfifo(path)
            os.chown(path, step[3], step[3])
            os.chmod(path, step[2])
        elif kind == "append-only":
            proc = subprocess.run(["chattr", "+a", path], capture_output=True)
            if proc.returncode != 0:
                return f"no append-only folders here: {proc.stderr.decode().strip()}"
    return None


def undo(base, layout):
    """Takes back what make did that would keep the folder from being removed."""
    for step in layout:
        if step[0] == "append-only":
            subprocess.run(["chattr", "-a", os.path.join(base, step[1])], capture_output=True)


def text_of(path):
    """What the regular file path holds; None for anything else."""
    if not stat.S_ISREG(os.lstat(path).st_mode):
        return None
    with open(path) as f:
        return f.read()


def names_in(base):
    """Every path under base, links not followed, but the file their reader fills."""
    return {os.path.relpath(os.path.join(folder, name), base)
            for folder, folders, files in os.walk(base) for name in folders + files
            if name != "received"}


def as_user(uid):
    """The options that run a process as uid, in its group and the course's."""
    if uid == ROOT:
        return {}
    return {"user": uid, "group": uid, "extra_groups": [COURSE]}


PROTECTED_HARDLINKS = "/proc/sys/fs/protected_hardlinks"


@contextlib.contextmanager
def hard_links_unprotected(test):
    """The kernel's protection of hard links turned off, as on a machine where it is, and
    put back as it was at the end; skips where it cannot be turned off."""
    try:
        with open(PROTECTED_HARDLINKS) as f:
            before = f.read()
        with open(PROTECTED_HARDLINKS, "w") as f:
            f.write("0")
    except OSError as e:
        test.skipTest(f"the hard links' protection cannot be turned off here: {e}")
    try:
        yield
    finally:
        with open(PROTECTED_HARDLINKS, "w") as f:
            f.write(before)


class Planted(Session):
    """The programs as a user among others who may plant names where they look."""

    def setUp(self):
        super().setUp()
        if os.geteuid() != 0:
            self.skipTest("only root may run a process as another user")
        for uid in (VICTIM,):
            try:
                pwd.getpwuid(uid)
                self.skipTest(f"uid {uid} is an account here, not a throwaway user")
            except KeyError:
                pass
        os.chmod(self.dir, 0o755)
        options, command, why = as_another_user(self.dir)
        if options is None:
            self.fail(why) if IN_CI else self.skipTest(why)
        # Where the build cannot be reached, deriv was copied; its companion and the
        # scripts go beside it, as in the build folder.
        self.programs = {"deriv": command,
                         "convergenza": command[:-1] + [
                             os.path.join(os.path.dirname(command[-1]), "convergenza")]}
        self.installed = os.path.dirname(command[-1])
        if command[-1] != DERIV:
            build = os.path.dirname(os.path.realpath(DERIV))
            for name in ("convergenza", "deriv_plot.plt", "errore.plt", "convergenza.plt"):
                shutil.copy(os.path.join(build, name), self.installed)
        with open(os.path.join(self.bin, "gnuplot"), "w") as f:
            f.write(STUB)
        os.chmod(self.bin, 0o777)  # the stub logs there, as any user
        self.made = []

    def tearDown(self):
        for base, layout in self.made:
            undo(base, layout)
        super().tearDown()

    def folder(self, layout):
        """A new folder for a case, with its layout made; skips where it cannot be."""
        base = os.path.join(self.dir, f"case{len(self.made) + 1}")
        os.mkdir(base)
        self.made.append((base, layout))
        why = make(base, layout)
        if why is not None:
            self.skipTest(why)
        return base

    def run_as(self, uid, program, work, text, env=None, timeout=60):
        """Runs program as uid in the folder work on text; returns the status, the output
        and the errors."""
        proc = subprocess.run(self.programs[program], cwd=work, env=env or self.env,
                              input=text.encode(), capture_output=True, timeout=timeout,
                              **as_user(uid))
        return proc.returncode, proc.stdout.decode(), proc.stderr.decode()

    def test_saves_that_a_planted_name_would_turn(self):
        for case, layout, work, uid, reader, line in SAVES:
            with self.subTest(case):
                base = self.folder(layout)
                precious = os.path.join(base, "home", "precious.txt")
                planted = os.path.join(base, work, "deriv_data")
                before = {path: (os.lstat(path), text_of(path)) for path in (precious, planted)}
                names = names_in(base)
                listener = None
                if reader:
                    # Their reader, waiting for whoever opens the FIFO to write.
                    listener = self.spawn(["sh", "-c", "exec cat deriv_data > received"],
                                          cwd=os.path.join(base, work), **as_user(OTHER))
                status, out, err = self.run_as(uid, "deriv", os.path.join(base, work), TABLE,
                                               timeout=30)
                self.assertEqual((1, line), (status, err))
                self.assertNotIn(SAVED, out)
                for path, (st, text) in before.items():
                    now = os.lstat(path)
                    self.assertEqual((st.st_ino, st.st_mode, st.st_size),
                                     (now.st_ino, now.st_mode, now.st_size), path)
                    self.assertEqual(text, text_of(path), path)
                if listener is not None:
                    end_process(listener)
                    with open(os.path.join(base, work, "received")) as f:
                        self.assertEqual("", f.read())
                self.assertEqual([], self.temporaries(os.path.join(base, work)))
                self.assertEqual(names, names_in(base))

    def test_your_own_links_are_followed(self):
        for case, layout, work, uid, replaced in KEPT:
            with self.subTest(case):
                base = self.folder(layout)
                # The stub's log, made by root's run, would be closed to the next user.
                if os.path.exists(self.log):
                    os.remove(self.log)
                link = os.path.join(base, work, "deriv_data")
                text = os.readlink(link)
                status, out, err = self.run_as(uid, "deriv", os.path.join(base, work), TABLE)
                self.assertEqual((0, ""), (status, err))
                self.assertIn(SAVED, out)
                with open(os.path.join(base, replaced)) as f:
                    self.assertEqual(3, len(f.read().splitlines()))
                self.assertEqual(text, os.readlink(link))
                self.assertEqual([], self.temporaries(os.path.join(base, work)))

    def test_the_plot_scripts_that_run(self):
        for case, layout, work, uid, program, swap, plots in PLOTS:
            with self.subTest(case):
                base = self.folder(layout)
                if os.path.exists(self.log):
                    os.remove(self.log)
                folder = os.path.join(base, work)
                env = dict(self.env)
                if swap:
                    env["SWAP"] = os.path.join(folder, plots[0][0])
                text = "\n" if program == "convergenza" else TABLE
                status, _, err = self.run_as(uid, program, folder, text, env=env)
                lines, said = [], ""
                for script, first, words in plots:
                    installed = os.path.join(self.installed, script)
                    if first == "installed":
                        with open(installed) as f:
                            lines.append(f"-p {installed}|{f.readline().rstrip()}")
                    else:
                        lines.append(f"-p {script}|{MINE.rstrip()}")
                    said += words.replace("{installed}", installed)
                self.assertEqual((0, said), (status, err))
                got = self.plots()
                # A script handed over open is named by its descriptor.
                got = [("-p " + plots[i][0] + "|" + entry.split("|", 1)[1])
                       if entry.startswith("-p /dev/fd/") else entry
                       for i, entry in enumerate(got)]
                self.assertEqual(lines, got)
                self.assertFalse(os.path.exists(os.path.join(folder, "pwned")))

    def test_a_hard_link_another_user_made_is_not_written_into(self):
        """Another user links the user's thesis as deriv_data, or as a plot script, where
        the program writes or reads in place (their own folder, an append-only sticky
        one): the thesis is neither written nor run. Each case: the layout, the link's
        name and the thesis it names, the program's status and the line said."""
        thesis = [("file", "home/thesis.txt", 0o644, VICTIM, PLANTED)]
        linked = "a file with other hard links in {} is not written into"
        for case, layout, name, status, said in (
                ("in their own folder", HOME + thesis + [
                    ("dir", "theirs", 0o755, OTHER, OTHER)],
                 "theirs/deriv_data", 1,
                 "deriv: deriv_data: cannot open for writing: " + linked.format(THEIRS) + "\n"),
                ("in an append-only sticky folder", HOME + thesis + TMP + [
                    ("append-only", "tmp")],
                 "tmp/deriv_data", 1,
                 "deriv: deriv_data: cannot open for writing: " + linked.format(STICKY) + "\n"),
                ("as a plot script", HOME + thesis + TMP,
                 "tmp/errore.plt", 0,
                 f"deriv: errore.plt: a script with other hard links in {STICKY} is not run; "
                 "gnuplot runs the installed one: {installed}\n")):
            with self.subTest(case):
                base = self.folder([step for step in layout if step[0] != "append-only"])
                precious = os.path.join(base, "home", "thesis.txt")
                link = os.path.join(base, name)
                with hard_links_unprotected(self):
                    made = subprocess.run(["ln", precious, link], capture_output=True,
                                          **as_user(OTHER))
                self.assertEqual(0, made.returncode, made.stderr)
                why = make(base, [step for step in layout if step[0] == "append-only"])
                self.made.append((base, layout))
                if why is not None:
                    self.skipTest(why)
                if os.path.exists(self.log):
                    os.remove(self.log)
                before = os.stat(precious)
                got, out, err = self.run_as(VICTIM, "deriv", os.path.dirname(link), TABLE)
                installed = os.path.join(self.installed, "errore.plt")
                self.assertEqual((status, said.replace("{installed}", installed)), (got, err))
                now = os.stat(precious)
                self.assertEqual((before.st_ino, before.st_size, before.st_mtime_ns),
                                 (now.st_ino, now.st_size, now.st_mtime_ns))
                self.assertEqual(PLANTED, text_of(precious))
                self.assertFalse(os.path.exists(os.path.join(os.path.dirname(link), "pwned")))

    def test_a_set_id_install_refuses_to_run(self):
        """The programs installed set-user-ID or set-group-ID root, run by a student with
        the umask 000 in a folder only root may write: each says so and ends, making
        nothing there (with the bit, a root-owned result file that everyone may write)."""
        if EMULATOR:
            self.skipTest("an emulator runs the program without the set-id bits")
        for name, mode, text in (("deriv", 0o4755, TABLE), ("deriv", 0o2755, TABLE),
                                 ("convergenza", 0o4755, "\n")):
            with self.subTest(program=name, mode=oct(mode)):
                base = self.folder([("dir", "bin", 0o755, ROOT, ROOT),
                                    ("dir", "rootonly", 0o755, ROOT, ROOT)])
                copy = os.path.join(base, "bin", name)
                shutil.copy(os.path.join(self.installed, name), copy)
                os.chmod(copy, mode)
                if os.statvfs(copy).f_flag & os.ST_NOSUID:
                    self.skipTest("the set-id bits have no effect on this file system")
                work = os.path.join(base, "rootonly")
                proc = subprocess.run([copy], cwd=work, env=self.env, input=text.encode(),
                                      capture_output=True, timeout=120, umask=0,
                                      **as_user(VICTIM))
                said = (f"{name}: set-id: the program refuses to run with privileges its user "
                        "does not have: install it with mode 0755\n")
                err = proc.stderr.decode()
                if SANITIZED:
                    # The leak checker cannot look at a set-group-ID process, whose
                    # environment it cannot read, and says so after the program's line.
                    err = "".join(line for line in err.splitlines(keepends=True)
                                  if not line.startswith("=="))
                self.assertEqual((1, "", said), (proc.returncode, proc.stdout.decode(), err))
                self.assertEqual([], os.listdir(work))

    def test_a_scripts_folder_that_others_may_add_to_is_not_used(self):
        """A program built or copied into a folder beside which another user may plant
        the installed scripts' folder, or into a folder anyone may add to, runs no
        script from there. Each case: the layout, where the program is copied, the
        working folder, the lines said and the plots started; gnuplot must not get the
        planted one, by its full name or through GNUPLOT_LIB. Without an installed
        folder, a script passed over in the working folder is not run by its name
        either: that plot is not drawn."""
        own = "deriv: GNUPLOT_LIB: the program's own folder is not used: "
        both = ["deriv_plot.plt", "errore.plt"]
        theirs = "deriv: GNUPLOT_LIB: the installed plot scripts' folder is not used: "
        for case, layout, program, work, said, plotted in (
                ("a build in /tmp, their share/deriv beside it", HOME + TMP + [
                    ("dir", "tmp/b", 0o755, VICTIM, VICTIM),
                    ("dir", "tmp/share", 0o755, OTHER, OTHER),
                    ("dir", "tmp/share/deriv", 0o755, OTHER, OTHER),
                    ("file", "tmp/share/deriv/deriv_plot.plt", 0o644, OTHER, PLANTED)],
                 "tmp/b", "home", f"{theirs}another user's folder in {STICKY} is not entered\n",
                 both),
                ("a share/deriv anyone may add to", HOME + [
                    ("dir", "opt", 0o755, ROOT, ROOT),
                    ("dir", "opt/bin", 0o755, ROOT, ROOT),
                    ("dir", "opt/share", 0o755, ROOT, ROOT),
                    ("dir", "opt/share/deriv", 0o1777, ROOT, ROOT),
                    ("file", "opt/share/deriv/deriv_plot.plt", 0o644, OTHER, PLANTED)],
                 "opt/bin", "home", f"{theirs}others may add a script to it\n", both),
                ("a copy in /tmp itself", HOME + TMP + [
                    ("file", "tmp/deriv_plot.plt", 0o644, OTHER, PLANTED)],
                 "tmp", "home", f"{own}others may add a script to it\n", both),
                ("a copy in /tmp, run there", HOME + TMP + [
                    ("file", "tmp/deriv_plot.plt", 0o644, OTHER, PLANTED)],
                 "tmp", "tmp", f"{own}others may add a script to it\n"
                 f"deriv: deriv_plot.plt: another user's script in {STICKY} is not run; the "
                 "installed one cannot be found\n", ["errore.plt"])):
            with self.subTest(case):
                base = self.folder(layout)
                if os.path.exists(self.log):
                    os.remove(self.log)
                copy = os.path.join(base, program, "deriv")
                shutil.copy(os.path.join(self.installed, "deriv"), copy)
                os.chmod(copy, 0o755)
                self.programs["deriv"] = EMULATOR + [copy]
                status, _, err = self.run_as(VICTIM, "deriv", os.path.join(base, work), TABLE)
                self.assertEqual((0, said), (status, err))
                plots = self.plots()
                self.assertEqual(plotted, [os.path.basename(entry.split("|")[0].split()[-1])
                                           for entry in plots], plots)
                self.assertEqual([], [entry for entry in plots if "planted" in entry])

    def test_the_folder_of_a_program_root_runs_from_a_teachers_folder(self):
        """Root who runs a build in a teacher's folder already runs what the teacher
        could have put there: the scripts beside it are used, and no line is said, for
        the teacher's program and for root's own built in the teacher's clone (with no
        share/deriv beside it). A folder that anyone may add to gets no such trust.
        Each case: the folders made, where the program is, its owner, the lines said,
        and whether gnuplot gets the scripts beside it."""
        own = "deriv: GNUPLOT_LIB: the program's own folder is not used: "
        clone = [("dir", "home/b", 0o755, VICTIM, VICTIM)]
        for case, layout, where, owner, said, beside in (
                ("the teacher's program", clone, "home/b", VICTIM, "", True),
                ("root's build in the teacher's clone",
                 clone + [("dir", "home/b/build", 0o755, ROOT, ROOT)], "home/b/build", ROOT,
                 "", True),
                ("a folder anyone may add to", [("dir", "home/b", 0o1777, VICTIM, VICTIM)],
                 "home/b", VICTIM, f"{own}{THEIRS} in {THEIRS} is not used\n", False)):
            with self.subTest(case):
                base = self.folder(HOME + layout)
                build = os.path.join(base, where)
                shutil.copy(os.path.join(self.installed, "deriv"), build)
                for name in ("deriv_plot.plt", "errore.plt"):
                    with open(os.path.join(build, name), "w") as f:
                        f.write("# beside the program\n")
                for name in ("deriv", "deriv_plot.plt", "errore.plt"):
                    os.chown(os.path.join(build, name), owner, owner)
                if os.path.exists(self.log):
                    os.remove(self.log)
                self.programs["deriv"] = EMULATOR + [os.path.join(build, "deriv")]
                status, _, err = self.run_as(ROOT, "deriv", self.dir, TABLE)
                self.assertEqual((0, said), (status, err))
                # What gnuplot found for each script's name, by its first line.
                found = [entry.split("|")[1] for entry in self.plots()]
                self.assertEqual(["# beside the program" if beside else "missing"] * 2, found)

    def test_a_script_folder_whose_name_holds_quotes_and_a_semicolon(self):
        # The installed script's full name goes to gnuplot as an argument of its own:
        # nothing in it is read by the command interpreter.
        odd = os.path.join(self.dir, "it's; touch pwned; '")
        os.mkdir(odd)
        os.chmod(odd, 0o755)
        for name in ("deriv", "deriv_plot.plt", "errore.plt"):
            shutil.copy(os.path.join(self.installed, name), odd)
        base = self.folder(TMP + [("file", "tmp/deriv_plot.plt", 0o644, OTHER, PLANTED)])
        self.programs["deriv"] = EMULATOR + [os.path.join(odd, "deriv")]
        status, _, err = self.run_as(VICTIM, "deriv", os.path.join(base, "tmp"), TABLE)
        installed = os.path.join(odd, "deriv_plot.plt")
        self.assertEqual((0, f"deriv: deriv_plot.plt: another user's script in {STICKY} is not "
                          f"run; gnuplot runs the installed one: {installed}\n"), (status, err))
        with open(installed) as f:
            first = f.readline().rstrip()
        self.assertEqual(f"-p {installed}|{first}", self.plots()[0])
        self.assertEqual([], [name for name in os.listdir(os.path.join(base, "tmp"))
                              if name == "pwned"])


if __name__ == "__main__":
    unittest.main()
