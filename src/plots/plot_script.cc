#include "plots/plot_script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "plots/script_folder.h"
#include "plots/spawn.h"
#include "posix/diagnose.h"
#include "save/walk.h"

namespace plots {
namespace {

/// Chooses the bare name script, which gnuplot looks up itself: in the working folder,
/// then in the folders that GNUPLOT_LIB lists.
void choose_name(const char* script, ScriptChoice& choice) {
  choice.source = Source::bare_name;
  std::snprintf(choice.name, sizeof choice.name, "%s", script);
}

/// Chooses the installed script of the name script, by its full name, the working
/// folder's passed over for the words passed_over (none: there is no such script
/// there). Without the installed one's name, a name merely absent here is left to
/// gnuplot's own search, but a passed-over script is never run.
void choose_installed(const char* script, std::string_view passed_over, ScriptChoice& choice) {
  const size_t kept = std::min(passed_over.size(), sizeof choice.passed_over - 1);
  std::copy_n(passed_over.begin(), kept, choice.passed_over);
  choice.passed_over[kept] = '\0';
  const std::string_view folder = scripts_folder();
  const int n = std::snprintf(choice.name, sizeof choice.name, "%.*s/%s",
                              static_cast<int>(folder.size()), folder.data(), script);
  const bool found = !folder.empty() && n > 0 && static_cast<size_t>(n) < sizeof choice.name;
  if (found) {
    choice.source = passed_over.empty() ? Source::installed : Source::installed_instead;
  } else if (passed_over.empty()) {
    choose_name(script, choice);
  } else {
    choice.name[0] = '\0';
    choice.source = Source::not_run;
  }
}

/// Why the rule passes over the script of status st in the folder of status folder, in
/// words; empty where it may run. Another user's is not run, nor a file with other hard
/// links where another may have added one to a file of the user's.
std::string_view passed_over(const struct stat& folder, const struct stat& st, uid_t user,
                             char (&words)[save::refusal_size]) {
  if (const save::Distrust why = save::distrust(folder, st, user); why != save::Distrust::none)
    return save::refusal(words, "", "script", why, "run");
  if (const save::Distrust why = save::distrust_links(folder, st, user);
      why != save::Distrust::none)
    return save::links_refusal(words, "", "script", why, "run");
  return {};
}

}  // namespace

void choose_script(const char* script, ScriptChoice& choice) {
  choice = ScriptChoice();
  save::Place place;
  save::walk(script, place);
  char words[save::refusal_size];
  if (place.reached == save::Reached::refused)
    return choose_installed(script, save::refusal(words, "", place.what, place.why, place.done),
                            choice);
  if (place.reached != save::Reached::end || place.found != 0) {
    // None here: gnuplot, given the bare name, looks in the folders GNUPLOT_LIB lists,
    // the installed scripts' last; but where another may put one here before it looks,
    // it gets the installed one's full name.
    if (place.may_change) return choose_installed(script, {}, choice);
    return choose_name(script, choice);
  }
  const uid_t user = geteuid();
  if (const std::string_view why = passed_over(place.folder, place.st, user, words); !why.empty())
    return choose_installed(script, why, choice);
  // Where no one else may change what the name leads to, gnuplot walks it to the same
  // script, and names it so in its messages.
  if (!place.may_change) return choose_name(script, choice);
  // Elsewhere the script is handed over open, as it was judged: gnuplot opens it again
  // through /dev/fd, so that no one can put another under its name in between. Not
  // closed on exec, for gnuplot to inherit; nor does the open wait for a FIFO's writer.
  choice.open =
      posix::Fd(openat(place.dir.get(), place.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  struct stat st = {};
  if (choice.open.get() < 0 || fstat(choice.open.get(), &st) != 0)
    return choose_installed(script, {}, choice);
  // What is open is judged too: another may have put something else there since.
  if (const std::string_view why = passed_over(place.folder, st, user, words); !why.empty()) {
    choice.open = posix::Fd();
    return choose_installed(script, why, choice);
  }
  std::snprintf(choice.name, sizeof choice.name, "/dev/fd/%d", choice.open.get());
  struct stat seen = {};
  if (stat(choice.name, &seen) != 0 || seen.st_dev != st.st_dev || seen.st_ino != st.st_ino) {
    choice.open = posix::Fd();
    return choose_installed(script,
                            "others may change its folder, and without /dev/fd it cannot be "
                            "handed over as it was judged",
                            choice);
  }
  choice.source = Source::handed_open;
}

void plot(const char* script, const sigset_t& defaults) {
  ScriptChoice choice;
  choose_script(script, choice);
  const bool run = choice.source != Source::not_run;
  if (choice.source == Source::installed_instead || !run) {
    char line[PATH_MAX + save::refusal_size + 64];
    const int n = std::snprintf(
        line, sizeof line, "%s; %s%s", choice.passed_over,
        run ? "gnuplot runs the installed one: " : "the installed one cannot be found",
        run ? choice.name : "");
    posix::diagnose(script, posix::printed(line, n));
  }
  if (run) run_gnuplot(choice.name, defaults);
}

}  // namespace plots
