// The names of open descriptors that an output path may be: the standard
// streams' names, /dev/fd/N, /proc/self/fd/N and this process's own
// /proc/PID/fd/N, also through symbolic links; anything else is a file
// name, looked at as a file.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "data/output.h"
#include "support/scratch_dir.h"

namespace rbear::data {
namespace {

TEST(NamedDescriptor, TheFormsOfADescriptorsNameAndNothingElse) {
  const std::string own = "/proc/" + std::to_string(getpid()) + "/fd/";
  const std::string other = "/proc/" + std::to_string(getppid()) + "/fd/";
  struct Case {
    std::string path;
    int fd;
  };
  for (const Case& c :
       {Case{"/dev/stdin", 0}, Case{"/dev/stdout", 1}, Case{"/dev/stderr", 2}, Case{"/dev/fd/0", 0},
        Case{"/dev/fd/7", 7}, Case{"/dev/fd/123456789", 123456789}, Case{"/proc/self/fd/12", 12},
        Case{"/proc/thread-self/fd/3", 3}, Case{own + "4", 4},
        // Not descriptors of this process, or not numbers.
        Case{other + "4", -1}, Case{"/dev/fd/", -1}, Case{"/dev/fd/1x", -1}, Case{"/dev/fd/-1", -1},
        Case{"/dev/fd/+1", -1}, Case{"/dev/fd/1234567890", -1}, Case{"/dev/stdoutx", -1},
        Case{"/dev/null", -1}, Case{"kpl2.svg", -1}, Case{"", -1}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(named_descriptor(c.path), c.fd);
  }
}

// A link (through links, relative or absolute) to a descriptor's name is
// that descriptor; a link to a file, or a broken one, is not.
TEST(NamedDescriptor, LinksAreFollowedToADescriptorsName) {
  const rbear::testing::Scratch dir;
  ASSERT_EQ(symlink("/dev/stderr", dir.path("err").c_str()), 0);
  ASSERT_EQ(symlink("err", dir.path("err2").c_str()), 0);        // relative, to a link
  ASSERT_EQ(symlink("/dev/fd/5", dir.path("five").c_str()), 0);  // /dev/fd/5 need not be open
  ASSERT_EQ(symlink("/dev/null", dir.path("null").c_str()), 0);
  ASSERT_EQ(symlink("missing", dir.path("broken").c_str()), 0);
  ASSERT_EQ(symlink("loop", dir.path("loop").c_str()), 0);
  struct Case {
    const char* name;
    int fd;
  };
  for (const Case& c : {Case{"err", 2}, Case{"err2", 2}, Case{"five", 5}, Case{"null", -1},
                        Case{"broken", -1}, Case{"loop", -1}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(named_descriptor(dir.path(c.name)), c.fd);
  }
}

}  // namespace
}  // namespace rbear::data
