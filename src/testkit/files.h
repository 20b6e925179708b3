// The files a test makes and looks at, by their names: what a folder holds, a file's
// content, a file made with a mode, a name's status.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

namespace testkit {

/// The names in folder, dot files included, sorted; none where it cannot be read.
std::vector<std::string> names(const std::string& folder);

/// The content of the file path; empty where it cannot be read.
std::string content(const std::string& path);

/// Makes the file path (or empties it) with text, then gives it mode.
void put(const std::string& path, const std::string& text, mode_t mode = 0644);

/// The status of path itself, a link not followed; a failure is the test's failure.
struct stat info(const std::string& path);

}  // namespace testkit
