#include "platform/bounded_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace platform {
namespace {

namespace fs = std::filesystem;

class BoundedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "qdv-bounded-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  fs::path folder_;
};

TEST_F(BoundedFileTest, ReadsTheFileUpToItsBound) {
  struct Case {
    size_t size;
    size_t bound;
    FileRead expected;
    size_t kept;
  } cases[] = {
      {0, 16, FileRead::kOk, 0},
      {10, 16, FileRead::kOk, 10},
      {16, 16, FileRead::kOk, 16},
      {17, 16, FileRead::kTooLarge, 16},
      // Past the first chunk and past several doublings.
      {100000, 100000, FileRead::kOk, 100000},
      {100001, 100000, FileRead::kTooLarge, 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, bound " + std::to_string(c.bound));
    std::string content(c.size, '\0');
    for (size_t i = 0; i < c.size; ++i) content[i] = static_cast<char>('a' + i % 26);
    const std::string path = Write("file", content);
    std::string text = "left over";
    std::string error;
    EXPECT_EQ(ReadBoundedFile(path, c.bound, &text, &error), c.expected);
    EXPECT_EQ(text, content.substr(0, c.kept));
    if (c.expected == FileRead::kTooLarge) {
      EXPECT_EQ(error, path + ": larger than " + std::to_string(c.bound) + " bytes");
    }
  }
}

// A small file under a large bound takes memory for what it holds, not for
// the bound.
TEST_F(BoundedFileTest, MemoryFollowsTheFileNotTheBound) {
  const std::string path = Write("small.qdf", "TYPE VB22\nA01: \"a\"\n");
  std::string text;
  ASSERT_EQ(ReadBoundedFile(path, 64u << 20, &text), FileRead::kOk);
  EXPECT_EQ(text, "TYPE VB22\nA01: \"a\"\n");
  EXPECT_LT(text.capacity(), 64u << 10);
}

// /proc files report a size of 0 and still have content; smaps of any
// process is longer than the first chunk read, so the buffer must grow.
TEST_F(BoundedFileTest, ReadsAFileThatReportsNoSize) {
  struct stat info;
  ASSERT_EQ(stat("/proc/self/smaps", &info), 0);
  ASSERT_EQ(info.st_size, 0);
  std::string text;
  ASSERT_EQ(ReadBoundedFile("/proc/self/smaps", 64u << 20, &text), FileRead::kOk);
  EXPECT_GT(text.size(), bounded_file_internal::kFirstChunk);
  EXPECT_EQ(text.back(), '\n');

  ASSERT_EQ(ReadBoundedFile("/proc/self/status", 64u << 20, &text), FileRead::kOk);
  EXPECT_EQ(text.rfind("Name:", 0), 0u) << text;
}

// What the file turns out to hold past its reported size is bounded all
// the same.
TEST_F(BoundedFileTest, BoundsAFileLongerThanItSays) {
  std::string text;
  EXPECT_EQ(ReadBoundedFile("/proc/self/smaps", 5000, &text), FileRead::kTooLarge);
  EXPECT_EQ(text.size(), 5000u);
}

TEST_F(BoundedFileTest, RefusesWhatIsNoRegularFile) {
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_directory(Path("folder"));
  fs::create_symlink(Path("folder"), Path("link"));
  // A FIFO nobody writes would hold a blocking open for ever.
  for (const char* name : {"fifo", "folder", "link"}) {
    SCOPED_TRACE(name);
    std::string text = "left over";
    std::string error;
    EXPECT_EQ(ReadBoundedFile(Path(name), 1024, &text, &error), FileRead::kUnreadable);
    EXPECT_EQ(text, "");
    EXPECT_EQ(error, Path(name) + ": not a regular file");
  }
  std::string text;
  EXPECT_EQ(ReadBoundedFile("/dev/null", 1024, &text), FileRead::kUnreadable);
}

TEST_F(BoundedFileTest, ALinkToAFileReadsTheFile) {
  const std::string target = Write("target", "content");
  fs::create_symlink(target, Path("link"));
  std::string text;
  EXPECT_EQ(ReadBoundedFile(Path("link"), 1024, &text), FileRead::kOk);
  EXPECT_EQ(text, "content");
}

TEST_F(BoundedFileTest, TellsAMissingFileFromAnUnreadableOne) {
  std::string text;
  std::string error;
  EXPECT_EQ(ReadBoundedFile(Path("absent"), 16, &text, &error), FileRead::kMissing);
  EXPECT_EQ(error, Path("absent") + ": No such file or directory");
  EXPECT_EQ(ReadBoundedFile(Path("absent/below"), 16, &text), FileRead::kMissing);
  if (geteuid() != 0) {
    const std::string path = Write("closed", "secret");
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    EXPECT_EQ(ReadBoundedFile(path, 16, &text, &error), FileRead::kUnreadable);
    EXPECT_EQ(error, path + ": Permission denied");
  }
}

}  // namespace
}  // namespace platform
