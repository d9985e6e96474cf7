#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/program_run.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

class AtomicFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/atomic_file_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all);
    fs::remove_all(dir_);
  }

  bool Write(const fs::path& path, const std::string& text,
             std::string* error = nullptr, mode_t mode = 0666) {
    return WriteFileAtomically(
        path.string(),
        std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
        mode, error);
  }
  void Create(const fs::path& path, const std::string& text, mode_t mode) {
    std::ofstream(path, std::ios::binary) << text;
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static mode_t ModeOf(const fs::path& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_))
      names.insert(entry.path().filename().string());
    return names;
  }

  // Runs `body` as an unprivileged user when the tests run as root, since
  // root may write into any folder; the result is the child's exit code.
  int AsUnprivileged(const std::function<int()>& body) {
    if (geteuid() != 0) return body();
    const pid_t child = fork();
    if (child == 0) {
      if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(99);
      _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
  }
  // Runs `body` in a child and gives its exit code, or qdv_test::kHung when
  // it has not ended within 10 s (it is killed then): a write that blocks
  // fails the test instead of hanging the suite. The child becomes nobody first when
  // `as_nobody` is set and the tests run as root.
  static int Bounded(const std::function<int()>& body, bool as_nobody = false) {
    const pid_t child = fork();
    if (child == 0) {
      if (as_nobody && geteuid() == 0 &&
          (setgid(kNobody) != 0 || setuid(kNobody) != 0))
        _exit(99);
      _exit(body());
    }
    return qdv_test::ExitStatusWithin(child, std::chrono::seconds(10));
  }
  // 0 when writing `path` is refused with `kind` in the reason, 1 when it
  // is written, 2 when refused for another reason.
  int RefusedAs(const fs::path& path, const std::string& kind) {
    std::string error;
    if (Write(path, "new", &error)) return 1;
    return error.find(kind) != std::string::npos ? 0 : 2;
  }
  void GiveToNobody(const fs::path& path) {
    if (geteuid() == 0) {
      ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
    }
  }

  fs::path dir_;
};

TEST_F(AtomicFileTest, NewFileGetsTheModeLessTheUmaskAndNothingElseIsLeft) {
  const mode_t old_mask = umask(027);
  EXPECT_TRUE(Write(dir_ / "keys.qdv", "Zarn"));
  umask(old_mask);
  EXPECT_EQ(Read(dir_ / "keys.qdv"), "Zarn");
  EXPECT_EQ(ModeOf(dir_ / "keys.qdv"), 0640u);
  EXPECT_EQ(Names(), std::set<std::string>{"keys.qdv"});
}

TEST_F(AtomicFileTest, ReplacingKeepsThePermissionBits) {
  Create(dir_ / "keys.qdv", "old content", 0600);
  EXPECT_TRUE(Write(dir_ / "keys.qdv", "new"));
  EXPECT_EQ(Read(dir_ / "keys.qdv"), "new");
  EXPECT_EQ(ModeOf(dir_ / "keys.qdv"), 0600u);
  EXPECT_EQ(Names(), std::set<std::string>{"keys.qdv"});
}

