#include "save/walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testkit/scratch.h"

namespace save {
namespace {

/// A scratch folder of the user's own, mode 0700, as the working folder of each test.
class Walk : public testkit::InScratchFolder {
 protected:
  Walk() : InScratchFolder("deriv_walk_test") {}
};

/// The shell commands that make a chain of count links from data to end, l1 ... l(count-1).
std::string chain(int count) {
  std::string made = "touch end && ln -s end l" + std::to_string(count - 1);
  for (int i = count - 2; i >= 1; --i)
    made += " && ln -s l" + std::to_string(i + 1) + " l" + std::to_string(i);
  return made + " && ln -s l1 data";
}

TEST_F(Walk, WhereANameLeads) {
  // Each case: the shell commands that make the folder (as root, "as other" marks what
  // user 65534 makes), the name walked; then where the walk stops, its error number,
  // the name and the kind of the end, what was refused and why, and whether another
  // may change where the name leads.
  struct Case {
    const char* made;
    const char* name;
    Reached reached;
    int found;
    const char* end;
    mode_t kind;
    const char* what;
    Distrust why;
    bool may_change;
  } cases[] = {
      {"true", "data", Reached::end, ENOENT, "data", 0, nullptr, Distrust::none, false},
      {"touch data", "data", Reached::end, 0, "data", S_IFREG, nullptr, Distrust::none, false},
      {"mkdir sub && ln -s sub/table data", "data", Reached::end, ENOENT, "table", 0, nullptr,
       Distrust::none, false},
      {"ln -s missing/table data", "data", Reached::failed, ENOENT, "", 0, nullptr, Distrust::none,
       false},
      {"ln -s data data", "data", Reached::failed, ELOOP, "", 0, nullptr, Distrust::none, false},
      {"touch f && ln -s f/ data", "data", Reached::failed, ENOTDIR, "", 0, nullptr, Distrust::none,
       false},
      {"mkdir d && ln -s d data", "data", Reached::end, 0, "d", S_IFDIR, nullptr, Distrust::none,
       false},
      {"mkdir d && ln -s d/ data", "data", Reached::end, 0, ".", S_IFDIR, nullptr, Distrust::none,
       false},
      {"mkfifo data", "data", Reached::end, 0, "data", S_IFIFO, nullptr, Distrust::none, false},
      // Links on the way, to a folder and through a link to one: the steps after each
      // go on from where its text leads.
      {"mkdir d && touch d/table && ln -s d l", "l/table", Reached::end, 0, "table", S_IFREG,
       nullptr, Distrust::none, false},
      {"mkdir d && touch d/table && ln -s d l2 && ln -s l2 l1 && ln -s l1/table data", "data",
       Reached::end, 0, "table", S_IFREG, nullptr, Distrust::none, false},
      // As many links as the kernel follows, and one more.
      {"", "data", Reached::end, 0, "end", S_IFREG, nullptr, Distrust::none, false},
      {"", "data", Reached::failed, ELOOP, "", 0, nullptr, Distrust::none, false},
      // The reproduction of the folder link: the user's own link to a name in a folder
      // open to all, where another user's link leads to a folder of theirs.
      {"mkdir -m 1777 tmp && as other mkdir tmp/theirs && as other ln -s theirs tmp/shared && "
       "as other ln -s ../../precious tmp/theirs/data && touch precious && "
       "ln -s tmp/shared/data data",
       "data", Reached::refused, 0, "", 0, "link", Distrust::sticky_open_to_all, false},
      // Another user's folder there, not a link: not entered.
      {"mkdir -m 1777 tmp && as other mkdir tmp/theirs && ln -s tmp/theirs/data data", "data",
       Reached::refused, 0, "", 0, "folder", Distrust::sticky_open_to_all, false},
      // The user's own folder there is, and a name not there yet may still be put there.
      {"mkdir -m 1777 tmp && mkdir tmp/mine && ln -s tmp/mine/data data", "data", Reached::end,
       ENOENT, "data", 0, nullptr, Distrust::none, false},
      {"mkdir -m 1777 tmp && ln -s tmp/data data", "data", Reached::end, ENOENT, "data", 0, nullptr,
       Distrust::none, true},
      {"mkdir -m 1777 tmp && touch tmp/data && ln -s tmp/data data", "data", Reached::end, 0,
       "data", S_IFREG, nullptr, Distrust::none, false},
      // A folder that its group may write: even the user's own name there may be changed.
      {"mkdir course && chmod 2775 course && touch course/data && ln -s course/data data", "data",
       Reached::end, 0, "data", S_IFREG, nullptr, Distrust::none, true},
      {"mkdir course && chgrp 65534 course && chmod 2775 course && as other ln -s ../precious "
       "course/data && touch precious && "
       "ln -s course/data data",
       "data", Reached::refused, 0, "", 0, "link", Distrust::open_to_others, true},
      // The end itself is for the caller to judge.
      {"mkdir -m 1777 tmp && as other mkfifo tmp/data && ln -s tmp/data data", "data", Reached::end,
       0, "data", S_IFIFO, nullptr, Distrust::none, false},
  };
  int chains = 40;
  for (const Case& c : cases) {
    std::string made = c.made;
    if (made.empty()) made = chain(chains++);
    if (made.find("as other") != std::string::npos && geteuid() != 0) continue;
    SCOPED_TRACE(made);
    ASSERT_EQ(0, std::system(("rm -rf ./* && as() { shift; setpriv --reuid=65534 --regid=65534 "
                              "--clear-groups \"$@\"; } && chmod 755 . && " +
                              made)
                                 .c_str()));
    Place place;
    walk(c.name, place);
    EXPECT_EQ(c.reached, place.reached);
    EXPECT_EQ(c.found, place.found) << std::strerror(place.found);
    if (c.reached == Reached::end) {
      EXPECT_STREQ(c.end, place.name);
      if (c.found == 0) {
        EXPECT_EQ(c.kind, place.st.st_mode & S_IFMT);
      }
    }
    EXPECT_STREQ(c.what, place.what);
    EXPECT_EQ(c.why, place.why);
    EXPECT_EQ(c.may_change, place.may_change);
  }
}

}  // namespace
}  // namespace save
