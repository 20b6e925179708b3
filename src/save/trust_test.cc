#include "save/trust.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

namespace save {
namespace {

/// The status of a folder or an entry: its mode bits and its owner; the rest is not the
/// rule's.
struct stat status(mode_t mode, uid_t owner) {
  struct stat st = {};
  st.st_mode = mode;
  st.st_uid = owner;
  return st;
}

// The users of the table: the user who runs the program, another user, and a third one.
constexpr uid_t root = 0;
constexpr uid_t me = 1000;
constexpr uid_t other = 2000;
constexpr uid_t third = 3000;

TEST(Trust, TheRuleForEachFolderAndOwner) {
  // Each case: the folder's mode and owner, the entry's owner, the user; then what the
  // rule says, and whether someone it does not trust may add a name to the folder, or
  // take one of the user's away.
  struct Case {
    const char* folder;
    mode_t mode;
    uid_t folder_owner;
    uid_t entry_owner;
    uid_t user;
    Distrust want;
    bool add;
    bool replace;
  } cases[] = {
      {"the user's own", S_IFDIR | 0755, me, other, me, Distrust::none, false, false},
      {"the user's own, group-writable", S_IFDIR | 0775, me, other, me, Distrust::open_to_others,
       true, true},
      {"the user's own, group-writable", S_IFDIR | 0775, me, me, me, Distrust::none, true, true},
      // As /tmp: another user's is refused; the user's own and root's are not.
      {"/tmp", S_IFDIR | 01777, root, other, me, Distrust::sticky_open_to_all, true, false},
      {"/tmp", S_IFDIR | 01777, root, me, me, Distrust::none, true, false},
      {"/tmp", S_IFDIR | 01777, root, root, me, Distrust::none, true, false},
      // Another user's sticky folder: its owner, who may take any name away, is trusted
      // no more than in their 755 folder.
      {"another user's sticky", S_IFDIR | 01777, other, other, me, Distrust::sticky_open_to_all,
       true, true},
      {"another user's sticky", S_IFDIR | 01777, other, third, me, Distrust::sticky_open_to_all,
       true, true},
      {"another user's sticky", S_IFDIR | 01777, other, me, me, Distrust::none, true, true},
      {"the user's own sticky", S_IFDIR | 01777, me, other, me, Distrust::sticky_open_to_all, true,
       false},
      // A course folder that its group may write, sticky or not: a member's is refused,
      // the folder owner's too.
      {"course 2775", S_IFDIR | 02775, root, other, me, Distrust::open_to_others, true, true},
      {"course 2775", S_IFDIR | 02775, other, other, me, Distrust::open_to_others, true, true},
      {"course 3770", S_IFDIR | 03770, root, other, me, Distrust::open_to_others, true, false},
      {"course 3770", S_IFDIR | 03770, other, other, me, Distrust::open_to_others, true, true},
      {"course 3770", S_IFDIR | 03770, other, third, me, Distrust::open_to_others, true, true},
      {"open to all, not sticky", S_IFDIR | 0777, root, other, me, Distrust::open_to_others, true,
       true},
      // Root's is trusted in a folder others may write that is not root's.
      {"course 2775", S_IFDIR | 02775, other, root, me, Distrust::none, true, true},
      {"another user's sticky", S_IFDIR | 01777, other, root, me, Distrust::none, true, true},
      // Root in a student's own folder: the student's is refused, root's own is not.
      {"a student's", S_IFDIR | 0755, other, other, root, Distrust::anothers_folder, true, true},
      {"a student's", S_IFDIR | 0700, other, root, root, Distrust::none, true, true},
      {"another user's", S_IFDIR | 0755, other, other, me, Distrust::anothers_folder, true, true},
      {"another user's, sticky", S_IFDIR | 01755, other, other, me, Distrust::anothers_folder, true,
       true},
      {"a student's, sticky", S_IFDIR | 01755, other, other, root, Distrust::anothers_folder, true,
       true},
      // A folder only root may write: what is in it is root's doing.
      {"root's", S_IFDIR | 0755, root, other, me, Distrust::none, false, false},
      {"root's", S_IFDIR | 0755, root, root, me, Distrust::none, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + ", mode " + std::to_string(c.mode & 07777) +
                 ", entry of " + std::to_string(c.entry_owner) + ", user " +
                 std::to_string(c.user));
    const struct stat folder = status(c.mode, c.folder_owner);
    EXPECT_EQ(c.want, distrust(folder, status(S_IFLNK | 0777, c.entry_owner), c.user));
    EXPECT_EQ(c.add, others_may_add(folder, c.user));
    EXPECT_EQ(c.replace, others_may_replace(folder, c.user));
  }
}

TEST(Trust, AFileWithOtherHardLinksWhereOthersMayAddANameToItsFolder) {
  // Each case: the folder's mode and owner, the entry's type and number of links, the
  // user; then what the rule says. The entry is the user's own: a hard link carries the
  // owner of the file it names.
  struct Case {
    mode_t mode;
    uid_t folder_owner;
    mode_t type;
    nlink_t links;
    uid_t user;
    Distrust want;
  } cases[] = {
      {S_IFDIR | 01777, root, S_IFREG, 2, me, Distrust::sticky_open_to_all},
      {S_IFDIR | 01777, root, S_IFREG, 1, me, Distrust::none},
      {S_IFDIR | 02775, root, S_IFREG, 3, me, Distrust::open_to_others},
      {S_IFDIR | 0755, other, S_IFREG, 2, me, Distrust::anothers_folder},
      {S_IFDIR | 0755, other, S_IFREG, 2, root, Distrust::anothers_folder},
      {S_IFDIR | 0755, me, S_IFREG, 2, me, Distrust::none},     // no one else may add
      {S_IFDIR | 0755, root, S_IFREG, 2, me, Distrust::none},   // root's doing
      {S_IFDIR | 01777, root, S_IFIFO, 2, me, Distrust::none},  // no file of the user's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode & 07777) + ", folder of " +
                 std::to_string(c.folder_owner) + ", " + std::to_string(c.links) + " links");
    struct stat entry = status(c.type | 0644, c.user);
    entry.st_nlink = c.links;
    EXPECT_EQ(c.want, distrust_links(status(c.mode, c.folder_owner), entry, c.user));
  }
}

TEST(Trust, TheWordsOfARefusal) {
  // Each case: the refusal's parts, then the line it makes.
  struct Case {
    const char* lead;
    const char* what;
    Distrust why;
    const char* done;
    const char* want;
  } cases[] = {
      {"cannot open for writing: ", "link", Distrust::sticky_open_to_all, "followed",
       "cannot open for writing: another user's link in a sticky folder open to all is not "
       "followed"},
      {"", "script", Distrust::open_to_others, "run",
       "another user's script in a folder others may write is not run"},
      {"", "folder", Distrust::anothers_folder, "entered",
       "another user's folder in another user's folder is not entered"},
  };
  for (const Case& c : cases) {
    char out[refusal_size];
    EXPECT_EQ(c.want, refusal(out, c.lead, c.what, c.why, c.done));
    EXPECT_STREQ(c.want, out);
  }
  char linked[refusal_size];
  EXPECT_EQ(
      "cannot open for writing: a file with other hard links in a sticky folder open to all is "
      "not written into",
      links_refusal(linked, "cannot open for writing: ", "file", Distrust::sticky_open_to_all,
                    "written into"));
  // A lead too long for the line is cut, and the line still ends with a null.
  char out[refusal_size];
  const std::string lead(300, 'l');
  EXPECT_EQ(std::string(refusal_size - 1, 'l'),
            refusal(out, lead, "link", Distrust::open_to_others, "followed"));
  EXPECT_EQ(std::string(refusal_size - 1, 'l'), out);
}

}  // namespace
}  // namespace save
