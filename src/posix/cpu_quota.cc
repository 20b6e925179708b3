#include "posix/cpu_quota.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "posix/fd.h"

namespace posix {
namespace {

/// A file read line by line through a buffer of its own, allocating nothing; a line
/// longer than the buffer is passed over.
class Lines {
 public:
  /// Opens path; no lines where it cannot be opened.
  explicit Lines(const char* path) : fd_(open(path, O_RDONLY | O_CLOEXEC)) {}

  /// The next line, without its line end, in line; false at the end.
  bool next(std::string_view& line) {
    for (bool too_long = false;;) {
      if (const char* end =
              static_cast<const char*>(std::memchr(buffer_ + start_, '\n', end_ - start_))) {
        line = {buffer_ + start_, static_cast<size_t>(end - (buffer_ + start_))};
        start_ = static_cast<size_t>(end - buffer_) + 1;
        if (!too_long) return true;
        too_long = false;
        continue;
      }
      if (start_ == 0 && end_ == sizeof buffer_) {  // a line that does not fit
        too_long = true;
        end_ = 0;
      }
      std::memmove(buffer_, buffer_ + start_, end_ - start_);
      end_ -= start_;
      start_ = 0;
      ssize_t n = 0;
      while ((n = read(fd_.get(), buffer_ + end_, sizeof buffer_ - end_)) < 0 && errno == EINTR) {
      }
      if (n <= 0) {
        // A last line without a line end.
        if (too_long || end_ == 0) return false;
        line = {buffer_, end_};
        end_ = 0;
        return true;
      }
      end_ += static_cast<size_t>(n);
    }
  }

 private:
  Fd fd_;
  char buffer_[4096] = {};
  size_t start_ = 0;
  size_t end_ = 0;
};

/// The next blank-separated field of text, taken from its front.
std::string_view field(std::string_view& text) {
  const size_t begin = std::min(text.find_first_not_of(' '), text.size());
  text.remove_prefix(begin);
  const size_t end = std::min(text.find(' '), text.size());
  const std::string_view out = text.substr(0, end);
  text.remove_prefix(end);
  return out;
}

/// Whether the comma-separated list holds item.
bool lists(std::string_view list, std::string_view item) {
  while (!list.empty()) {
    const size_t comma = std::min(list.find(','), list.size());
    if (list.substr(0, comma) == item) return true;
    list.remove_prefix(std::min(comma + 1, list.size()));
  }
  return false;
}

/// A path, in a buffer of its own.
struct Path {
  char text[PATH_MAX] = {};
  size_t length = 0;
  bool found = false;

