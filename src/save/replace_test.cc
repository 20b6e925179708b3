#include "save/replace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "posix/signals.h"
#include "testkit/faults.h"
#include "testkit/files.h"
#include "testkit/saves.h"
#include "testkit/scratch.h"

namespace save {
namespace {

using testkit::content;
using testkit::Fault;
using testkit::fault;
using testkit::info;
using testkit::names;
using testkit::put;
using testkit::replace;
using testkit::second_fault;

/// A scratch folder as the working folder of each test, with a known umask.
class Replace : public testkit::InScratchFolder {
 protected:
  Replace() : InScratchFolder("deriv_replace_test") {}
};

TEST_F(Replace, ANewFileGetsWhatAnyNewFileGets) {
  replace("data", "new\n");
  EXPECT_EQ("new\n", content("data"));
  EXPECT_EQ(0644u, info("data").st_mode & 07777);
  EXPECT_EQ(std::vector<std::string>{"data"}, names("."));
}

TEST_F(Replace, AnOldFileIsReplacedWholeAndKeepsItsMode) {
  put("data", std::string(10000, 'o'), 0600);
  const ino_t before = info("data").st_ino;
  replace("data", "new\n");
  EXPECT_EQ("new\n", content("data"));
  EXPECT_EQ(0600u, info("data").st_mode & 07777);
  EXPECT_NE(before, info("data").st_ino);  // a new file took the name, nothing in place
  EXPECT_EQ(std::vector<std::string>{"data"}, names("."));
}

/// A chain of count links from data to other/end, the last of them in other.
std::vector<std::pair<std::string, std::string>> chain(int count) {
  std::vector<std::pair<std::string, std::string>> links;
  std::string name = "data";
  for (int i = 1; i < count; ++i) {
    links.emplace_back(name, "link" + std::to_string(i));
    name = "link" + std::to_string(i);
  }
  links.emplace_back(name, "other/end");
  return links;
}

TEST_F(Replace, LinksAreFollowedToTheFileTheyName) {
  // Each case: the links to make (name, text), the files that exist before, and the
  // file that must hold the new content after, a new file in its place: replaced, not
  // written into. Every link stays as it was.
  struct Case {
    std::vector<std::pair<std::string, std::string>> links;
    std::vector<std::string> files;
    std::string replaced;
  } cases[] = {
      {{{"data", "sub/table"}}, {"sub/table"}, "sub/table"},
      {{{"data", "sub/table"}}, {}, "sub/table"},  // a link to nothing yet
      {{{"data", "sub/a"}, {"sub/a", "../other/b"}}, {"other/b"}, "other/b"},
      {{{"data", "DIR/sub/table"}}, {"sub/table"}, "sub/table"},  // an absolute link
      // Relative to the link's own folder, not the working one, which has a b too; its
      // folder part as well.
      {{{"data", "sub/a"}, {"sub/a", "b"}}, {"sub/b", "b"}, "sub/b"},
      {{{"data", "sub/a"}, {"sub/a", "other/b"}}, {"sub/other/b", "other/b"}, "sub/other/b"},
      // Links in the folder part of a link, and a folder named with a trailing slash.
      {{{"data", "hop/b"}, {"hop", "other/"}}, {"other/b"}, "other/b"},
      {{{"data", "sub/./../other//b"}}, {"other/b"}, "other/b"},
      {chain(40), {"other/end"}, "other/end"},  // as many links as the kernel follows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.links.front().second + ", " + std::to_string(c.links.size()) + " links");
    ASSERT_EQ(0, std::system("rm -rf ./* && mkdir -p sub/other other"));
    for (const std::string& f : c.files) put(f, "old\n", 0640);
    for (const auto& [name, text] : c.links) {
      std::string t = text;
      if (t.rfind("DIR", 0) == 0) t = scratch_.path() + t.substr(3);
      ASSERT_EQ(0, symlink(t.c_str(), name.c_str()));
    }
    const bool existed = !c.files.empty();
    const ino_t before = existed ? info(c.replaced).st_ino : 0;
    replace("data", "new\n");
    EXPECT_EQ("new\n", content(c.replaced)) << c.replaced;
    EXPECT_EQ(existed ? 0640u : 0644u, info(c.replaced).st_mode & 07777);
    if (existed) {
      EXPECT_NE(before, info(c.replaced).st_ino) << "written in place";
    }
    for (const auto& [name, text] : c.links) EXPECT_TRUE(S_ISLNK(info(name).st_mode)) << name;
    for (const std::string& f : c.files) {
      if (f != c.replaced) {
        EXPECT_EQ("old\n", content(f)) << f;
      }
    }
    // No temporary file is left in any of the folders.
    for (const char* folder : {".", "sub", "other", "sub/other"}) {
      for (const std::string& n : names(folder)) EXPECT_NE('.', n[0]) << folder << "/" << n;
    }
  }
}

/// Everything under folder, links not followed: each path with what it is, a folder, a
/// link and its text, or a file and its content.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const std::string& n : names(folder)) {
    std::string path = folder;
    path.append("/").append(n);
    const struct stat st = info(path);
    if (S_ISDIR(st.st_mode)) {
      out[path] = "folder";
      out.merge(snapshot(path));
    } else if (S_ISLNK(st.st_mode)) {
      char text[4096] = {};
      const ssize_t length = readlink(path.c_str(), text, sizeof text - 1);
      out[path] = "link to " + std::string(text, static_cast<size_t>(std::max<ssize_t>(length, 0)));
    } else {
      out[path] = "file: " + content(path);
    }
  }
  return out;
}

