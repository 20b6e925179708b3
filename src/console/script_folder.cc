#include "console/script_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "console/end.h"

namespace study {
namespace {

/// The folder of the plot scripts, relative to the folder of the installed programs, as
/// the build's install layout has it (../share/deriv by default).
constexpr std::string_view installed_scripts = DERIV_INSTALLED_SCRIPTS;

/// A path, in a buffer of its own: nothing here may throw, since under a small address
/// space not even an exception could be had.
struct path_buffer {
  char text[PATH_MAX] = {};
  size_t length = 0;
};

/// The folder of the running executable (the kernel's link resolves every link on the
/// way); false where it cannot be read.
bool executable_folder(path_buffer& folder) {
  const ssize_t length = readlink("/proc/self/exe", folder.text, sizeof folder.text - 1);
  if (length <= 0 || length >= static_cast<ssize_t>(sizeof folder.text - 1)) return false;
  const std::string_view exe(folder.text, static_cast<size_t>(length));
  const size_t slash = exe.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return false;
  folder.length = slash;
  folder.text[slash] = '\0';
  return true;
}

/// The folder that relative names, as seen from folder: each leading ../ takes one name
/// off folder; false where the result does not fit.
bool beside(const path_buffer& folder, std::string_view relative, path_buffer& out) {
  std::string_view base(folder.text, folder.length);
  while (relative.starts_with("../") && base.rfind('/') != std::string_view::npos) {
    base = base.substr(0, base.rfind('/'));
    relative.remove_prefix(3);
  }
  if (base.size() + 1 + relative.size() >= sizeof out.text) return false;
  std::memcpy(out.text, base.data(), base.size());
  out.text[base.size()] = '/';
  std::memcpy(out.text + base.size() + 1, relative.data(), relative.size());
  out.length = base.size() + 1 + relative.size();
  out.text[out.length] = '\0';
  return true;
}

/// Whether path names a folder.
bool is_folder(const char* path) {
  struct stat status {};
  return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

void add_script_folder() {
  path_buffer folder;
  if (!executable_folder(folder)) return;
  path_buffer installed;
  const path_buffer& scripts =
      beside(folder, installed_scripts, installed) && is_folder(installed.text) ? installed
                                                                                : folder;
  // A colon separates the folders of the list: a folder with one in its name cannot be
  // named there.
  const std::string_view name(scripts.text, scripts.length);
  if (name.find(':') != std::string_view::npos) return;
  const char* listed = std::getenv("GNUPLOT_LIB");
  const std::string_view before = listed != nullptr ? listed : "";
  const size_t size = before.size() + 1 + name.size() + 1;
  // malloc, since even a new that does not throw needs an exception inside, which a small
  // address space may not have room for.
  const std::unique_ptr<char, decltype(&std::free)> value(static_cast<char*>(std::malloc(size)),
                                                          &std::free);
  if (!value) {
    textio::diagnose("GNUPLOT_LIB", std::strerror(ENOMEM));
    return;
  }
  char* end = value.get();
  if (!before.empty()) {
    end = std::copy(before.begin(), before.end(), end);
    *end++ = ':';
  }
  end = std::copy(name.begin(), name.end(), end);
  *end = '\0';
  if (setenv("GNUPLOT_LIB", value.get(), 1) != 0)
    textio::diagnose("GNUPLOT_LIB", std::strerror(errno));
}

}  // namespace study
