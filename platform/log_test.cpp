/*
 * Runs LogFile against real files, pipes and links, checking return values together with the exact
 * bytes that reach the disk. Each test starts in its own empty scratch folder, which is also the
 * current folder, so relative log paths land there. Logging stays off until a test creates the log
 * file, so the order of Create, Write and Truncate is part of what is tested. The current folder,
 * the locale variable and the log destination belong to the whole process, so the fixture sets
 * them before each test. Cases that could block run in a child process, and standard error is
 * captured by swapping its descriptor.
 */
#include "platform/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/program_run.h"

namespace platform {
namespace {

// Works in a scratch folder that is also the current folder, in the C
// locale, so the time of day reads "HH:MM:SS".
class LogFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the real name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/log_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    previous_dir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    // LC_ALL outranks LC_TIME and LANG, so this one variable fixes the time format. Setting it for
    // each test also undoes the change made by the locale test.
    setenv("LC_ALL", "C", 1);
    SetLogDestination("");  // whatever QDV_LOG the tests were started with
  }
  void TearDown() override {
    // The destination outlives the test, so a path into this scratch folder must not reach the
    // next one.
    SetLogDestination("");
    // Leave the folder before deleting it; otherwise the process would be left in a current folder
    // that no longer exists.
    std::filesystem::current_path(previous_dir_);
    std::filesystem::remove_all(dir_);
  }

  // Replaces any earlier content. The stream is a temporary, closed at the end of the statement,
  // so the text is in the file before the next log call. The default gives the empty file that
  // turns logging on.
  void Create(const std::filesystem::path& path, const std::string& text = "") {
    std::ofstream(path, std::ios::binary) << text;
  }
  // A missing file reads as an empty string, so tests for absence ask the file system instead.
  std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Runs `body` in a child; its exit code, or qdv_test::kHung when it has
  // not ended within 10 s (it is killed then), so a log that blocks fails
  // the test instead of hanging the suite.
  static int Bounded(const std::function<int()>& body) {
    // The child inherits the current folder and the log destination. An expectation failing in it
    // would not reach the parent, so `body` reports through its exit code; _exit keeps the child
    // from running the parent's exit handlers or flushing its copied buffers.
    const pid_t child = fork();
    if (child == 0) _exit(body());
    return qdv_test::ExitStatusWithin(child, std::chrono::seconds(10));
  }
  // What `body` writes to stderr.
  static std::string StderrOf(const std::function<void()>& body) {
    char name[] = "/tmp/log_test_stderr.XXXXXX";
    const int capture = mkstemp(name);
    // The open descriptor keeps the unlinked file alive, so nothing is left in /tmp.
    unlink(name);
    // Text buffered earlier must go to the real stderr before the swap, and the text of `body` to
    // the capture before the swap back.
    fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(capture, STDERR_FILENO);
    body();
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text(8192, '\0');
    // The duplicated descriptors share one file offset, now behind the written text, so the read
    // names offset 0. At most 8192 bytes are returned, and a failed read gives an empty string.
    const ssize_t n = pread(capture, text.data(), text.size(), 0);
    close(capture);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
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
  // The single entry is "sub" itself, so neither qdvi32.log nor kdl.log was created.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST_F(LogFileTest, ExistingFileGetsTheLinesAppendedExactly) {
  Create("qdvi32.log", "kept\n");
  LogFile log;
  uint8_t interface_number = 3;
  EXPECT_TRUE(log.Write("qdv_set_interface %02X \n", interface_number));
  EXPECT_TRUE(log.Write("OpenInterface\n"));
  // The comma after the line break stays, so the next text continues on the same line: ",%d stays
  // as it is".
  EXPECT_TRUE(log.Write(" OpenKeyboard \n,"));
  EXPECT_TRUE(log.WriteText("%d stays as it is\n"));
  // %% takes no argument, so four arguments serve four conversions. The number exceeds 32 bits and
  // needs %ld; "b" is padded to "b   ".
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
  // The format begins with a line break, not "%s ", so both arguments are the caller's and no time
  // is added. That break also ends the previous line, which has none.
  EXPECT_TRUE(log.Write("\n%sx %s\n", "no time: ", "here"));
  // Only the format is scanned: the "%s" inside the argument is written as text.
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
  // "%s" followed by a line break gets no time. The 4196 x's and the break are cut to 4096 bytes,
  // so the file holds x's alone, with neither a break nor a terminating zero.
  EXPECT_TRUE(log.Write("%s\n", long_text.c_str()));
  EXPECT_EQ(Read("qdvi32.log"), long_text.substr(0, LogFile::kMaxLineLength));
  EXPECT_TRUE(log.Truncate());
  EXPECT_TRUE(log.WriteText(long_text));
  EXPECT_EQ(Read("qdvi32.log").size(), LogFile::kMaxLineLength);
}

TEST_F(LogFileTest, TruncateEmptiesAnExistingLog) {
  std::filesystem::create_directory("keys");
  Create("keys/qdvi32.log", "old run\n");
  // keys/a.qdv does not exist; only its folder counts.
  LogFile log = LogFile::Beside("keys/a.qdv");
  EXPECT_TRUE(log.Truncate());
  EXPECT_TRUE(log.Write("qdv_refresh()-Parameter\nDL: %s \n", "keys/a.qdv"));
  EXPECT_EQ(Read("keys/qdvi32.log"),
            "qdv_refresh()-Parameter\nDL: keys/a.qdv \n");
}

// Compares paths only, without touching a file. The edge cases are a trailing slash, which must
// not be doubled, and "/keys.qdv", whose folder is the root and must not be taken for the current
// folder.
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
  // One object serves both writes: outside a call scope, neither the folder nor the answer
  // "missing" may stick from the first.
  LogFile log;
  EXPECT_FALSE(log.Write("before\n"));
  std::filesystem::current_path("other");
  EXPECT_TRUE(log.Write("after\n"));
  EXPECT_EQ(Read(dir_ / "other/qdvi32.log"), "after\n");
}

