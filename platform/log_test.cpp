#include "platform/log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

// Works in a scratch folder that is also the current folder, in the C
// locale, so the time of day reads "HH:MM:SS".
class LogFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/log_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    previous_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    setenv("LC_ALL", "C", 1);
  }
  void TearDown() override {
    std::filesystem::current_path(previous_dir_);
    std::filesystem::remove_all(dir_);
  }

  void Create(const std::filesystem::path& path, const std::string& text = "") {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path dir_;
  std::filesystem::path previous_dir_;
};

TEST_F(LogFileTest, WithoutTheFileNothingIsWrittenOrCreated) {
  std::filesystem::create_directory("sub");
  for (const LogFile& log :
       {LogFile(), LogFile::InFolder("sub"), LogFile::Beside("sub/keys.qdv"),
        LogFile::InFolder(dir_.string(), "kdl.log")}) {
    SCOPED_TRACE(log.path());
    EXPECT_FALSE(log.Write("%s OpenInterface\n"));
    EXPECT_FALSE(log.Write("qdv_set_interface %02X \n", 3));
    EXPECT_FALSE(log.WriteText("text\n"));
    EXPECT_FALSE(log.Truncate());
    EXPECT_FALSE(log.Exists());
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "sub"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST_F(LogFileTest, ExistingFileGetsTheLinesAppendedExactly) {
  Create("qdvi32.log", "kept\n");
  LogFile log;
  uint8_t interface_number = 3;
  EXPECT_TRUE(log.Write("qdv_set_interface %02X \n", interface_number));
  EXPECT_TRUE(log.Write("OpenInterface\n"));
  EXPECT_TRUE(log.Write(" OpenKeyboard \n,"));
  EXPECT_TRUE(log.WriteText("%d stays as it is\n"));
  EXPECT_TRUE(log.Write("x %s|%-4s|%ld|%c%%\n", "a", "b", 123456789012L, 'z'));
  EXPECT_EQ(Read("qdvi32.log"),
            "kept\n"
            "qdv_set_interface 03 \n"
            "OpenInterface\n"
            " OpenKeyboard \n,"
            "%d stays as it is\n"
            "x a|b   |123456789012|z%\n");
}

TEST_F(LogFileTest, FormatBeginningWithPercentSBlankGetsTheTimeOfDay) {
  Create("qdvi32.log");
  LogFile log;
  EXPECT_TRUE(log.Write("%s Reset KB 2. Versuch value %X \n", 0x1F));
  EXPECT_TRUE(log.Write("%s %d bytes sent and checksum %02X%02X verified",
                        302, 0xAB, 0xCD));
  EXPECT_TRUE(log.Write("\n%sx %s\n", "no time: ", "here"));
  EXPECT_TRUE(log.Write("%s %s \n", "only the first %s is the time"));
  const std::regex expected(
      "\\d\\d:\\d\\d:\\d\\d Reset KB 2\\. Versuch value 1F \n"
      "\\d\\d:\\d\\d:\\d\\d 302 bytes sent and checksum ABCD verified\n"
      "no time: x here\n"
      "\\d\\d:\\d\\d:\\d\\d only the first %s is the time \n");
  std::string text = Read("qdvi32.log");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(LogFileTest, TimeOfDayIsTheLongTimeFormat) {
  std::tm morning{};
  morning.tm_hour = 7;
  morning.tm_min = 5;
  morning.tm_sec = 9;
  EXPECT_EQ(FormatTimeOfDay(morning), "07:05:09");
  std::tm evening{};
  evening.tm_hour = 23;
  evening.tm_min = 59;
  evening.tm_sec = 58;
  EXPECT_EQ(FormatTimeOfDay(evening), "23:59:58");
  // A locale that is not installed falls back to the same format.
  setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
  EXPECT_EQ(FormatTimeOfDay(morning), "07:05:09");
  EXPECT_TRUE(std::regex_match(TimeOfDay(), std::regex("\\d\\d:\\d\\d:\\d\\d")));
}

TEST_F(LogFileTest, LongLineIsCutAtTheBound) {
  Create("qdvi32.log");
  LogFile log;
  std::string long_text(LogFile::kMaxLineLength + 100, 'x');
  EXPECT_TRUE(log.Write("%s %s", long_text.c_str()));
  EXPECT_TRUE(log.Truncate());
  EXPECT_TRUE(log.Write("%s\n", long_text.c_str()));
  EXPECT_EQ(Read("qdvi32.log"), long_text.substr(0, LogFile::kMaxLineLength));
  EXPECT_TRUE(log.Truncate());
  EXPECT_TRUE(log.WriteText(long_text));
  EXPECT_EQ(Read("qdvi32.log").size(), LogFile::kMaxLineLength);
}

TEST_F(LogFileTest, TruncateEmptiesAnExistingLog) {
  std::filesystem::create_directory("keys");
  Create("keys/qdvi32.log", "old run\n");
  LogFile log = LogFile::Beside("keys/a.qdv");
  EXPECT_TRUE(log.Truncate());
  EXPECT_TRUE(log.Write("qdv_refresh()-Parameter\nDL: %s \n", "keys/a.qdv"));
  EXPECT_EQ(Read("keys/qdvi32.log"),
            "qdv_refresh()-Parameter\nDL: keys/a.qdv \n");
}

TEST_F(LogFileTest, WhereTheLogIs) {
  struct Case {
    LogFile log;
    const char* path;
  } cases[] = {
      {LogFile(), "qdvi32.log"},
      {LogFile::InFolder(""), "qdvi32.log"},
      {LogFile::InFolder("/var/log"), "/var/log/qdvi32.log"},
      {LogFile::InFolder("/var/log/", "kdl.log"), "/var/log/kdl.log"},
      {LogFile::Beside("keys.qdv"), "qdvi32.log"},
      {LogFile::Beside("a/b/keys.qdv"), "a/b/qdvi32.log"},
      {LogFile::Beside("/keys.qdv"), "/qdvi32.log"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.log.path(), c.path);
}

TEST_F(LogFileTest, DefaultLogFollowsTheCurrentFolder) {
  std::filesystem::create_directory("other");
  Create("other/qdvi32.log");
  LogFile log;
  EXPECT_FALSE(log.Write("before\n"));
  std::filesystem::current_path("other");
  EXPECT_TRUE(log.Write("after\n"));
  EXPECT_EQ(Read(dir_ / "other/qdvi32.log"), "after\n");
}

TEST_F(LogFileTest, UnwritableLogIsSkipped) {
  std::filesystem::create_directory("qdvi32.log");
  EXPECT_FALSE(LogFile().Write("%s line\n"));
  EXPECT_FALSE(LogFile().Truncate());
}

TEST_F(LogFileTest, LinesOfTwoThreadsNeverMix) {
  Create("qdvi32.log");
  constexpr int kLines = 300;
  auto writer = [](char fill) {
    LogFile log;
    std::string body(200, fill);
    for (int i = 0; i < kLines; ++i) log.Write("%s %s %d\n", body.c_str(), i);
  };
  std::thread a(writer, 'a');
  std::thread b(writer, 'b');
  a.join();
  b.join();
  std::istringstream lines(Read("qdvi32.log"));
  const std::regex whole("\\d\\d:\\d\\d:\\d\\d (a{200}|b{200}) \\d+");
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    ASSERT_TRUE(std::regex_match(line, whole)) << line;
  }
  EXPECT_EQ(count, 2 * kLines);
}

TEST_F(LogFileTest, InsideACallScopeALogCreatedMeanwhileWaitsForTheNextCall) {
  const LogFile log;
  {
    LogCallScope call;
    EXPECT_FALSE(log.Write("first\n"));
    Create("qdvi32.log");
    EXPECT_FALSE(log.Write("second\n"));
    {
      LogCallScope nested;  // an export called from inside another
      EXPECT_FALSE(log.Write("third\n"));
    }
  }
  LogCallScope next_call;
  EXPECT_TRUE(log.Write("fourth\n"));
  EXPECT_EQ(Read("qdvi32.log"), "fourth\n");
}

TEST_F(LogFileTest, InsideACallScopeADeletedLogIsNeverCreatedAgain) {
  Create("qdvi32.log");
  const LogFile log;
  LogCallScope call;
  EXPECT_TRUE(log.Write("kept\n"));
  std::filesystem::remove("qdvi32.log");
  EXPECT_FALSE(log.Write("lost\n"));
  EXPECT_FALSE(log.WriteText("lost\n"));
  EXPECT_FALSE(std::filesystem::exists("qdvi32.log"));
}

}  // namespace
}  // namespace platform
