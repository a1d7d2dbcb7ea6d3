/*
 * Tests lexical path cleaning, directory names and joining, PathError messages, and WriteAllTo
 * driven by a scripted write whose state lives in two globals that each case resets.
 */
#include "vyr/base/path.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/result.h"
#include "vyr/base/syserror.h"

namespace vyr::base {
namespace {

TEST(PathTest, CleanJoinAndDir) {
  struct Case {
    std::string in, clean, dir;
  } cases[] = {
      {"", ".", "."},
      {"/", "/", "/"},
      {"a", "a", "."},
      {"/a//b/", "/a/b", "/a/b"},
      {"/a/./b/../c", "/a/c", "/a/b/.."},
      {"/../x", "/x", "/.."},
      {"../../x", "../../x", "../.."},
      {"a/..", ".", "a"},
      {"/home/u/.config/vyr/config.toml", "/home/u/.config/vyr/config.toml", "/home/u/.config/vyr"},
  };
  // DirName is compared with the cleaned dir column: a trailing slash leaves an empty last
  // element, so /a//b/ has directory /a/b, and .. above the root is dropped, so /../x cleans to
  // /x.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(CleanPath(c.in), c.clean);
    EXPECT_EQ(DirName(c.in), CleanPath(c.dir));
  }
  EXPECT_EQ(JoinPath({"/x//y/", "vyr", "config.toml"}), "/x/y/vyr/config.toml");
  // Empty elements are skipped and the result is cleaned; all-empty input gives an empty string,
  // not a dot.
  EXPECT_EQ(JoinPath({"rel/../dir", "", "f"}), "dir/f");
  EXPECT_EQ(JoinPath({"", ""}), "");
}

TEST(PathErrorTest, PlatformMessageInLowerCase) {
  EXPECT_EQ(MakePathError("open", "/p/f", EACCES).Message(), "open /p/f: permission denied");
  EXPECT_EQ(MakePathError("read", "/d", EISDIR).Message(), "read /d: is a directory");
  Error e = MakePathError("open", "/p", ENOENT);
  ASSERT_TRUE(e.Is<PathError>());
  EXPECT_EQ(e.As<PathError>()->Errno(), ENOENT);
}

// The stand-in of write: it takes at most two bytes a call, after one interrupt, until
// its script says otherwise.
std::string written;
int calls = 0;
// Call 1 always fails with EINTR; on call 3 fd 1 gets a write of zero bytes and fd 2 gets ENOSPC,
// and every other call takes at most two bytes.
ssize_t scripted(int fd, const void* buf, std::size_t n) {
  ++calls;
  if (calls == 1) return errno = EINTR, -1;
  if (fd == 1 && calls == 3) return 0;
  if (fd == 2 && calls == 3) return errno = ENOSPC, -1;
  std::size_t take = n < 2 ? n : 2;
  written.append(static_cast<const char*>(buf), take);
  return static_cast<ssize_t>(take);
}

TEST(WriteAllToTest, ShortWritesAndInterruptsThenFailures) {
  written.clear();
  calls = 0;
  // Traced for fd 0: call 1 is interrupted and retried, then calls 2 to 4 write he, ll and o, so
  // each short write continues where the last one stopped.
  EXPECT_OK(WriteAllTo(scripted, 0, "hello", "/f"));
  EXPECT_EQ(written, "hello");
  calls = 0;
  // Here call 2 writes he and call 3 takes nothing, which is reported as an input/output error.
  EXPECT_ERROR(WriteAllTo(scripted, 1, "hello", "/f"), "write /f: input/output error");
  calls = 0;
  EXPECT_ERROR(WriteAllTo(scripted, 2, "hello", "/g"), "write /g: no space left on device");
  calls = 0;
  // Empty data makes no write call at all.
  EXPECT_OK(WriteAllTo(scripted, 2, "", "/g"));
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace vyr::base
