#include "posix/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

#include "testkit/faults.h"
#include "testkit/scratch.h"

namespace posix {
namespace {

/// Whether path names anything.
bool exists(const std::string& path) {
  struct stat st = {};
  return lstat(path.c_str(), &st) == 0;
}

/// Notes mine/data for removal through a descriptor of mine that is closed at once, its
/// number then taken by a descriptor of theirs (which also holds a data): the note must
/// still name the file in mine. Returns theirs's descriptor, or -1.
int note_then_reuse_the_number() {
  const int mine = open("mine", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (mine < 0) return -1;
  block_ending_signals();
  const int noted = remove_on_end(mine, "data");
  unblock_ending_signals();
  close(mine);
  const int theirs = open("theirs", O_PATH | O_DIRECTORY | O_CLOEXEC);
  return noted == 0 && theirs == mine ? theirs : -1;
}

TEST(Signals, TheNoteOfAFileToRemoveOwnsItsFolder) {
  // Each case: how the program ends, and whether the noted file goes. Whatever becomes
  // of the descriptor the note was given, the note removes the file it named, not one
  // of the same name in a folder that took the descriptor's number.
  enum End { fatal_end, ending_signal, kept };
  struct Case {
    End end;
    bool removed;
  } cases[] = {{fatal_end, true}, {ending_signal, true}, {kept, false}};
  testkit::ScratchFolder scratch;
  ASSERT_NO_FATAL_FAILURE(scratch.create_and_enter("deriv_signals_test"));
  ASSERT_EQ(0, mkdir("mine", 0700));
  ASSERT_EQ(0, mkdir("theirs", 0700));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    if (c.end == ending_signal && testkit::no_fork()) continue;  // a forked process hangs here
    std::ofstream("mine/data") << "temporary\n";
    std::ofstream("theirs/data") << "theirs\n";
    if (c.end == ending_signal) {
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        set_up_signals();
        if (note_then_reuse_the_number() < 0) _exit(2);
        raise(SIGTERM);
        _exit(3);
      }
      int status = 0;
      ASSERT_EQ(child, waitpid(child, &status, 0));
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    } else {
      const int theirs = note_then_reuse_the_number();
      ASSERT_GE(theirs, 0);
      if (c.end == kept) keep_file();
      EXPECT_EQ(nullptr, remove_noted_file());
      close(theirs);
    }
    EXPECT_EQ(!c.removed, exists("mine/data"));
    EXPECT_TRUE(exists("theirs/data"));
  }
}

}  // namespace
}  // namespace posix
