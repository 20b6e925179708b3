// A program installed set-user-ID or set-group-ID: it would write its files and run the
// plot commands with the owner's privileges, for whoever starts it.
#pragma once

namespace posix {

/// Ends the program with status 1 and one line where it runs with privileges its user
/// does not have (set-id bits or file capabilities, as the kernel's AT_SECURE says),
/// before it opens or makes anything.
void refuse_set_id();

}  // namespace posix
