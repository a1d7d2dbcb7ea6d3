#include "vyr/base/path.h"

#include <gtest/gtest.h>

#include <cerrno>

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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(CleanPath(c.in), c.clean);
    EXPECT_EQ(DirName(c.in), CleanPath(c.dir));
  }
  EXPECT_EQ(JoinPath({"/x//y/", "vyr", "config.toml"}), "/x/y/vyr/config.toml");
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

}  // namespace
}  // namespace vyr::base
