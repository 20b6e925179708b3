#include "plots/script_folder.h"

#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>

#include "posix/diagnose.h"
#include "save/trust.h"
#include "save/walk.h"

namespace plots {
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

/// The path of the running executable, every link on the way resolved: the kernel's
/// link where /proc is there, else the name the program was started by (as the kernel
/// keeps it for the program, relative to the working folder it started in), which is
/// resolved by hand; false where neither can be had.
bool executable_path(path_buffer& exe) {
  const ssize_t length = readlink("/proc/self/exe", exe.text, sizeof exe.text - 1);
  if (length > 0 && length < static_cast<ssize_t>(sizeof exe.text - 1)) {
    exe.length = static_cast<size_t>(length);
    exe.text[length] = '\0';
    return true;
  }
  // The kernel hands the name's address over as a number.
  const char* started =
      reinterpret_cast<const char*>(getauxval(AT_EXECFN));  // NOLINT(performance-no-int-to-ptr)
  if (started == nullptr || realpath(started, exe.text) == nullptr) return false;
  exe.length = std::strlen(exe.text);
  return true;
}

/// The folder of the running executable; false where it cannot be found.
bool executable_folder(path_buffer& folder) {
  if (!executable_path(folder)) return false;
  const std::string_view exe(folder.text, folder.length);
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

/// The plot scripts' folder, once add_script_folder has found it.
path_buffer found;

/// What judge_folder finds of a folder for the plot scripts.
enum class Judged {
  usable,   ///< It may hold them.
  absent,   ///< There is no folder there, or it cannot be reached.
  refused,  ///< It is there, but others could put their own scripts in it.
};

/// Whether the folder named by the full name path may hold the scripts that gnuplot
/// runs as the user, judged for user: the rule passes every step to it, and no one it
/// does not trust may add a script to it or make the name lead elsewhere. Where it may
/// not, why says so.
Judged judge_folder(const char* path, uid_t user, char (&why)[save::refusal_size]) {
  save::Place place;
  save::walk(path, place, user);
  if (place.reached == save::Reached::refused) {
    save::refusal(why, "", place.what, place.why, place.done);
    return Judged::refused;
  }
  if (place.reached != save::Reached::end || place.found != 0 || !S_ISDIR(place.st.st_mode))
    return Judged::absent;
  if (const save::Distrust distrust = save::distrust(place.folder, place.st, user);
      distrust != save::Distrust::none) {
    save::refusal(why, "", "folder", distrust, "used");
    return Judged::refused;
  }
  const char* cause = place.may_change ? "others may make its name lead elsewhere"
                      : save::others_may_add(place.st, user) ? "others may add a script to it"
                                                             : nullptr;
  if (cause == nullptr) return Judged::usable;
  std::snprintf(why, sizeof why, "%s", cause);
  return Judged::refused;
}

/// The users whom the user already trusts with the program's own code: the owner of
/// the running program and of each folder on the way to it, any of whom could have put
/// another program in its place; at most a few, and root among them (it owns /).
struct Delegates {
  uid_t uid[16] = {};
  int count = 0;
};

/// Adds uid to delegates, once; where there is no room, it is left out, which only
/// narrows the trust.
void add_delegate(Delegates& delegates, uid_t uid) {
  for (int i = 0; i < delegates.count; ++i)
    if (delegates.uid[i] == uid) return;
  if (delegates.count < static_cast<int>(std::size(delegates.uid)))
    delegates.uid[delegates.count++] = uid;
}

/// The delegates of the program whose folder is folder (a full name with every link
/// resolved): the owners of the program and of folder and of each folder above it.
Delegates delegates_of(const path_buffer& folder) {
  Delegates delegates;
  struct stat st = {};
  if (stat("/proc/self/exe", &st) == 0) add_delegate(delegates, st.st_uid);
  path_buffer prefix = folder;
  for (size_t end = prefix.length; end > 0;) {
    prefix.text[end] = '\0';
    if (stat(prefix.text, &st) == 0) add_delegate(delegates, st.st_uid);
    end = std::string_view(prefix.text, end).rfind('/');
    if (end == std::string_view::npos) break;
  }
  if (stat("/", &st) == 0) add_delegate(delegates, st.st_uid);
  return delegates;
}

/// Judges the folder named by path for the user, and where the rule refuses it for the
/// user, for each delegate of the program too: whoever could have put another program
/// in its place (root for an installed one, the teacher whose build root runs) gains
/// nothing from its scripts that the program does not give them already.
Judged judge_folder(const char* path, const Delegates& delegates, char (&why)[save::refusal_size]) {
  const uid_t user = geteuid();
  Judged judged = judge_folder(path, user, why);
  if (judged != Judged::refused) return judged;
  char theirs[save::refusal_size];
  for (int i = 0; i < delegates.count; ++i) {
    if (delegates.uid[i] == user) continue;
    // A folder that is not there for them is not there: no line is due for it.
    const Judged for_them = judge_folder(path, delegates.uid[i], theirs);
    if (for_them == Judged::usable) return Judged::usable;
    if (for_them == Judged::absent) judged = Judged::absent;
  }
  return judged;
}

/// Says in one line that the folder, as named by which, is not used for the plot
/// scripts, and why.
void say_not_used(const char* which, const char* why) {
  char cause[64 + save::refusal_size];
  const int n = std::snprintf(cause, sizeof cause, "%s is not used: %s", which, why);
  posix::diagnose("GNUPLOT_LIB", posix::printed(cause, n));
}

/// The longest string that a started program may get as one variable of its
/// environment, its name and the terminating null included: longer, and even the
/// command interpreter of a plot command cannot start.
size_t longest_variable() {
  const long page = sysconf(_SC_PAGESIZE);
  return 32 * static_cast<size_t>(page > 0 ? page : 4096);
}

}  // namespace

size_t list_folder(std::string_view listed, std::string_view folder, char* out, size_t size) {
  const size_t need = listed.size() + (listed.empty() ? 0 : 1) + folder.size() + 1;
  if (need > size) return 0;
  char* end = out;
  if (!listed.empty()) {
    end = std::copy(listed.begin(), listed.end(), end);
    *end++ = ':';
  }
  end = std::copy(folder.begin(), folder.end(), end);
  *end = '\0';
  return need;
}

std::string_view scripts_folder() { return {found.text, found.length}; }

void add_script_folder() {
  path_buffer folder;
  if (!executable_folder(folder)) {
    posix::diagnose("GNUPLOT_LIB", "the plot scripts' folder cannot be found");
    return;
  }
  // Gnuplot runs what it finds there as the user: a folder that others may add to (a
  // build in /tmp, whose ../share/deriv may be theirs) is not used, and one line says so.
  char why[save::refusal_size];
  const Delegates delegates = delegates_of(folder);
  path_buffer installed;
  const path_buffer* chosen = nullptr;
  if (beside(folder, installed_scripts, installed)) {
    const Judged judged = judge_folder(installed.text, delegates, why);
    if (judged == Judged::usable) chosen = &installed;
    if (judged == Judged::refused) say_not_used("the installed plot scripts' folder", why);
  }
  if (chosen == nullptr) {
    const Judged judged = judge_folder(folder.text, delegates, why);
    if (judged == Judged::refused) return say_not_used("the program's own folder", why);
    if (judged == Judged::absent) {
      posix::diagnose("GNUPLOT_LIB", "the plot scripts' folder cannot be found");
      return;
    }
    chosen = &folder;
  }
  const path_buffer& scripts = *chosen;
  found = scripts;
  // A colon separates the folders of the list: a folder with one in its name cannot be
  // named there.
  const std::string_view name(scripts.text, scripts.length);
  if (name.find(':') != std::string_view::npos) {
    posix::diagnose("GNUPLOT_LIB", "the plot scripts' folder has a colon in its name");
    return;
  }
  const char* listed = std::getenv("GNUPLOT_LIB");
  const std::string_view before = listed != nullptr ? listed : "";
  const size_t size = before.size() + 1 + name.size() + 1;
  // A list that would grow too long for a program's environment is left as it is, so
  // that the plot commands still start; the scripts in the folders it lists, and in the
  // working folder, still plot.
  if (sizeof "GNUPLOT_LIB=" - 1 + size > longest_variable()) {
    posix::diagnose("GNUPLOT_LIB", "too long to add the plot scripts' folder to");
    return;
  }
  // malloc, since even a new that does not throw needs an exception inside, which a small
  // address space may not have room for.
  const std::unique_ptr<char, decltype(&std::free)> value(static_cast<char*>(std::malloc(size)),
                                                          &std::free);
  if (!value) {
    posix::diagnose("GNUPLOT_LIB", std::strerror(ENOMEM));
    return;
  }
  if (list_folder(before, name, value.get(), size) == 0) return;
  if (setenv("GNUPLOT_LIB", value.get(), 1) != 0)
    posix::diagnose("GNUPLOT_LIB", std::strerror(errno));
}

}  // namespace plots
