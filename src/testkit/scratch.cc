/*
 * Gives tests throwaway files and folders under one temporary root. A ScratchFolder records each
 * step as it succeeds, and cleanup undoes just the recorded ones, then clears the records. The
 * destructor's cleanup after TearDown therefore finds nothing to do.
 */
#include "testkit/scratch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "testkit/faults.h"

namespace testkit {

std::string temporary_folder() {
  const char* set = std::getenv("TMPDIR");
  std::string folder = set != nullptr && *set != '\0' ? set : ::testing::TempDir();
  if (folder.back() != '/') folder += '/';
  return folder;
}

int scratch_file() {
  std::string name = temporary_folder() + "deriv_test_XXXXXX";
  // mkstemp writes the real name over the X's in name itself, and unlink needs that name.
  const int fd = mkstemp(name.data());
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

void ScratchFolder::create(const std::string& prefix) {
  std::string name = temporary_folder() + prefix + "_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(name.data())) << name << ": " << std::strerror(errno);
  path_ = name;
}

void ScratchFolder::create_and_enter(const std::string& prefix) {
  // A fatal assertion returns only from create, so this check stops the steps below from running
  // without a folder.
  ASSERT_NO_FATAL_FAILURE(create(prefix));
  char here[4096];
  ASSERT_NE(nullptr, getcwd(here, sizeof here)) << std::strerror(errno);
  ASSERT_EQ(0, chdir(path_.c_str())) << path_ << ": " << std::strerror(errno);
  // Set only after chdir succeeds, since a nonempty before_ makes cleanup restore both folder and
  // umask.
  before_ = here;
  mask_ = umask(022);
}

void ScratchFolder::cleanup() {
  if (!before_.empty()) {
    umask(mask_);
    EXPECT_EQ(0, chdir(before_.c_str())) << before_ << ": " << std::strerror(errno);
    before_.clear();
  }
  if (path_.empty()) return;
  std::error_code error;
  // With an error_code, a failed removal is reported below rather than thrown, which matters
  // because the destructor runs this too.
  std::filesystem::remove_all(path_, error);
  EXPECT_FALSE(error) << path_ << ": " << error.message();
  path_.clear();
}

void InScratchFolder::SetUp() { scratch_.create_and_enter(prefix_); }

void InScratchFolder::TearDown() {
  fault = Fault();
  second_fault = Fault();
  scratch_.cleanup();
}

}  // namespace testkit
