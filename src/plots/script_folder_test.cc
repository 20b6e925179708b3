#include "plots/script_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "testkit/environment.h"

namespace plots {
namespace {

TEST(ScriptFolder, TheFolderComesLastInTheList) {
  // Each case: the list before, and what it becomes with /s added.
  struct Case {
    const char* listed;
    const char* want;
  } cases[] = {{"", "/s"}, {"/a", "/a:/s"}, {"/a:/b c", "/a:/b c:/s"}};
  for (const Case& c : cases) {
    const size_t want = std::strlen(c.want) + 1;
    std::string out(want, '#');
    EXPECT_EQ(want, list_folder(c.listed, "/s", out.data(), want)) << c.listed;
    EXPECT_STREQ(c.want, out.c_str());
    // One byte short: nothing is written at all.
    std::string short_out(want - 1, '#');
    EXPECT_EQ(0u, list_folder(c.listed, "/s", short_out.data(), want - 1)) << c.listed;
    EXPECT_EQ(std::string(want - 1, '#'), short_out);
  }
}

TEST(ScriptFolder, GnuplotLibGetsTheProgramsFolderOrStaysAsItWas) {
  const testkit::SavedVariable listed("GNUPLOT_LIB");
  // This test program's own folder, where no installed scripts' folder is beside it.
  char exe[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  const std::string folder = std::string(exe).substr(0, std::string(exe).rfind('/'));
  ASSERT_TRUE(listed.set("/mine"));
  add_script_folder();
  EXPECT_EQ("/mine:" + folder, std::getenv("GNUPLOT_LIB"));
  // A list as long as a program's environment can still take stays as it was, so that
  // the plot commands still start, and says so. The limit is 32 pages, whatever a
  // page's size here (4 KiB on x86-64, up to 64 KiB on ARM): the list falls 22 bytes
  // short of it, room for "GNUPLOT_LIB=" but not for the folder.
  const long page = sysconf(_SC_PAGESIZE);
  ASSERT_GT(page, 0);
  const std::string longest(static_cast<size_t>(32 * page - 22), 'l');
  ASSERT_TRUE(listed.set(longest.c_str()));
  testing::internal::CaptureStderr();
  add_script_folder();
  EXPECT_EQ("deriv: GNUPLOT_LIB: too long to add the plot scripts' folder to\n",
            testing::internal::GetCapturedStderr());
  EXPECT_EQ(longest, std::getenv("GNUPLOT_LIB"));
}

}  // namespace
}  // namespace plots