// A folder has the log's name, so the path exists but cannot take lines; both calls must report
// false.
TEST_F(LogFileTest, UnwritableLogIsSkipped) {
  std::filesystem::create_directory("qdvi32.log");
  EXPECT_FALSE(LogFile().Write("%s line\n"));
  EXPECT_FALSE(LogFile().Truncate());
}

TEST_F(LogFileTest, LinesOfTwoThreadsNeverMix) {
  Create("qdvi32.log");
  constexpr int kLines = 300;
  // Each thread has its own LogFile, so the two share only the file on disk.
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
  // A line must hold 200 equal letters, so one foreign byte in the body fails it. The order of the
  // threads' lines is left open.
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
      // The inner scope must keep the outer one's answer, "missing", although the file exists by
      // now.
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
  // The scope still remembers the file as existing, so the write gets as far as opening it and
  // must fail there rather than create it.
  std::filesystem::remove("qdvi32.log");
  EXPECT_FALSE(log.Write("lost\n"));
  EXPECT_FALSE(log.WriteText("lost\n"));
  EXPECT_FALSE(std::filesystem::exists("qdvi32.log"));
}

// What another user can plant as "qdvi32.log" where a technician logs: a
// FIFO would hang the download for good, a link would send root's lines
// (and the truncation at a download's start) into another file.
TEST_F(LogFileTest, APlantedFifoOrLinkGetsNoLineAndBlocksNothing) {
  Create("victim", "victim\n");
  const struct {
    const char* name;
    std::function<void()> plant;
  } cases[] = {
      {"fifo", [] { mkfifo("qdvi32.log", 0666); }},
      {"link", [] { symlink("victim", "qdvi32.log"); }},
      {"link to a FIFO", [] {
         mkfifo("fifo", 0666);
         symlink("fifo", "qdvi32.log");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes a link itself, not its target, so "victim" survives from case to case.
    std::filesystem::remove("qdvi32.log");
    std::filesystem::remove("fifo");
    c.plant();
    const int result = Bounded([] {
      const LogFile log;
      // || goes on only after a false, so all three calls run when none writes.
      const bool any = log.Truncate() || log.Write("%s line\n") ||
                       log.WriteText("text\n");
      return any ? 1 : 0;
    });
    EXPECT_EQ(result, 0) << "-2 (kHung): blocked; 1: written";
    EXPECT_EQ(Read("victim"), "victim\n");
  }
}

TEST_F(LogFileTest, QdvLogStderrGetsEveryLineBesidesTheLogFile) {
  SetLogDestination("stderr");
  EXPECT_EQ(CurrentLogDestination(), LogDestination::kStderr);
  bool written = false;
  std::string shown = StderrOf([&] {
    written = LogFile().Write("qdv_set_interface %02X \n", 3);
    // The call stands before && so that it runs even if the first write failed.
    written = LogFile::InFolder("sub").WriteText("second\n") && written;
  });
  EXPECT_TRUE(written);
  EXPECT_EQ(shown, "qdv_set_interface 03 \nsecond\n");
  EXPECT_FALSE(std::filesystem::exists("qdvi32.log")) << "nothing is created";

  // An existing log keeps getting its lines as well.
  Create("qdvi32.log");
  shown = StderrOf([] { LogFile().Write("%s both\n"); });
  EXPECT_TRUE(std::regex_match(shown, std::regex("\\d\\d:\\d\\d:\\d\\d both\n"))) << shown;
  // The time varies, so the file is compared with the captured text: both copies must carry the
  // same time.
  EXPECT_EQ(Read("qdvi32.log"), shown);
}

TEST_F(LogFileTest, QdvLogPathGetsEveryLineInAFileOfItsOwn) {
  const std::filesystem::path path = dir_ / "developer.log";
  SetLogDestination(path.string());
  EXPECT_EQ(CurrentLogDestination(), LogDestination::kFile);
  // With no mask, the mode seen later is the one the log asked for. A mask of 077 would turn even
  // 0666 into 0600 and hide a wrong mode.
  const mode_t old_mask = umask(0);
  EXPECT_TRUE(LogFile().Write("first\n"));
  umask(old_mask);
  EXPECT_TRUE(LogFile::Beside("keys/a.qdv").Write("second\n"));
  EXPECT_FALSE(LogFile().Truncate()) << "only qdvi32.log is emptied";
  EXPECT_EQ(Read(path), "first\nsecond\n");
  EXPECT_EQ(std::filesystem::status(path).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_FALSE(std::filesystem::exists("qdvi32.log"));

  // Named as a FIFO, a link or a folder, it gets nothing and blocks nothing.
  std::filesystem::remove(path);
  mkfifo(path.c_str(), 0666);
  // Opening a FIFO for writing normally waits for a reader, hence the child with its time limit.
  // The link below leads to a regular file and needs none.
  EXPECT_EQ(Bounded([] { return LogFile().Write("line\n") ? 1 : 0; }), 0);
  std::filesystem::remove(path);
  Create("victim", "victim\n");
  std::filesystem::create_symlink(dir_ / "victim", path);
  EXPECT_FALSE(LogFile().Write("line\n"));
  EXPECT_EQ(Read("victim"), "victim\n");
}

}  // namespace
}  // namespace platform