TEST_F(Replace, FailuresLeaveTheOldFile) {
  // Each case: how the folder is made, what is done to it once the save has begun
  // (null: nothing, the save fails as it begins), and what the save must say, with
  // either of two error numbers. Everything in the folder stays as it was, old content
  // and all; only the new content's temporary file, if one was made, is left for the
  // program's end to remove.
  struct Case {
    const char* setup;  ///< Shell commands that make the folder.
    const char* begun;  ///< Shell commands run once the save has begun; null: none.
    const char* what;
    int error;
    int or_error;
  } cases[] = {
      {"mkdir data && echo old > data/x", nullptr, "cannot open for writing", EISDIR, EISDIR},
      {"echo old > table && ln -s missing/table data", nullptr, "cannot open for writing", ENOENT,
       ENOENT},
      {"ln -s data data", nullptr, "cannot open for writing", ELOOP, ELOOP},
      // One link more than the kernel follows: data, l1 ... l40, then the file.
      {"mkdir other && echo old > other/end && ln -s other/end l40 && "
       "for i in $(seq 39 -1 1); do ln -s l$((i + 1)) l$i; done && ln -s l1 data",
       nullptr, "cannot open for writing", ELOOP, ELOOP},
      // A rename that fails, over a file made immutable (or, for a user who may not make
      // it so, in a folder that no longer takes a name).
      {"echo old > data", "chattr +i data 2>/dev/null || chmod 555 .", "cannot replace the file",
       EPERM, EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    ASSERT_EQ(0, std::system((std::string("rm -rf ./* ./.[!.]* && ") + c.setup).c_str()));
    const std::map<std::string, std::string> before = snapshot(".");
    Replacement r;
    ReplaceError e = begin_replacement("data", r);
    if (c.begun != nullptr) {
      ASSERT_EQ(nullptr, e.what) << std::strerror(e.error);
      ASSERT_EQ(0, std::system(c.begun));
      e = finish_replacement(r, "new\n", 4);
      ASSERT_EQ(0, std::system("chattr -i data 2>/dev/null; chmod 755 ."));
      posix::remove_noted_file();  // as the program's end does
    }
    EXPECT_STREQ(c.what, e.what);
    EXPECT_TRUE(e.error == c.error || e.error == c.or_error) << std::strerror(e.error);
    EXPECT_EQ(before, snapshot("."));
  }
}

TEST_F(Replace, FaultsOfTheSystemCalls) {
  // Each case: the fault (armed for begin, or for finish alone), then what begin and
  // finish must say (null: nothing failed), whether the file is written in place, and
  // whether the new file takes the name though the save fails after (the folder cannot
  // be put on the disk); a second fault may be armed beside the first. Whatever fails
  // before the rename, the old file stays as it was; no file but it is left; a save
  // that goes through holds the new content alone, though the old was longer.
  struct Case {
    Fault fault;
    bool at_finish;
    const char* begin_says;
    const char* finish_says;
    bool in_place;
    bool renamed = false;
    Fault also = {};
  } cases[] = {
      {{"fchmod", EIO, 1}, false, "cannot give the new file the old mode", nullptr, false},
      // The same with a named temporary file, which must not be left behind.
      {{"fchmod", EIO, 1},
       false,
       "cannot give the new file the old mode",
       nullptr,
       false,
       false,
       {"openat", EOPNOTSUPP, 1}},
      // A file system without ACLs has nothing to keep of one; a failure to read it is
      // a failure.
      {{"fgetxattr", ENOTSUP, 1}, false, nullptr, nullptr, false},
      {{"fgetxattr", EIO, 1}, false, "cannot read the file's ACL", nullptr, false},
      // A name in use: another is tried, for the unnamed file as for one named at once.
      {{"linkat", EEXIST, 3}, true, nullptr, nullptr, false},
      {{"openat", EOPNOTSUPP, 1}, false, nullptr, nullptr, false},  // no unnamed file here
      {{"openat", EOPNOTSUPP, 1}, false, nullptr, nullptr, false, false, {"openat", EEXIST, 3}},
      {{"openat", EACCES, 1}, false, nullptr, nullptr, true},  // a folder that takes no new file
      {{"openat", EPERM, 1}, false, nullptr, nullptr, true},
      // The working folder cannot be opened: its own error is reported, or, where that
      // error is one of a folder that takes no new file, the file is written in place.
      {{"open", EMFILE, 1}, false, "cannot open for writing", nullptr, false},
      {{"open", EACCES, 1}, false, nullptr, nullptr, true},
      {{"fsync", EIO, 1}, true, nullptr, "cannot write", false},
      {{"linkat", EIO, 1}, true, nullptr, "cannot replace the file", false},
      // The fsync of the folder, after the rename.
      {{"fsync", EIO, 1, 0, 1}, true, nullptr, "cannot write the folder to the disk", false, true},
      {{"close", EIO, 1}, true, nullptr, "cannot write", false},
      {{"renameat", EXDEV, 1}, true, nullptr, "cannot replace the file", false},
      {{"renameat", EBUSY, 1}, true, nullptr, nullptr, true},  // a mount point: copied in place
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault.call) + ": " + std::strerror(c.fault.error));
    ASSERT_EQ(0, std::system("rm -rf ./* ./.[!.]*"));
    const std::string old(100, 'o');
    put("data", old, 0640);
    const ino_t before = info("data").st_ino;
    if (!c.at_finish) {
      fault = c.fault;
      second_fault = c.also;
    }
    Replacement r;
    const ReplaceError begun = begin_replacement("data", r);
    EXPECT_STREQ(c.begin_says, begun.what);
    if (begun.what == nullptr) {
      if (c.at_finish) {
        fault = c.fault;
        second_fault = c.also;
      }
      const ReplaceError done = finish_replacement(r, "new\n", 4);
      EXPECT_STREQ(c.finish_says, done.what);
      if (done.what != nullptr) {
        EXPECT_EQ(c.fault.error, done.error);
        posix::remove_noted_file();  // as the program's end does
      }
    } else {
      EXPECT_EQ(c.fault.error, begun.error);
    }
    fault = Fault();
    second_fault = Fault();
    const bool saved = c.begin_says == nullptr && c.finish_says == nullptr;
    EXPECT_EQ(saved || c.renamed ? "new\n" : old, content("data"));
    EXPECT_EQ(c.in_place || !(saved || c.renamed), before == info("data").st_ino);
    EXPECT_EQ(0640u, info("data").st_mode & 07777);
    EXPECT_EQ(std::vector<std::string>{"data"}, names("."));
  }
}

