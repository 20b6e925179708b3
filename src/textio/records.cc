#include "textio/records.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace textio {
namespace {

/// Writes the digits that to_chars gives into a field of width columns at out,
/// right-aligned, and returns the end of the field.
///
/// The digits go into a scratch buffer behind a run of blanks, and the field is copied
/// from its last width characters: two copies of a fixed size and no branch on the
/// length, which matters when a run writes six thousand numbers.
template <size_t width, typename Convert>
char* put_field(char* out, Convert convert) {
  static_assert(width <= 16);
  char scratch[16 + 32];
  std::memset(scratch, ' ', 16);
  char* end = convert(scratch + 16, scratch + sizeof scratch);
  std::memcpy(out, end - width, width);
  return out + width;
}

/// Writes an integer in its fixed-width field.
char* put_integer(char* out, int32_t value) {
  return put_field<int_width>(
      out, [value](char* first, char* last) { return std::to_chars(first, last, value).ptr; });
}

/// Writes a single-precision value in its fixed-width field.
///
/// std::to_chars without a precision gives the shortest digits that read back to the
/// same float, so the text is exact without printing noise digits. In the middle range
/// of magnitudes (and for zero) fixed point is the easier read; outside it the fixed form
/// would grow long with zeros, so the exponent form takes over. Both fit real_width.
char* put_real(char* out, float value) {
  float magnitude = std::fabs(value);
  bool fixed = value == 0.0f || (magnitude >= fixed_bottom && magnitude < fixed_top);
  std::chars_format format = fixed ? std::chars_format::fixed : std::chars_format::scientific;
  return put_field<real_width>(out, [value, format](char* first, char* last) {
    return std::to_chars(first, last, value, format).ptr;
  });
}

/// Writes the whole of line to out, or ends the program naming the stream.
void put(OutStream& out, std::string_view line) {
  if (std::fwrite(line.data(), 1, line.size(), out.file) != line.size() ||
      (out.console && std::fflush(out.file) != 0))
    fatal(out.name, std::string("cannot write: ") + std::strerror(errno));
}

/// The file being written in place of another, while it is not complete: the program's
/// end on a failure removes it, so that the file it was to replace stays as it was.
struct Replacement {
  std::string temporary;  ///< The new content's file, beside the target.
  std::string target;     ///< The file it replaces once it is complete and closed.
};
Replacement replacement;

/// The regular file that writing name replaces: name itself, or the file that a
/// symbolic link name points to, so that the link stays. Empty where name is written
/// in place: a device, a FIFO, anything but a regular file, and a link to nothing.
std::string replaced_path(const char* name) {
  struct stat st = {};
  if (lstat(name, &st) != 0) return errno == ENOENT ? name : "";
  if (S_ISREG(st.st_mode)) return name;
  if (!S_ISLNK(st.st_mode)) return "";
  char resolved[PATH_MAX];
  if (realpath(name, resolved) == nullptr) return "";
  if (stat(resolved, &st) != 0 || !S_ISREG(st.st_mode)) return "";
  return resolved;
}

/// Creates the file that will replace target, in its folder, with the permissions a
/// newly created file gets, and opens it for writing.
std::FILE* open_replacement(const char* name, const std::string& target) {
  size_t slash = target.rfind('/') + 1;  // 0 when there is no slash
  std::string temporary = target.substr(0, slash) + "." + target.substr(slash) + ".XXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) fatal(name, std::string("cannot open for writing: ") + std::strerror(errno));
  replacement = {temporary, target};
  mode_t mask = umask(0);
  umask(mask);
  std::FILE* file = nullptr;
  if (fchmod(fd, 0666 & ~mask) != 0 || (file = fdopen(fd, "w")) == nullptr) {
    int error = errno;
    close(fd);
    fatal(name, std::string("cannot open for writing: ") + std::strerror(error));
  }
  return file;
}

}  // namespace

