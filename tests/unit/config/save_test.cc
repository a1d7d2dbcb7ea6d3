#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/file_ops.h"
#include "support/result.h"
#include "vyr/base/errors.h"
#include "vyr/config/config.h"

namespace vyr::config {
namespace {

namespace fs = std::filesystem;

std::string readFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const std::string& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

mode_t modeOf(const std::string& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Names of temporary files left in dir.
std::vector<std::string> leftovers(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string n = e.path().filename().string();
    if (n.rfind(".config-", 0) == 0) out.push_back(n);
  }
  return out;
}

Config sample() {
  Config cfg;
  cfg.ActiveContext = "new";
  cfg.Contexts = {{"new", "vyr_new_token", ""}};
  return cfg;
}

const char kOld[] = "active_context = \"old\"\n\n[[contexts]]\n  name = \"old\"\n  token = \"t\"\n";

class SaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vyr-config-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

TEST_F(SaveTest, CreatesDirectoriesAndOwnerOnlyFile) {
  const std::string path = dir_ + "/a/b/config.toml";
  ASSERT_FALSE(sample().Save(path));
  EXPECT_EQ(modeOf(dir_ + "/a"), 0700);
  EXPECT_EQ(modeOf(dir_ + "/a/b"), 0700);
  EXPECT_EQ(modeOf(path), 0600);
  EXPECT_EQ(readFile(path), Encode(sample()));
  EXPECT_TRUE(leftovers(dir_ + "/a/b").empty());

  auto back = Load(path);
  ASSERT_OK(back);
  EXPECT_EQ(back->ActiveContext, "new");
  ASSERT_EQ(back->Contexts.size(), 1u);
  EXPECT_EQ(back->Contexts[0].Token, "vyr_new_token");
}

TEST_F(SaveTest, ReplacesAnExistingFileAndKeepsExistingDirectories) {
  ::chmod(dir_.c_str(), 0755);
  const std::string path = dir_ + "/config.toml";
  writeFile(path, kOld);
  ::chmod(path.c_str(), 0644);
  ASSERT_FALSE(sample().Save(path));
  EXPECT_EQ(readFile(path), Encode(sample()));
  EXPECT_EQ(modeOf(path), 0600);
  EXPECT_EQ(modeOf(dir_), 0755);
  EXPECT_TRUE(leftovers(dir_).empty());
}

// File operations whose step of the given name fails.
detail::FileOps failingAt(std::string_view step) {
  detail::FileOps o;
  if (step == "create") o.createExclusive = [](const char*) { return errno = EACCES, -1; };
  if (step == "chmod") o.fchmod = [](int, mode_t) { return errno = EPERM, -1; };
  if (step == "write") {
    o.write = [](int, const void*, size_t) -> ssize_t { return errno = ENOSPC, -1; };
  }
  if (step == "short write") {
    // Part of the text goes out, then the device fails.
    o.write = [](int fd, const void* b, size_t) -> ssize_t {
      static int calls = 0;
      if (calls++ % 2 == 0) return ::write(fd, b, 3);
      return errno = EIO, -1;
    };
  }
  if (step == "sync") o.fsync = [](int) { return errno = EIO, -1; };
  if (step == "close") o.close = [](int fd) { return ::close(fd), errno = EIO, -1; };
  if (step == "rename") o.rename = [](const char*, const char*) { return errno = EXDEV, -1; };
  return o;
}

TEST_F(SaveTest, FailingStepLeavesTheOldFile) {
  const std::string path = dir_ + "/config.toml";
  struct Case {
    std::string step;
    std::string op;  // the message begins with it and the temporary file's name
  } cases[] = {
      {"create", "open"}, {"chmod", "chmod"}, {"write", "write"},   {"short write", "write"},
      {"sync", "sync"},   {"close", "close"}, {"rename", "rename"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    writeFile(path, kOld);
    ::chmod(path.c_str(), 0644);
    base::Error e = detail::SaveWith(sample(), path, failingAt(c.step));
    ASSERT_TRUE(e);
    EXPECT_EQ(e.Message().rfind(c.op + " " + dir_ + "/.config-", 0), 0u) << e.Message();
    EXPECT_EQ(e.Message().find("vyr_new_token"), std::string::npos);
    EXPECT_EQ(readFile(path), kOld);
    EXPECT_EQ(modeOf(path), 0644);
    EXPECT_TRUE(leftovers(dir_).empty());
  }
}

TEST_F(SaveTest, FailingFinalChmodKeepsTheNewContent) {
  const std::string path = dir_ + "/config.toml";
  writeFile(path, kOld);
  detail::FileOps ops;
  ops.chmod = [](const char*, mode_t) {
    errno = EPERM;
    return -1;
  };
  base::Error e = detail::SaveWith(sample(), path, ops);
  EXPECT_EQ(e.Message(), "chmod " + path + ": operation not permitted");
  EXPECT_EQ(readFile(path), Encode(sample()));
  EXPECT_TRUE(leftovers(dir_).empty());
}

TEST_F(SaveTest, RealFailuresBeforeAndAtTheRename) {
  // The directory cannot be made: a file stands where it should be.
  writeFile(dir_ + "/plain", "x");
  base::Error mk = sample().Save(dir_ + "/plain/sub/config.toml");
  EXPECT_EQ(mk.Message(), "mkdir " + dir_ + "/plain: not a directory");

  // The path is a non-empty directory: the rename fails and nothing is left behind.
  fs::create_directories(dir_ + "/config.toml/inner");
  base::Error rn = sample().Save(dir_ + "/config.toml");
  ASSERT_TRUE(rn);
  EXPECT_EQ(rn.Message().rfind("rename " + dir_ + "/.config-", 0), 0u) << rn.Message();
  EXPECT_TRUE(fs::is_directory(dir_ + "/config.toml/inner"));
  EXPECT_TRUE(leftovers(dir_).empty());
}

TEST_F(SaveTest, RefusesTextThatIsNotUTF8) {
  const std::string path = dir_ + "/config.toml";
  writeFile(path, kOld);
  Config bad = sample();
  bad.Contexts[0].Token = "vyr_\xff\xfe";
  base::Error e = bad.Save(path);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Message(),
            "cannot save the configuration: the token of context \"new\" is not valid UTF-8");
  EXPECT_EQ(readFile(path), kOld);
  EXPECT_TRUE(leftovers(dir_).empty());
}

TEST_F(SaveTest, RefusesAFileLargerThanLoadReads) {
  const std::string path = dir_ + "/config.toml";
  // The file of sample() with a token of n bytes: 23 bytes of active_context, 14 of the table
  // header, 15 of the name and 13 around the token.
  auto withToken = [](std::size_t n) {
    Config cfg = sample();
    cfg.Contexts[0].Token = std::string(n, 't');
    return cfg;
  };
  const std::size_t around = 23 + 14 + 15 + 13;
  ASSERT_EQ(Encode(withToken(1)).size(), around + 1);

  // The largest file that Load reads is saved, and reads back.
  Config largest = withToken(kMaxFileSize - around);
  ASSERT_OK(largest.Save(path));
  base::Result<Config> back = Load(path);
  ASSERT_OK(back);
  EXPECT_EQ(back->Contexts.at(0).Token, largest.Contexts[0].Token);

  writeFile(path, kOld);
  Config wide = sample();
  wide.Contexts[0].Endpoint = "https://" + std::string(kMaxFileSize, 'e');
  Config many;
  for (int i = 0; i < 40; ++i) {
    many.Contexts.push_back({"c" + std::to_string(i), std::string(110'000, 't'), ""});
  }
  struct Case {
    const char* name;
    Config cfg;
    std::string message;
  } cases[] = {
      {"one byte more", withToken(kMaxFileSize - around + 1),
       "token of context \"new\" too long: the configuration file would be 4194305 bytes, more "
       "than vyr reads (4 MiB)"},
      {"an endpoint", wide,
       "endpoint of context \"new\" too long: the configuration file would be 4194406 bytes, "
       "more than vyr reads (4 MiB)"},
      // No one value is to blame: 40 contexts of 110,000-byte tokens, with their names and
      // table headers, and an empty active_context.
      {"many contexts", many,
       "configuration too large: the configuration file would be 4401690 bytes, more than vyr "
       "reads (4 MiB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    base::Error e = c.cfg.Save(path);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e.Is<base::UsageError>());
    EXPECT_EQ(e.Message(), c.message);
    EXPECT_EQ(readFile(path), kOld);
    EXPECT_TRUE(leftovers(dir_).empty());
  }
}

// A small file system of its own, when this process may mount one.
class TmpfsSaveTest : public SaveTest {
 protected:
  void SetUp() override {
    SaveTest::SetUp();
    mnt_ = dir_ + "/mnt";
    fs::create_directory(mnt_);
    if (::mount("tmpfs", mnt_.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(mnt_.c_str(), MNT_DETACH);
    SaveTest::TearDown();
  }
  std::string mnt_;
  bool mounted_ = false;
};

TEST_F(TmpfsSaveTest, ReadOnlyDirectory) {
  const std::string path = mnt_ + "/config.toml";
  writeFile(path, kOld);
  ASSERT_EQ(::mount(nullptr, mnt_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  base::Error e = sample().Save(path);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Message().rfind("open " + mnt_ + "/.config-", 0), 0u) << e.Message();
  EXPECT_NE(e.Message().find("read-only file system"), std::string::npos) << e.Message();
  EXPECT_EQ(readFile(path), kOld);
}

TEST_F(TmpfsSaveTest, FullFileSystem) {
  const std::string path = mnt_ + "/config.toml";
  writeFile(path, kOld);
  {
    std::ofstream filler(mnt_ + "/filler", std::ios::binary);
    const std::string block(4096, 'x');
    for (int i = 0; i < 64 && filler; ++i) filler.write(block.data(), block.size());
  }
  base::Error e = sample().Save(path);
  ASSERT_TRUE(e);
  EXPECT_NE(e.Message().find("no space left on device"), std::string::npos) << e.Message();
  EXPECT_EQ(readFile(path), kOld);
  EXPECT_TRUE(leftovers(mnt_).empty());
}

TEST_F(SaveTest, LoadMissingUnreadableAndInvalid) {
  auto missing = Load(dir_ + "/none/config.toml");
  ASSERT_OK(missing);
  EXPECT_TRUE(missing->Contexts.empty());

  auto isDir = Load(dir_);
  ASSERT_ERROR(isDir, "read " + dir_ + ": is a directory");

  const std::string path = dir_ + "/config.toml";
  writeFile(path, "active_context = \"a\"\n[[contexts]]\nname = \"a\"\ntoken = 'vyr_secret\n");
  auto bad = Load(path);
  ASSERT_FALSE(bad.ok());
  const std::string msg = bad.error().Message();
  EXPECT_EQ(msg.rfind("invalid config file " + path + ": line 4, column ", 0), 0u) << msg;
  EXPECT_EQ(msg.find("secret"), std::string::npos) << msg;
}

}  // namespace
}  // namespace vyr::config