TEST_F(Replace, LinksThatAnotherUserMayHavePlanted) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may make another user's link";
  // Each case: the folder's mode and owner, the link's owner, and the refusal (null
  // where the link is followed); a link that is not followed changes nothing. The
  // user is root, whose own links, and those in a folder only root may write, are
  // followed.
  struct Case {
    mode_t folder_mode;
    uid_t folder_owner;
    uid_t link_owner;
    const char* refusal;
  } cases[] = {
      {01777, 0, 65534, "a sticky folder open to all"},      // another user's, as in /tmp
      {01777, 0, 0, nullptr},                                // the user's own
      {01777, 65534, 65534, "a sticky folder open to all"},  // the folder owner's: not you
      {00777, 0, 65534, "a folder others may write"},        // not sticky
      {01775, 0, 65534, "a folder others may write"},        // sticky, its group may write
      {03770, 65534, 65534, "a folder others may write"},    // a course folder, sticky, its owner's
      {02775, 65534, 65534, "a folder others may write"},    // not sticky
      {00755, 65534, 65534, "another user's folder"},        // a student's own, and root runs
      {00755, 0, 65534, nullptr},                            // only root may write there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.folder_mode) + " " + std::to_string(c.link_owner));
    ASSERT_EQ(0, std::system("rm -rf ./* && mkdir shared"));
    put("victim", "mine\n");
    ASSERT_EQ(0, symlink((scratch_.path() + "/victim").c_str(), "shared/data"));
    ASSERT_EQ(0, lchown("shared/data", c.link_owner, c.link_owner));
    ASSERT_EQ(0, chown("shared", c.folder_owner, 0));
    ASSERT_EQ(0, chmod("shared", c.folder_mode));
    ASSERT_EQ(0, chdir("shared"));
    Replacement r;
    const ReplaceError begun = begin_replacement("data", r);
    if (c.refusal == nullptr) {
      EXPECT_EQ(nullptr, begun.what);
      if (begun.what == nullptr) {
        EXPECT_EQ(nullptr, finish_replacement(r, nullptr, 0).what);
      }
    } else {
      EXPECT_EQ(std::string("cannot open for writing: another user's link in ") + c.refusal +
                    " is not followed",
                begun.what == nullptr ? "" : begun.what);
      EXPECT_EQ(0, begun.error);
    }
    ASSERT_EQ(0, chdir(scratch_.path().c_str()));
    EXPECT_EQ(c.refusal == nullptr ? "" : "mine\n", content("victim"));
    EXPECT_TRUE(S_ISLNK(info("shared/data").st_mode));
    EXPECT_EQ(std::vector<std::string>{"data"}, names("shared"));
  }
}

}  // namespace
}  // namespace save
