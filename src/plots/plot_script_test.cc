#include "plots/plot_script.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "plots/script_folder.h"
#include "testkit/environment.h"
#include "testkit/scratch.h"

namespace plots {
namespace {

/// A scratch folder as the working folder of each test, and the plot scripts' folder
/// found as the programs find it (this test program's own), GNUPLOT_LIB left as it was.
class Scripts : public testkit::InScratchFolder {
 protected:
  Scripts() : InScratchFolder("deriv_plot_script_test") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(InScratchFolder::SetUp());
    ASSERT_EQ(0, chmod(".", 0755));
    add_script_folder();
    ASSERT_FALSE(scripts_folder().empty());
  }
  const testkit::SavedVariable listed_{"GNUPLOT_LIB"};
};

TEST_F(Scripts, WhatGnuplotGets) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may make another user's script";
  // Each case: the shell commands that make the working folder, here (chown 65534 makes
  // a thing another user's); then where what gnuplot gets comes from, and why the script
  // here was passed over (empty where it was not).
  struct Case {
    const char* made;
    Source source;
    const char* passed_over;
  } cases[] = {
      {"chmod 700 .", Source::bare_name, ""},  // none, in a folder of the user's own
      {"chmod 700 . && echo mine > s.plt", Source::bare_name, ""},
      {"chmod 1777 .", Source::installed, ""},  // none, where another could put one
      {"chmod 1777 . && echo mine > s.plt", Source::bare_name, ""},
      {"chmod 1777 . && echo theirs > s.plt && chown 65534 s.plt", Source::installed_instead,
       "another user's script in a sticky folder open to all is not run"},
      // A sticky folder's owner is trusted no more than without the bit.
      {"chmod 1777 . && chown 65534 . && echo owner > s.plt && chown 65534 s.plt",
       Source::installed_instead,
       "another user's script in a sticky folder open to all is not run"},
      {"chmod 1777 . && mkdir d && echo theirs > d/s.plt && ln -s d/s.plt s.plt && "
       "chown -h 65534 s.plt",
       Source::installed_instead,
       "another user's link in a sticky folder open to all is not followed"},
      {"chmod 1777 . && mkdir d && echo mine > d/s.plt && chown 65534 d && ln -s d/s.plt s.plt",
       Source::installed_instead,
       "another user's folder in a sticky folder open to all is not entered"},
      // A hard link carries its file's owner: one to the user's own file, where another
      // may have added it, is not run; in a folder only the user may add to, it is.
      {"chmod 1777 . && mkdir d && echo mine > d/x && ln d/x s.plt", Source::installed_instead,
       "a script with other hard links in a sticky folder open to all is not run"},
      {"chmod 700 . && echo mine > x && ln x s.plt", Source::bare_name, ""},
      // A folder that its group may write: the user's own is handed over open.
      {"chmod 2775 . && echo mine > s.plt", Source::handed_open, ""},
      {"chmod 2775 . && echo theirs > s.plt && chown 65534 s.plt", Source::installed_instead,
       "another user's script in a folder others may write is not run"},
      // Root in a student's own folder.
      {"chown 65534 . && echo theirs > s.plt && chown 65534 s.plt", Source::installed_instead,
       "another user's script in another user's folder is not run"},
  };
  const std::string installed = std::string(scripts_folder()) + "/s.plt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.made);
    ASSERT_EQ(0, std::system(
                     ("chown 0 . && chmod 755 . && rm -rf ./* && " + std::string(c.made)).c_str()));
    ScriptChoice choice;
    choose_script("s.plt", choice);
    EXPECT_EQ(c.source, choice.source);
    EXPECT_STREQ(c.passed_over, choice.passed_over);
    if (c.source == Source::bare_name) {
      EXPECT_STREQ("s.plt", choice.name);
    } else if (c.source != Source::handed_open) {
      EXPECT_EQ(installed, choice.name);
    } else {
      EXPECT_EQ("/dev/fd/" + std::to_string(choice.open.get()), choice.name);
      struct stat open = {};
      struct stat here = {};
      ASSERT_EQ(0, fstat(choice.open.get(), &open));
      ASSERT_EQ(0, stat("s.plt", &here));
      EXPECT_EQ(here.st_ino, open.st_ino);
    }
    if (c.source != Source::handed_open) {
      EXPECT_EQ(-1, choice.open.get());
    }
  }
}

}  // namespace
}  // namespace plots
