"""End-to-end tests of the plot commands: what they start with (signals, umask, the
environment, the folder of the program's scripts in GNUPLOT_LIB, the session's folder
for gnuplot's sockets), and the plots that cannot start or whose folder cannot be
listed, said once while the run goes on."""

import os
import shutil
import signal
import stat
import subprocess
import unittest

from harness import (COMMAND, CONVERGENZA, DERIV, EMULATOR, NO_SPAWN, PAUSE_1, PAUSE_2, PROMPT,
                     SANITIZED, SAVED, Session)


class PlotCommands(Session):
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


if __name__ == "__main__":
    unittest.main()
