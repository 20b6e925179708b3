// A folder of a test's own, made fresh in the temporary folder and removed with all it
// holds at the end, as ninja's ScopedTempDir: the scratch of every test that makes files,
// so that none writes where another test, or another user, does.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <utility>

namespace testkit {

/// The folder the tests make their files in: TMPDIR where it is set, else GoogleTest's.
std::string temporary_folder();

/// A new file in temporary_folder(), open for reading and writing, its name already
/// gone, so that nothing is left of it when it is closed; -1 where it cannot be made.
int scratch_file();

/// A new folder of the test's own in temporary_folder(), removed with all it holds when
/// the scratch goes (or at cleanup).
class ScratchFolder {
 public:
  /// No folder yet.
  ScratchFolder() = default;

  /// Not copied: the folder is removed once.
  ScratchFolder(const ScratchFolder&) = delete;

  /// Not copied, as above.
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  /// Removes the folder, as cleanup does.
  ~ScratchFolder() { cleanup(); }

  /// Makes the folder, named prefix and six random characters, mode 0700; a failure is
  /// the test's fatal failure.
  void create(const std::string& prefix);

  /// Makes the folder as create does, then makes it the working folder with the umask
  /// 022, for the tests that give files their bare names.
  void create_and_enter(const std::string& prefix);

  /// Goes back to the working folder and the umask of before, where it was entered, and
  /// removes the folder with all it holds; a failure is the test's failure.
  void cleanup();

  /// The folder's full name; empty until it is made, and again once it is removed.
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string before_;  ///< The working folder before it was entered; empty: not entered.
  mode_t mask_ = 0;     ///< The umask before it was entered.
};

/// A fixture whose every test runs in a scratch folder of its own, named after prefix,
/// as its working folder with the umask 022; the faults armed (faults.h) are disarmed
/// at the end, whatever the test asserted.
class InScratchFolder : public ::testing::Test {
 protected:
  /// Makes the scratch folder, named after prefix, for each test of the fixture.
  explicit InScratchFolder(std::string prefix) : prefix_(std::move(prefix)) {}

  /// Makes and enters the scratch folder; a fixture that does more calls it first.
  void SetUp() override;

  /// Disarms the faults, leaves the scratch folder and removes it.
  void TearDown() override;

  ScratchFolder scratch_;  ///< The test's folder.

 private:
  std::string prefix_;
};

}  // namespace testkit
