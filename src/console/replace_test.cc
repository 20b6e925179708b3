#include "console/replace.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace textio {
namespace {

/// A scratch folder as the working folder, with a known umask, for each test.
class Replace : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/deriv_replace_test_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(name));
    dir_ = name;
    ASSERT_NE(nullptr, getcwd(cwd_, sizeof cwd_));
    ASSERT_EQ(0, chdir(name));
    mask_ = umask(022);
  }
  void TearDown() override {
    umask(mask_);
    ASSERT_EQ(0, chdir(cwd_));
    ASSERT_EQ(0, std::system(("rm -rf '" + dir_ + "'").c_str()));
  }

  /// Replaces name with text through begin and finish, which must both succeed.
  static void replace(const char* name, const std::string& text) {
    Replacement r;
    const ReplaceError begun = begin_replacement(name, r);
    ASSERT_EQ(nullptr, begun.what) << std::strerror(begun.error);
    ASSERT_EQ(static_cast<ssize_t>(text.size()), write(r.fd, text.data(), text.size()));
    const ReplaceError done = finish_replacement(r);
    ASSERT_EQ(nullptr, done.what) << std::strerror(done.error);
  }

  std::string dir_;
  char cwd_[4096] = {};
  mode_t mask_ = 0;
};

/// The names in folder, dot files included.
std::vector<std::string> names(const std::string& folder) {
  std::vector<std::string> out;
  DIR* d = opendir(folder.c_str());
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") out.push_back(n);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

std::string content(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

void put(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
}

struct stat info(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(0, lstat(path.c_str(), &st)) << path;
  return st;
}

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

TEST_F(Replace, LinksAreFollowedToTheFileTheyName) {
  // Each case: the links to make (name, text), the files that exist before, and the
  // file that must hold the new content after; every link stays as it was.
  struct Case {
    std::vector<std::pair<std::string, std::string>> links;
    std::vector<std::string> files;
    std::string replaced;
  } cases[] = {
      {{{"data", "sub/table"}}, {"sub/table"}, "sub/table"},
      {{{"data", "sub/table"}}, {}, "sub/table"},  // a link to nothing yet
      {{{"data", "sub/a"}, {"sub/a", "../other/b"}}, {"other/b"}, "other/b"},
      {{{"data", "DIR/sub/table"}}, {"sub/table"}, "sub/table"},  // an absolute link
  };
  for (const Case& c : cases) {
    ASSERT_EQ(0, std::system("rm -rf ./* && mkdir sub other"));
    for (const std::string& f : c.files) put(f, "old\n", 0640);
    for (const auto& [name, text] : c.links) {
      std::string t = text;
      if (t.rfind("DIR", 0) == 0) t = dir_ + t.substr(3);
      ASSERT_EQ(0, symlink(t.c_str(), name.c_str()));
    }
    replace("data", "new\n");
    EXPECT_EQ("new\n", content(c.replaced)) << c.replaced;
    EXPECT_EQ(c.files.empty() ? 0644u : 0640u, info(c.replaced).st_mode & 07777);
    for (const auto& [name, text] : c.links) EXPECT_TRUE(S_ISLNK(info(name).st_mode)) << name;
    // No temporary file is left in any of the folders.
    for (const char* folder : {".", "sub", "other"}) {
      for (const std::string& n : names(folder)) EXPECT_NE('.', n[0]) << folder << "/" << n;
    }
  }
}

TEST_F(Replace, TheTemporaryFileIsMadeBesideTheTarget) {
  // A link into another file system: the temporary must be beside the target, where
  // the rename can put it in place.
  struct stat shm = {};
  struct stat here = {};
  if (stat("/dev/shm", &shm) != 0 || stat(".", &here) != 0 || shm.st_dev == here.st_dev)
    GTEST_SKIP() << "/dev/shm is no file system of its own here";
  char name[] = "/dev/shm/deriv_replace_test_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(name));
  const std::string target = std::string(name) + "/table";
  put(target, "old\n");
  ASSERT_EQ(0, symlink(target.c_str(), "data"));
  Replacement r;
  ASSERT_EQ(nullptr, begin_replacement("data", r).what);
  EXPECT_EQ(2u, names(name).size());  // the target and the temporary
  EXPECT_EQ(std::vector<std::string>{"data"}, names("."));
  ASSERT_EQ(nullptr, finish_replacement(r).what);
  EXPECT_EQ("", content(target));
  EXPECT_EQ(std::vector<std::string>{"table"}, names(name));
  ASSERT_EQ(0, std::system(("rm -rf '" + std::string(name) + "'").c_str()));
}

TEST_F(Replace, ALongNameGetsATemporaryNameThatFits) {
  const std::string longest(250, 'n');
  put(longest, "old\n");
  ASSERT_EQ(0, symlink(longest.c_str(), "data"));
  replace("data", "new\n");
  EXPECT_EQ("new\n", content(longest));
  EXPECT_EQ(2u, names(".").size());
}

TEST_F(Replace, WhatIsNoRegularFileIsWrittenInPlace) {
  ASSERT_EQ(0, mkfifo("fifo", 0644));
  const int reader = open("fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Replacement r;
  ASSERT_EQ(nullptr, begin_replacement("fifo", r).what);
  EXPECT_EQ(-1, r.dir);
  ASSERT_EQ(4, write(r.fd, "new\n", 4));
  ASSERT_EQ(nullptr, finish_replacement(r).what);
  char got[8] = {};
  EXPECT_EQ(4, read(reader, got, sizeof got));
  EXPECT_STREQ("new\n", got);
  close(reader);
  EXPECT_TRUE(S_ISFIFO(info("fifo").st_mode));
}

TEST_F(Replace, FailuresLeaveTheOldFile) {
  struct Case {
    const char* setup;  ///< Shell commands that make the folder.
    const char* what;
    int error;
  } cases[] = {
      {"mkdir data", "cannot open for writing", EISDIR},
      {"ln -s missing/table data", "cannot open for writing", ENOENT},
      {"ln -s data data", "cannot open for writing", ELOOP},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(0, std::system((std::string("rm -rf ./* && ") + c.setup).c_str()));
    const std::vector<std::string> before = names(".");
    Replacement r;
    const ReplaceError e = begin_replacement("data", r);
    EXPECT_STREQ(c.what, e.what) << c.setup;
    EXPECT_EQ(c.error, e.error) << c.setup << ": " << std::strerror(e.error);
    EXPECT_EQ(before, names(".")) << c.setup;
  }
  // A rename that fails is reported; the old file is still whole. The program's end
  // then removes the temporary file.
  ASSERT_EQ(0, std::system("rm -rf ./* && echo old > data"));
  Replacement r;
  ASSERT_EQ(nullptr, begin_replacement("data", r).what);
  ASSERT_EQ(0, std::system("rm data && mkdir data && touch data/x"));
  const ReplaceError e = finish_replacement(r);
  EXPECT_STREQ("cannot replace the file", e.what);
  EXPECT_TRUE(e.error == EISDIR || e.error == ENOTEMPTY) << std::strerror(e.error);
}

}  // namespace
}  // namespace textio
