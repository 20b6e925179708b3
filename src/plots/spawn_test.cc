#include "plots/spawn.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "testkit/environment.h"
#include "testkit/faults.h"
#include "testkit/files.h"
#include "testkit/scratch.h"

namespace plots {
namespace {

/// A gnuplot that notes its arguments, one a line, and the signals it was started with
/// ignored (the SigIgn line of its status), in the working folder.
constexpr const char* stub =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$@\" > arguments\n"
    "grep '^SigIgn:' /proc/$$/status > ignored\n";

/// Whether the signal s is in the mask of a SigIgn line.
bool ignored(const std::string& line, int s) {
  const unsigned long long mask = std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 16);
  return ((mask >> (s - 1)) & 1u) != 0;
}

/// A fixture whose every test runs in a scratch folder holding the stub gnuplot, which
/// PATH finds first.
class Spawn : public testkit::InScratchFolder {
 protected:
  Spawn() : InScratchFolder("deriv_spawn_test") {}

  /// Enters the scratch folder and puts the stub there, first on PATH.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(InScratchFolder::SetUp());
    testkit::put("gnuplot", stub, 0755);
    ASSERT_TRUE(path_.set((scratch_.path() + ":/usr/bin:/bin").c_str()));
  }

  const testkit::SavedVariable path_{"PATH"};  ///< PATH as it was, put back at the end.
};

TEST_F(Spawn, GnuplotGetsTheScriptAsOneArgumentAndTheSignalsAtTheirDefaults) {
  if (testkit::no_fork()) GTEST_SKIP() << "a started process hangs under this emulator";
  // Each case: the script's name, and whether the signals the program changes (here
  // SIGPIPE, which it ignores) are handed back at their defaults. No character of the
  // name is read by the command interpreter, and nothing but the defaults given change.
  struct Case {
    const char* script;
    bool defaults;
  } cases[] = {
      {"deriv_plot.plt", true},
      {"a b;touch made $(touch made).plt", true},
      {"deriv_plot.plt", false},
  };
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction before = {};
  ASSERT_EQ(0, sigaction(SIGPIPE, &ignore, &before));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    sigset_t defaults;
    sigemptyset(&defaults);
    if (c.defaults) sigaddset(&defaults, SIGPIPE);
    run_gnuplot(c.script, defaults);
    EXPECT_EQ(std::string("-p\n") + c.script + "\n", testkit::content("arguments"));
    EXPECT_EQ(!c.defaults, ignored(testkit::content("ignored"), SIGPIPE));
    EXPECT_EQ((std::vector<std::string>{"arguments", "gnuplot", "ignored"}), testkit::names("."));
  }
  sigaction(SIGPIPE, &before, nullptr);
}

TEST_F(Spawn, ACommandWhoseAttributesCannotBeSetIsNotStarted) {
  if (testkit::no_fork()) GTEST_SKIP() << "a started process hangs under this emulator";
  // Each case: the call to the spawn attributes that fails. gnuplot must not start
  // without the signals at their defaults, and one line says why.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const char* call :
       {"posix_spawnattr_init", "posix_spawnattr_setsigdefault", "posix_spawnattr_setflags"}) {
    SCOPED_TRACE(call);
    testkit::fault = {call, ENOMEM, 1};
    testing::internal::CaptureStderr();
    run_gnuplot("s.plt", defaults);
    const std::string said = testing::internal::GetCapturedStderr();
    testkit::fault = testkit::Fault();
    EXPECT_EQ("deriv: gnuplot -p s.plt: cannot start the command: Cannot allocate memory\n", said);
    EXPECT_EQ(std::vector<std::string>{"gnuplot"}, testkit::names("."));
  }
}

TEST_F(Spawn, NoRelativeHomeReachesGnuplot) {
  if (testkit::no_fork()) GTEST_SKIP() << "a started process hangs under this emulator";
  // Each case: HOME as the program got it (null: unset), and as gnuplot gets it. gnuplot
  // reads $HOME/.gnuplot at its start: a HOME that is empty or relative names a file in
  // the working folder, which another user may have put there.
  struct Case {
    const char* home;
    const char* got;
  } cases[] = {
      {"/home/me", "/home/me"}, {nullptr, "unset"}, {"", "unset"},
      {".", "unset"},           {"h", "unset"},     {"./h", "unset"},
  };
  testkit::put("gnuplot", "#!/bin/sh\nprintf '%s' \"${HOME-unset}\" > home\n", 0755);
  const testkit::SavedVariable home("HOME");
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home == nullptr ? "unset" : c.home);
    ASSERT_TRUE(home.set(c.home));
    run_gnuplot("s.plt", defaults);
    EXPECT_EQ(c.got, testkit::content("home"));
  }
}

}  // namespace
}  // namespace plots