TEST_F(AtomicFileTest, ASymlinkedTargetIsWrittenAtTheFileItNames) {
  fs::create_directory(dir_ / "real");
  Create(dir_ / "real" / "keys.qdv", "old", 0640);
  fs::create_symlink("real/keys.qdv", dir_ / "link.qdv");
  EXPECT_TRUE(Write(dir_ / "link.qdv", "new"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.qdv"));
  EXPECT_EQ(Read(dir_ / "real" / "keys.qdv"), "new");
  EXPECT_EQ(ModeOf(dir_ / "real" / "keys.qdv"), 0640u);
}

TEST_F(AtomicFileTest, ADanglingSymlinkCreatesTheFileItNames) {
  fs::create_symlink("made.qdv", dir_ / "link.qdv");
  EXPECT_TRUE(Write(dir_ / "link.qdv", "new"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.qdv"));
  EXPECT_EQ(Read(dir_ / "made.qdv"), "new");
}

TEST_F(AtomicFileTest, OnlyOwnLinksAreFollowedWhenSoAsked) {
  const auto write_own_only = [](const fs::path& path, std::string* error) {
    const uint8_t text[] = {'n', 'e', 'w'};
    return WriteFileAtomically(path.string(), text, 0600, error, nullptr,
                               FollowLinks::kOwnOnly);
  };
  Create(dir_ / "mine.qdv", "old", 0600);
  fs::create_symlink("mine.qdv", dir_ / "own-link.qdv");
  std::string error;
  EXPECT_TRUE(write_own_only(dir_ / "own-link.qdv", &error)) << error;
  EXPECT_EQ(Read(dir_ / "mine.qdv"), "new");

  if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs root";
  Create(dir_ / "victim", "victim", 0644);
  fs::create_symlink("victim", dir_ / "planted.qdv");
  ASSERT_EQ(lchown((dir_ / "planted.qdv").c_str(), kNobody, kNobody), 0);
  EXPECT_FALSE(write_own_only(dir_ / "planted.qdv", &error));
  EXPECT_NE(error.find("a link of user 65534"), std::string::npos) << error;
  EXPECT_EQ(Read(dir_ / "victim"), "victim");
  EXPECT_TRUE(fs::is_symlink(dir_ / "planted.qdv"));
}

TEST_F(AtomicFileTest, AnotherUsersLinkInAStickyFolderOpenToAllIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs root";
  // /tmp as another user meets it: nobody plants backup.qdv -> victim.
  fs::create_directory(dir_ / "tmp");
  fs::permissions(dir_ / "tmp", fs::perms(01777));
  Create(dir_ / "victim", "victim", 0644);
  fs::create_symlink(dir_ / "victim", dir_ / "tmp" / "backup.qdv");
  ASSERT_EQ(lchown((dir_ / "tmp" / "backup.qdv").c_str(), kNobody, kNobody), 0);
  std::string error;
  AtomicFileStep step = AtomicFileStep::kNone;
  const uint8_t text[] = {'n', 'e', 'w'};
  EXPECT_FALSE(WriteFileAtomically((dir_ / "tmp" / "backup.qdv").string(), text,
                                   0666, &error, &step));
  EXPECT_EQ(step, AtomicFileStep::kCreate);
  EXPECT_EQ(error, "will not follow " + (dir_ / "tmp" / "backup.qdv").string() +
                       ": a link of user 65534 (nobody) in " +
                       (dir_ / "tmp").string() +
                       ", a sticky folder others may write to");
  EXPECT_EQ(Read(dir_ / "victim"), "victim");
  EXPECT_TRUE(fs::is_symlink(dir_ / "tmp" / "backup.qdv"));

  // The same link in a folder only its owner writes is followed, as the
  // kernel would.
  fs::permissions(dir_ / "tmp", fs::perms(0755));
  EXPECT_TRUE(Write(dir_ / "tmp" / "backup.qdv", "new", &error)) << error;
  EXPECT_EQ(Read(dir_ / "victim"), "new");
}

// A target that is no regular file, however it is reached: the write is
// refused at once with its kind, and nothing reaches it.
struct SpecialCase {
  const char* name;
  const char* kind;
  bool in_closed_folder;  // written in place by nobody, as a folder closed to it
  void (*make)(const fs::path& dir);
};

void PrintTo(const SpecialCase& c, std::ostream* out) { *out << c.name; }

class SpecialTargetTest : public AtomicFileTest,
                          public testing::WithParamInterface<SpecialCase> {};

TEST_P(SpecialTargetTest, IsRefusedWithoutBlockingOrWriting) {
  const SpecialCase& c = GetParam();
  if (c.in_closed_folder && geteuid() != 0) GTEST_SKIP() << "needs root";
  c.make(dir_);
  const fs::path target = dir_ / "keys.qdv";
  if (c.in_closed_folder) {
    ASSERT_EQ(chown(target.c_str(), kNobody, kNobody), 0);
    fs::permissions(dir_, fs::perms(0755));
  }
  EXPECT_EQ(Bounded([&] { return RefusedAs(target, c.kind); }, c.in_closed_folder),
            0)
      << "-2 (kHung): blocked; 1: written; 2: refused for another reason";
}

INSTANTIATE_TEST_SUITE_P(
    Targets, SpecialTargetTest,
    testing::Values(
        SpecialCase{"Fifo", "a FIFO, not a regular file", false,
                    [](const fs::path& dir) {
                      mkfifo((dir / "keys.qdv").c_str(), 0666);
                    }},
        SpecialCase{"HardLinkedFifo", "a FIFO, not a regular file", false,
                    [](const fs::path& dir) {
                      mkfifo((dir / "keys.qdv").c_str(), 0666);
                      link((dir / "keys.qdv").c_str(), (dir / "other").c_str());
                    }},
        SpecialCase{"FifoInAFolderClosedToTheWriter",
                    "a FIFO, not a regular file", true,
                    [](const fs::path& dir) {
                      mkfifo((dir / "keys.qdv").c_str(), 0666);
                    }},
        SpecialCase{"OwnLinkToADevice", "a character device, not a regular file",
                    false,
                    [](const fs::path& dir) {
                      fs::create_symlink("/dev/null", dir / "keys.qdv");
                    }}),
    [](const testing::TestParamInfo<SpecialCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(AtomicFileTest, AHardLinkedFileStaysOneFile) {
  Create(dir_ / "keys.qdv", "old", 0644);
  fs::create_hard_link(dir_ / "keys.qdv", dir_ / "other.qdv");
  EXPECT_TRUE(Write(dir_ / "keys.qdv", "new content"));
  EXPECT_EQ(Read(dir_ / "other.qdv"), "new content");
  EXPECT_EQ(fs::hard_link_count(dir_ / "keys.qdv"), 2u);
}

TEST_F(AtomicFileTest, ALongerOldFileIsCutWhenWrittenInPlace) {
  Create(dir_ / "keys.qdv", "a much longer old content", 0644);
  fs::create_hard_link(dir_ / "keys.qdv", dir_ / "other.qdv");
  EXPECT_TRUE(Write(dir_ / "keys.qdv", "new"));
  EXPECT_EQ(Read(dir_ / "keys.qdv"), "new");
}

TEST_F(AtomicFileTest, AFileInAClosedFolderIsWrittenInPlace) {
  Create(dir_ / "keys.qdv", "old", 0644);
  GiveToNobody(dir_ / "keys.qdv");
  fs::permissions(dir_, fs::perms(0555));
  const fs::path target = dir_ / "keys.qdv";
  EXPECT_EQ(AsUnprivileged([&] { return Write(target, "new") ? 0 : 1; }), 0);
  EXPECT_EQ(Read(target), "new");
}

TEST_F(AtomicFileTest, AFailureLeavesTheTargetAsItWasAndSaysWhy) {
  Create(dir_ / "keys.qdv", "old", 0444);
  GiveToNobody(dir_ / "keys.qdv");
  fs::permissions(dir_, fs::perms(0555));
  const fs::path target = dir_ / "keys.qdv";
  const int result = AsUnprivileged([&] {
    std::string error;
    if (Write(target, "new", &error)) return 1;
    return error.find("cannot") == 0 &&
                   error.find("Permission denied") != std::string::npos
               ? 0
               : 2;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Read(target), "old");
}

TEST_F(AtomicFileTest, AFolderIsNoTarget) {
  fs::create_directory(dir_ / "keys.qdv");
  std::string error;
  EXPECT_FALSE(Write(dir_ / "keys.qdv", "new", &error));
  EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
}

TEST_F(AtomicFileTest, AMissingFolderFailsWithItsName) {
  std::string error;
  EXPECT_FALSE(Write(dir_ / "no" / "keys.qdv", "new", &error));
  EXPECT_NE(error.find((dir_ / "no").string()), std::string::npos) << error;
}

TEST_F(AtomicFileTest, ALinkPlantedAtAnOldTemporaryNameIsNeverFollowed) {
  // The names a careless writer would use: the target plus a fixed suffix.
  Create(dir_ / "victim", "victim", 0644);
  for (const char* suffix : {".tmp", ".part", ".new", ".XXXXXX"})
    fs::create_symlink(dir_ / "victim",
                       dir_ / (std::string("keys.qdv") + suffix));
  EXPECT_TRUE(Write(dir_ / "keys.qdv", "new"));
  EXPECT_EQ(Read(dir_ / "victim"), "victim");
  EXPECT_EQ(Read(dir_ / "keys.qdv"), "new");
}

}  // namespace
}  // namespace platform