  /// Sets the path to text, with mountinfo's escapes (\040 for a blank) undone; false
  /// where it does not fit.
  bool set(std::string_view escaped) {
    length = 0;
    for (size_t i = 0; i < escaped.size(); ++i) {
      char c = escaped[i];
      if (c == '\\' && i + 3 < escaped.size()) {
        int value = 0;
        const auto [end, ec] =
            std::from_chars(escaped.data() + i + 1, escaped.data() + i + 4, value, 8);
        if (ec == std::errc() && end == escaped.data() + i + 4) {
          c = static_cast<char>(value);
          i += 3;
        }
      }
      if (length + 1 >= sizeof text) return false;
      text[length++] = c;
    }
    text[length] = '\0';
    found = true;
    return true;
  }
};

/// A cgroup hierarchy the process is in: where it is mounted, the folder of the mount's
/// root, and the process's cgroup in it.
struct Hierarchy {
  Path cgroup;  ///< The process's cgroup, as /proc/self/cgroup names it.
  Path root;    ///< The cgroup that the mount shows at its mount point.
  Path point;   ///< The mount point.
};

/// The whole number in text, or -1.
int64_t number(std::string_view text) {
  int64_t value = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() ? value : -1;
}

/// The first line of the file name in the folder folder, blank-separated fields and all.
std::string_view first_line(const char* folder, const char* name, char (&out)[64]) {
  char path[PATH_MAX];
  const int n = std::snprintf(path, sizeof path, "%s/%s", folder, name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return {};
  const Fd fd(open(path, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return {};
  const ssize_t got = read(fd.get(), out, sizeof out);
  if (got <= 0) return {};
  const std::string_view text(out, static_cast<size_t>(got));
  return text.substr(0, std::min(text.find('\n'), text.size()));
}

/// The CPUs' worth of time quota over period allows, rounded up: 0 for no quota.
int cpus(int64_t quota, int64_t period) {
  if (quota <= 0 || period <= 0) return 0;
  // Rounded up without quota + period, which may pass the largest int64_t: the files
  // may hold any number, whatever the kernel writes.
  const int64_t whole = quota / period + (quota % period != 0 ? 1 : 0);
  return static_cast<int>(std::min<int64_t>(whole, INT_MAX));
}

/// The quota of one cgroup folder: v2's cpu.max ("max 100000", "150000 100000"), or
/// v1's two files; 0 for none.
int folder_quota(const char* folder, bool v2) {
  char first[64];
  char second[64];
  if (v2) {
    std::string_view line = first_line(folder, "cpu.max", first);
    const std::string_view quota = field(line);
    return cpus(number(quota), number(field(line)));
  }
  return cpus(number(first_line(folder, "cpu.cfs_quota_us", first)),
              number(first_line(folder, "cpu.cfs_period_us", second)));
}

/// The least quota along the process's cgroup in the hierarchy h and its parents up to
/// the mount's root; 0 for none.
int hierarchy_quota(const Hierarchy& h, bool v2) {
  if (!h.cgroup.found || !h.point.found) return 0;
  const std::string_view cgroup(h.cgroup.text, h.cgroup.length);
  std::string_view root(h.root.text, h.root.length);
  if (root == "/") root = {};
  // The process's cgroup must lie under the mount's root to be seen there.
  if (!cgroup.starts_with(root) || (cgroup.size() > root.size() && cgroup[root.size()] != '/'))
    return 0;
  const std::string_view below = cgroup.substr(root.size());
  char folder[PATH_MAX];
  if (h.point.length + below.size() + 1 > sizeof folder) return 0;
  std::memcpy(folder, h.point.text, h.point.length);
  std::memcpy(folder + h.point.length, below.data(), below.size());
  size_t length = h.point.length + below.size();
  while (length > h.point.length && folder[length - 1] == '/') --length;
  int least = 0;
  for (;;) {
    folder[length] = '\0';
    const int quota = folder_quota(folder, v2);
    if (quota > 0 && (least == 0 || quota < least)) least = quota;
    if (length <= h.point.length) return least;
    while (length > h.point.length && folder[length - 1] != '/') --length;
    while (length > h.point.length && folder[length - 1] == '/') --length;
  }
}

}  // namespace

int quota_cpus(const char* mountinfo, const char* cgroups) {
  // Static: a path each, too many for a small stack.
  static Hierarchy v2;
  static Hierarchy v1;
  v2 = Hierarchy();
  v1 = Hierarchy();
  std::string_view line;
  // "0::/path" for v2; "4:cpu,cpuacct:/path" for v1's hierarchy of the cpu controller.
  for (Lines lines(cgroups); lines.next(line);) {
    const size_t first = line.find(':');
    const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    if (line.substr(0, first) == "0" && controllers.empty()) v2.cgroup.set(path);
    if (lists(controllers, "cpu")) v1.cgroup.set(path);
  }
  // "36 35 0:30 /root /mount/point options [optional fields] - type source super-options".
  for (Lines lines(mountinfo); lines.next(line);) {
    std::string_view rest = line;
    field(rest);
    field(rest);
    field(rest);
    const std::string_view root = field(rest);
    const std::string_view point = field(rest);
    std::string_view f;
    while (!(f = field(rest)).empty() && f != "-") {
    }
    const std::string_view type = field(rest);
    field(rest);
    const std::string_view options = field(rest);
    Hierarchy* h = type == "cgroup2"                           ? &v2
                   : type == "cgroup" && lists(options, "cpu") ? &v1
                                                               : nullptr;
    if (h != nullptr && !h->point.found) {
      h->root.set(root);
      h->point.set(point);
    }
  }
  const int quota2 = hierarchy_quota(v2, true);
  const int quota1 = hierarchy_quota(v1, false);
  if (quota2 == 0 || quota1 == 0) return std::max(quota2, quota1);
  return std::min(quota2, quota1);
}

int quota_cpus() { return quota_cpus("/proc/self/mountinfo", "/proc/self/cgroup"); }

}  // namespace posix