size_t record_bound(std::span<const Item> items) {
  size_t bound = 2;  // the leading blank and the line end
  for (const Item& item : items) {
    if (item.kind == ItemKind::text) bound += 1 + item.text.size();
    if (item.kind == ItemKind::integer) bound += 1 + int_width;
    if (item.kind == ItemKind::real) bound += 1 + real_width;
  }
  return bound;
}

char* render_record(std::span<const Item> items, char* out) {
  *out++ = ' ';
  bool after_number = false;
  bool first = true;
  for (const Item& item : items) {
    // A number is a field of its own: one blank keeps it apart from whatever stands
    // before it, even when its value fills the whole field. A text after a number gets
    // one blank too; two texts in a row are joined as they are.
    if (item.kind == ItemKind::text) {
      if (after_number) *out++ = ' ';
      out = std::copy(item.text.begin(), item.text.end(), out);
    } else {
      if (!first) *out++ = ' ';
      out = item.kind == ItemKind::integer ? put_integer(out, item.integer)
                                           : put_real(out, item.real);
    }
    after_number = item.kind != ItemKind::text;
    first = false;
  }
  *out++ = '\n';
  return out;
}

const char* program_name = "deriv";

OutStream console_output() { return {stdout, "console output", true}; }

OutStream open_output(const char* name) {
  // A buffer large enough for the whole result file of a full run keeps its writing to
  // a couple of system calls; one file is open at a time, so one buffer serves.
  static char buffer[1 << 17];
  // A regular file is replaced whole: the new content goes to a file of its own, which
  // is renamed over the old one once it is complete. A failed run leaves the old file
  // as it was, and two runs at once leave one of them whole. Anything else (a device, a
  // FIFO) is written in place, so that its own failures are still reported.
  const std::string target = replaced_path(name);
  std::FILE* file = target.empty() ? std::fopen(name, "w") : open_replacement(name, target);
  if (file == nullptr) fatal(name, std::string("cannot open for writing: ") + std::strerror(errno));
  if (std::setvbuf(file, buffer, _IOFBF, sizeof buffer) != 0)
    fatal(name, "cannot set up the output buffer");
  return {file, name, false};
}

void write_record(OutStream& out, std::initializer_list<Item> items) {
  write_record(out, std::span<const Item>(items.begin(), items.size()));
}

void write_record(OutStream& out, std::span<const Item> items) {
  // One line buffer for the whole run: it grows to the longest record and no further,
  // so writing allocates nothing per record.
  static std::string line;
  size_t bound = record_bound(items);
  if (line.size() < bound) line.resize(bound);
  char* end = render_record(items, line.data());
  put(out, {line.data(), static_cast<size_t>(end - line.data())});
}

void flush_console() {
  if (std::fflush(stdout) != 0)
    fatal("console output", std::string("cannot write: ") + std::strerror(errno));
}

void close_output(OutStream& out) {
  // What is still buffered is written here, so a full disk may first show now; a
  // replacement is also on the disk before it takes the old file's place.
  const bool replacing = !replacement.temporary.empty();
  bool written = std::fflush(out.file) == 0 && (!replacing || fsync(fileno(out.file)) == 0);
  int error = errno;
  if (std::fclose(out.file) != 0 && written) {
    written = false;
    error = errno;
  }
  out.file = nullptr;
  if (!written) fatal(out.name, std::string("cannot write: ") + std::strerror(error));
  if (replacing) {
    if (std::rename(replacement.temporary.c_str(), replacement.target.c_str()) != 0)
      fatal(out.name, std::string("cannot replace the file: ") + std::strerror(errno));
    replacement = {};
  }
}

void catch_write_signals() {
  // A closed pipe and the file size limit would end the program by a signal, silently;
  // ignored, they fail the write instead, and the failure is reported as any other.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void fatal(std::string_view stream, std::string_view cause) {
  if (!replacement.temporary.empty()) unlink(replacement.temporary.c_str());
  std::fprintf(stderr, "%s: %.*s: %.*s\n", program_name, static_cast<int>(stream.size()),
               stream.data(), static_cast<int>(cause.size()), cause.data());
  std::exit(EXIT_FAILURE);
}

}  // namespace textio
