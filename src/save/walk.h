// Where a name leads: walked one step at a time from the working folder, each step
// opened as a path relative to the folder before it and never followed by the kernel,
// every symbolic link followed by hand, and the rule of trust.h applied to every link
// and every folder on the way. Used for the result files (replace.cc) and the plot
// scripts (plot_script.cc).
#pragma once

#include <sys/stat.h>

#include <climits>

#include "posix/fd.h"
#include "save/trust.h"

namespace save {

/// Where a walk along a name stopped.
enum class Reached {
  end,      ///< Its last step: dir, folder and name are set, and st where found is 0.
  refused,  ///< A link or a folder on the way that the rule does not let be used.
  failed,   ///< A step that could not be taken, for the error number found.
};

/// Where a name leads, as walk finds it.
struct Place {
  Reached reached = Reached::failed;  ///< Where the walk stopped.
  posix::Fd dir;                  ///< The end's folder, as a path; AT_FDCWD for the working one.
  struct stat folder = {};        ///< The status of dir.
  char name[NAME_MAX + 1] = {};   ///< The end's name in dir.
  int found = 0;                  ///< 0 where the end exists; else the error number.
  struct stat st = {};            ///< The end's status, where found is 0.
  const char* what = nullptr;     ///< The refused step: "link" or "folder".
  const char* done = nullptr;     ///< What is not done with it: "followed" or "entered".
  Distrust why = Distrust::none;  ///< Why it was refused.
  bool may_change = false;        ///< Whether someone the rule does not trust may make the
                                  ///< name lead elsewhere before it is walked again.
  bool kernel_link = false;       ///< Whether the end is a link of /proc, which only the
                                  ///< kernel can follow (to a pipe, say): it is opened so.
};

/// Walks name from the working folder to its end, following at most 40 links, as the
/// kernel does; the end itself, which the caller opens, is not judged by the rule here.
void walk(const char* name, Place& place);

/// Walks name as walk does, with the rule judging each step for user in place of the
/// program's effective user.
void walk(const char* name, Place& place, uid_t user);

}  // namespace save
