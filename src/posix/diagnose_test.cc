#include "posix/diagnose.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace posix {
namespace {

TEST(Diagnose, WhatSnprintfWroteIsCutWhereItWasCut) {
  // Each case: the text printed into a buffer of 8, and what printed gives of it.
  struct Case {
    const char* text;
    const char* got;
  } cases[] = {{"", ""}, {"short", "short"}, {"exactly", "exactly"}, {"too long", "too lon"}};
  for (const Case& c : cases) {
    char out[8];
    const int n = std::snprintf(out, sizeof out, "%s", c.text);
    EXPECT_EQ(c.got, printed(out, n)) << c.text;
  }
  char out[8] = "left";
  EXPECT_EQ("", printed(out, -1));  // a failed snprintf
}

TEST(Diagnose, WithErrorNamesTheErrorAndFitsItsBuffer) {
  char out[256];
  EXPECT_EQ("cannot write: No space left on device", with_error(out, "cannot write", ENOSPC));
  const std::string longer(300, 'x');
  EXPECT_EQ(longer.substr(0, 255), with_error(out, longer, ENOSPC));
}

}  // namespace
}  // namespace posix
