/*
 * Tests ReadFileArg, which returns the text named by an argument: "-" reads the given reader to
 * its end, and any other argument is opened as a file path without touching the reader. The
 * fixture makes a fresh directory under /tmp for each test and removes it afterwards, and write
 * puts a file there and returns its path. Failing to open or read a path is a usage error, while a
 * failing reader keeps its own error.
 */
#include "vyr/output/file_arg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/result.h"
#include "vyr/base/errors.h"

namespace vyr::output {
namespace {

class FileArgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vyr-file-arg-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string write(const std::string& name, const std::string& content) {
    std::string path = dir_ + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    return path;
  }
  std::string dir_;
};

TEST_F(FileArgTest, DashReadsStandardInput) {
  base::StringReader in("piped\ncontent\x00!");
  auto got = ReadFileArg(in, "-");
  ASSERT_OK(got);
  EXPECT_EQ(*got, "piped\ncontent");
  base::StringReader empty("");
  got = ReadFileArg(empty, "-");
  ASSERT_OK(got);
  EXPECT_EQ(*got, "");
}

// Fails every read, so a test passing it shows whether ReadFileArg reads the reader at all.
class FailingReader : public base::Reader {
 public:
  base::Result<std::size_t> Read(char*, std::size_t) override {
    return base::NewError("read: input/output error");
  }
};

TEST_F(FileArgTest, StandardInputFailureIsNotAUsageError) {
  FailingReader in;
  auto got = ReadFileArg(in, "-");
  ASSERT_ERROR(got, "read: input/output error");
  EXPECT_FALSE(got.error().Is<base::UsageError>());
}

TEST_F(FileArgTest, ReadsWholeFile) {
  std::string big(200000, 'x');
  // The length 4 keeps the NUL, so the file holds a byte that would end a C string, and all 200004
  // bytes must come back.
  big += std::string("\0end", 4);
  std::string path = write("rules.json", big);
  FailingReader in;  // not touched for a path
  auto got = ReadFileArg(in, path);
  ASSERT_OK(got);
  EXPECT_EQ(*got, big);
}

TEST_F(FileArgTest, DotSlashDashIsAFile) {
  write("-", "the file named dash");
  char old[4096];
  // The old directory is restored before any assertion on the result, so a failure does not leave
  // the process inside the directory TearDown removes.
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  base::StringReader in("stdin");
  auto got = ReadFileArg(in, "./-");
  ASSERT_EQ(chdir(old), 0);
  ASSERT_OK(got);
  EXPECT_EQ(*got, "the file named dash");
}

TEST_F(FileArgTest, UnreadableFilesAreUsageErrors) {
  base::StringReader in("");
  std::string missing = dir_ + "/missing.yaml";
  auto got = ReadFileArg(in, missing);
  ASSERT_ERROR(got, "open " + missing + ": no such file or directory");
  EXPECT_TRUE(got.error().Is<base::UsageError>());

  // A directory opens, so its failure shows up at the read.
  got = ReadFileArg(in, dir_);
  ASSERT_ERROR(got, "read " + dir_ + ": is a directory");
  EXPECT_TRUE(got.error().Is<base::UsageError>());

  // Root reads a file whatever its mode, so this case runs only for other users.
  if (geteuid() != 0) {
    std::string secret = write("secret", "x");
    ASSERT_EQ(chmod(secret.c_str(), 0), 0);
    got = ReadFileArg(in, secret);
    ASSERT_ERROR(got, "open " + secret + ": permission denied");
    EXPECT_TRUE(got.error().Is<base::UsageError>());
  }
}

TEST_F(FileArgTest, DoesNotLeakDescriptors) {
  std::string path = write("k.pub", "ssh-ed25519 AAAA");
  base::StringReader in("");
  // dup returns the lowest free descriptor, so the same number before and after shows that neither
  // the reads nor the failed one kept a descriptor open.
  int before = dup(0);
  ASSERT_GE(before, 0);
  close(before);
  for (int i = 0; i < 50; ++i) ASSERT_OK(ReadFileArg(in, path));
  ASSERT_FALSE(ReadFileArg(in, dir_).ok());
  int after = dup(0);
  close(after);
  EXPECT_EQ(before, after);
}

}  // namespace
}  // namespace vyr::output
