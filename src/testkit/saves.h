// A whole save, for the tests of its parts that need one to go through.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "save/replace.h"

namespace testkit {

/// Replaces name with text through begin_replacement and finish_replacement, which
/// must both succeed.
inline void replace(const char* name, const std::string& text) {
  save::Replacement r;
  const save::ReplaceError begun = save::begin_replacement(name, r);
  ASSERT_EQ(nullptr, begun.what) << std::strerror(begun.error);
  const save::ReplaceError done = save::finish_replacement(r, text.data(), text.size());
  ASSERT_EQ(nullptr, done.what) << std::strerror(done.error);
}

}  // namespace testkit
