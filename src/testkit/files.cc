/*
 * Helpers that list, read, make and stat a test's files by path, sharing no state between calls.
 */
#include "testkit/files.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace testkit {

std::vector<std::string> names(const std::string& folder) {
  std::vector<std::string> out;
  DIR* d = opendir(folder.c_str());
  if (d == nullptr) return out;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") out.push_back(n);
  }
  closedir(d);
  // readdir promises no order, so sorting lets a test compare the whole list.
  std::sort(out.begin(), out.end());
  return out;
}

std::string content(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

void put(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path) << text;
  // The umask can't narrow a mode set by chmod, and the temporary stream has already closed, its
  // text written.
  chmod(path.c_str(), mode);
}

struct stat info(const std::string& path) {
  struct stat st = {};
  // On failure the test goes on, with st still zeroed.
  EXPECT_EQ(0, lstat(path.c_str(), &st)) << path;
  return st;
}

}  // namespace testkit
