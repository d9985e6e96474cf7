// The state file mapped shared: one keyboard memory for every opener, in
// this process and in forked ones, under one lock that dies with its holder;
// how an old, bad, foreign or unwritable file is met.
#include "vkbd/shared_state.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "vkbd/virtual_keyboard.h"

namespace vkbd {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uid_t kNobody = 65534;

// Runs `body` in a forked process; its exit status, or 128 + the signal
// that ended it, or -1 when it did not end within `limit`.
int InChild(const std::function<int()>& body,
            std::chrono::seconds limit = std::chrono::seconds(20)) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  const auto give_up = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -2;
}

class SharedStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (fs::temp_directory_path() / "vkbd-shared-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = (dir_ / "qdv" / "vkbd.state").string();
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Opens the keyboard at `path_`; what it printed goes to `warning`.
  std::shared_ptr<SharedState> Open(std::string* warning = nullptr) {
    return OpenAt(path_, warning);
  }
  static std::shared_ptr<SharedState> OpenAt(const std::string& path,
                                             std::string* warning) {
    ::testing::internal::CaptureStderr();
    std::shared_ptr<SharedState> state = SharedState::Open(path);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    if (warning != nullptr) *warning = printed;
    return state;
  }

  Bytes FileBytes() const {
    if (!fs::is_regular_file(path_)) return {};
    std::ifstream in(path_, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  void WriteFile(const Bytes& bytes) const {
    fs::create_directories(fs::path(path_).parent_path());
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  mode_t ModeOf(const std::string& path) const {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }
  static KeyboardState SomeState() {
    KeyboardState state = KeyboardState::Factory(0x0401);
    state.memory[0x0200] = 0x5A;
    state.mode = TransferMode::kClassic;
    state.picture.display_rows[0][0] = 'X';
    return state;
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(SharedStateTest, AMissingFileIsMadeWithTheFactoryState) {
  std::string warning;
  std::shared_ptr<SharedState> state = Open(&warning);
  EXPECT_EQ(warning, "");
  EXPECT_TRUE(state->shared());
  EXPECT_EQ(state->Read(), KeyboardState::Factory());
  EXPECT_EQ(FileBytes(), EncodeState(KeyboardState::Factory()));
  EXPECT_EQ(ModeOf(path_), 0600u);
  EXPECT_EQ(ModeOf(fs::path(path_).parent_path().string()), 0700u);
}

// Two openers in this process, and one in a process forked after them:
// what any of them writes, the others read at once, with nothing saved.
TEST_F(SharedStateTest, EveryOpenerWorksOnOneMemory) {
  std::shared_ptr<SharedState> first = Open();
  std::shared_ptr<SharedState> second = Open();
  KeyboardMemory one(first);
  KeyboardMemory two(second);
  const uint8_t block[] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_TRUE(one.Write(0x0100, block));
  Bytes read(8);
  ASSERT_TRUE(two.Read(0x0100, read));
  EXPECT_EQ(read, Bytes(block, block + 8));

  const int status = InChild([&] {
    KeyboardMemory mine(SharedState::Open(path_));
    const uint8_t other[] = {0xA1, 0xA2};
    mine.Write(0x0300, other);
    return mine.UpdateChecksum() == mine.StoredChecksum() ? 0 : 1;
  });
  ASSERT_EQ(status, 0);
  uint8_t got[2] = {};
  ASSERT_TRUE(one.Read(0x0300, got));
  EXPECT_EQ(got[0], 0xA1);
  EXPECT_EQ(got[1], 0xA2);
  EXPECT_EQ(two.StoredChecksum(), two.ComputeChecksum());
}

// Processes that start together with no file yet find one file: none of
// them makes it again over another's that is already mapped.
TEST_F(SharedStateTest, ProcessesStartingTogetherShareTheFileOneOfThemMade) {
  constexpr int kProcesses = 6;
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t child = fork();
    if (child == 0) {
      KeyboardMemory memory(SharedState::Open(path_));
      memory.Write(0x0600 + i, std::vector<uint8_t>{static_cast<uint8_t>(i)});
      _exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const KeyboardState state = Open()->Read();
  for (int i = 0; i < kProcesses; ++i)
    EXPECT_EQ(state.memory[0x0600 + i], i) << "the write of process " << i;
}

// Changes of two processes interleave without one losing the other's: each
// read-modify-write is one step under the file's lock.
TEST_F(SharedStateTest, TheLockMakesEveryChangeOneStepAcrossProcesses) {
  Open();
  constexpr int kRounds = 300;
  const auto count = [this] {
    std::shared_ptr<SharedState> state = SharedState::Open(path_);
    for (int i = 0; i < kRounds; ++i) {
      state->Change([](KeyboardState* s) {
        const int n = s->memory[0x1000] << 8 | s->memory[0x1001];
        s->memory[0x1000] = static_cast<uint8_t>((n + 1) >> 8);
        s->memory[0x1001] = static_cast<uint8_t>(n + 1);
      });
    }
    return 0;
  };
  const pid_t a = fork();
  if (a == 0) _exit(count());
  const pid_t b = fork();
  if (b == 0) _exit(count());
  int status_a = 0;
  int status_b = 0;
  waitpid(a, &status_a, 0);
  waitpid(b, &status_b, 0);
  ASSERT_TRUE(WIFEXITED(status_a) && WEXITSTATUS(status_a) == 0);
  ASSERT_TRUE(WIFEXITED(status_b) && WEXITSTATUS(status_b) == 0);
  const KeyboardState state = Open()->Read();
  EXPECT_EQ(state.memory[0x1000] << 8 | state.memory[0x1001],
            (0xFFFF + 2 * kRounds) & 0xFFFF);  // from erased memory, FF FF
}

TEST_F(SharedStateTest, AProcessThatDiesHoldingTheLockBlocksNobody) {
  Open();
  const int died = InChild([this] {
    std::shared_ptr<SharedState> state = SharedState::Open(path_);
    state->Lock();
    raise(SIGKILL);
    return 0;
  });
  ASSERT_EQ(died, 128 + SIGKILL);
  const int next = InChild([this] {
    std::shared_ptr<SharedState> state = SharedState::Open(path_);
    state->Lock();
    state->Unlock();
    return 0;
  });
  EXPECT_EQ(next, 0) << "the lock of the dead process was never dropped";
}

TEST_F(SharedStateTest, AVersion1FileIsTakenOverWithItsState) {
  Bytes old = EncodeState(SomeState());
  old[8] = 1;
  const uint32_t crc = Crc32(old);
  for (int i = 0; i < 4; ++i) old.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  WriteFile(old);
  chmod(path_.c_str(), 0644);

  std::string warning;
  std::shared_ptr<SharedState> state = Open(&warning);
  EXPECT_EQ(warning, "");
  EXPECT_TRUE(state->shared());
  EXPECT_EQ(state->Read(), SomeState());
  EXPECT_EQ(FileBytes(), EncodeState(SomeState()));
  EXPECT_EQ(ModeOf(path_), 0600u);
  // The mapping is the new file: a write reaches it.
  KeyboardMemory(state).Write(0x0201, std::vector<uint8_t>{0x77});
  ASSERT_EQ(FileBytes().size(), kStateFileSize);
  EXPECT_EQ(FileBytes()[kStateMemoryOffset + 0x0201], 0x77);
}

TEST_F(SharedStateTest, ABadFileIsReplacedByTheFactoryStateWithOneWarning) {
  WriteFile({'n', 'o', 't', ' ', 'o', 'u', 'r', 's'});
  std::string warning;
  std::shared_ptr<SharedState> state = Open(&warning);
  EXPECT_EQ(warning, "qdv-vkbd: warning: " + path_ +
                         ": not a virtual keyboard state file; using the "
                         "factory state\n");
  EXPECT_TRUE(state->shared());
  EXPECT_EQ(FileBytes(), EncodeState(KeyboardState::Factory()));
}

// Where the file cannot be shared the keyboard still works, on a memory of
// this process, and the file is left as it was.
TEST_F(SharedStateTest, AFileThatCannotBeSharedGivesAPrivateMemory) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const char* why;
  };
  const Case cases[] = {
      {"a newer format",
       [this] {
         Bytes newer = EncodeState(SomeState());
         newer[8] = 3;
         WriteFile(newer);
       },
       "unsupported format version 3"},
      {"a folder in its place",
       [this] { fs::create_directories(path_); },
       "cannot be opened for writing: Is a directory"},
      {"a file where its folder should be",
       [this] {
         fs::create_directories(dir_);
         std::ofstream(dir_ / "qdv") << "in the way";
       },
       "cannot make the folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_ / "qdv");
    c.prepare();
    const Bytes before = FileBytes();
    std::string warning;
    std::shared_ptr<SharedState> state = Open(&warning);
    EXPECT_FALSE(state->shared());
    EXPECT_EQ(warning.rfind("qdv-vkbd: warning: " + path_ + ": " + c.why, 0), 0u)
        << warning;
    EXPECT_NE(warning.find("; this process keeps its keyboard to itself\n"),
              std::string::npos) << warning;
    KeyboardMemory memory(state);
    ASSERT_TRUE(memory.Write(0x0400, std::vector<uint8_t>{0x42}));
    EXPECT_EQ(state->Read().memory[0x0400], 0x42);
    EXPECT_EQ(FileBytes(), before);
  }
}

// A folder and file the process may read but not write (as an unprivileged
// user when the tests run as root): the memory starts from the file.
TEST_F(SharedStateTest, AReadOnlyFileGivesAPrivateMemoryStartedFromIt) {
  std::string error;
  ASSERT_TRUE(SaveState(path_, SomeState(), &error)) << error;
  const fs::path folder = fs::path(path_).parent_path();
  if (geteuid() == 0) {  // nobody's own, which nobody may not write
    ASSERT_EQ(chown(path_.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
  }
  chmod(path_.c_str(), 0444);
  chmod(folder.c_str(), 0555);
  chmod(dir_.c_str(), 0755);
  const Bytes before = FileBytes();
  const int status = InChild([&] {
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
      return 90;
    std::string warning;
    std::shared_ptr<SharedState> state = OpenAt(path_, &warning);
    if (state->shared()) return 91;
    if (warning.find("cannot be opened for writing: Permission denied") ==
        std::string::npos)
      return 92;
    if (state->Read().memory != SomeState().memory) return 93;
    KeyboardMemory(state).Write(0x0200, std::vector<uint8_t>{0x00});
    return 0;
  });
  chmod(folder.c_str(), 0700);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(FileBytes(), before);
}

// What another user can put where the keyboard is kept: the keyboard is
// refused outright (no memory that forgets what a download gave it), with
// the reason, and nothing of theirs is written.
TEST_F(SharedStateTest, WhatAnotherUserPutThereIsRefusedWithTheReason) {
  if (geteuid() != 0) GTEST_SKIP() << "files of another user need root";
  const fs::path victim = dir_ / "victim";
  const fs::path folder = fs::path(path_).parent_path();
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::string why;
  };
  const Case cases[] = {
      {"a link of another user",
       [&] {
         fs::create_symlink(victim, path_);
         ASSERT_EQ(lchown(path_.c_str(), kNobody, kNobody), 0);
       },
       "a link of user 65534 (nobody), not followed"},
      {"a file another user made first",
       [&] {
         WriteFile(EncodeState(SomeState()));
         ASSERT_EQ(chown(path_.c_str(), kNobody, kNobody), 0);
       },
       "a file of user 65534 (nobody)"},
      {"a FIFO another user made first",
       [&] {
         ASSERT_EQ(mkfifo(path_.c_str(), 0666), 0);
         ASSERT_EQ(chown(path_.c_str(), kNobody, kNobody), 0);
       },
       "a file of user 65534 (nobody)"},
      {"a folder of another user",
       [&] { ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0); },
       "the folder " + folder.string() + " belongs to user 65534 (nobody)"},
      {"a folder open to all, as /tmp",
       [&] { ASSERT_EQ(chmod(folder.c_str(), 01777), 0); },
       "the folder " + folder.string() + " is open to other users (mode 1777)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(victim) << "victim";
    c.plant();
    std::string printed;
    EXPECT_EQ(Open(&printed), nullptr);
    EXPECT_EQ(printed, "qdv-vkbd: error: " + path_ + ": " + c.why +
                           "; not used (keep the state file in a folder of "
                           "your own)\n");
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "victim");
  }
}

// Another user holding the folder's lock (flock /tmp sleep 60), or a
// process of the user stopped while it held the file's: the opening ends
// after the bound with the reason, instead of waiting for good.
TEST_F(SharedStateTest, ALockHeldForGoodEndsTheOpeningAfterTheBound) {
  platform::SetTimeScale(0.01);  // the bound's least real time then
  Open();
  const fs::path folder = fs::path(path_).parent_path();
  struct Case {
    const char* name;
    std::function<void()> hold;  // in a child, which then stops
    std::string why;
  };
  const Case cases[] = {
      {"the folder's lock",
       [&] { flock(open(folder.c_str(), O_RDONLY | O_DIRECTORY), LOCK_EX); },
       "the folder " + folder.string() +
           " stays locked by another process for more than 3 s"},
      {"the file's lock",
       [&] {
         static std::shared_ptr<SharedState> held;
         held = SharedState::Open(path_);
         held->Lock();
       },
       "held by another process (one stopped while it used the keyboard?) "
       "for more than 3 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
      c.hold();
      (void)!write(ready[1], "x", 1);
      raise(SIGSTOP);
      _exit(0);
    }
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);
    const std::string expected = "qdv-vkbd: error: " + path_ + ": " + c.why +
                                 "; not used (keep the state file in a "
                                 "folder of your own)\n";
    const auto start = std::chrono::steady_clock::now();
    const int opened = InChild([&] {
      std::string printed;
      if (Open(&printed)) return 1;
      return printed == expected ? 0 : 2;
    });
    EXPECT_EQ(opened, 0) << "-1: blocked; 1: a keyboard; 2: another reason";
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
  }
  EXPECT_NE(Open(), nullptr) << "the lock of the killed holder stays";
  platform::SetTimeScale(1);
}

// A process that has the keyboard open when another one, stopped, keeps
// the file's lock: the first access waits the bound and says so once; the
// next ones do not wait for the stopped process again.
TEST_F(SharedStateTest, AStoppedHolderCostsOneBoundedWaitAndAWarning) {
  platform::SetTimeScale(0.01);
  std::shared_ptr<SharedState> mine = Open();
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    std::shared_ptr<SharedState> held = SharedState::Open(path_);
    held->Lock();
    (void)!write(ready[1], "x", 1);
    raise(SIGSTOP);
    _exit(0);
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  close(ready[1]);
  KeyboardMemory memory(mine);
  ::testing::internal::CaptureStderr();
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(memory.Write(0x0400, std::vector<uint8_t>{0x42}));
  const auto first = std::chrono::steady_clock::now() - start;
  start = std::chrono::steady_clock::now();
  EXPECT_TRUE(memory.Write(0x0401, std::vector<uint8_t>{0x43}));
  const auto second = std::chrono::steady_clock::now() - start;
  const std::string printed = ::testing::internal::GetCapturedStderr();
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  platform::SetTimeScale(1);
  EXPECT_GE(first, std::chrono::seconds(3));
  EXPECT_LT(second, std::chrono::milliseconds(1500));
  EXPECT_EQ(printed, "qdv-vkbd: warning: " + path_ +
                         ": held by another process (one stopped while it "
                         "used the keyboard?) for more than 3 s; going on "
                         "unlocked\n");
  EXPECT_EQ(mine->Read().memory[0x0401], 0x43);
}

// A block of a download takes only its process's mutex: it neither waits
// for another process's lock nor is undone by another's change of the
// state, which writes back only what it changed.
TEST_F(SharedStateTest, ABlockNeitherWaitsForTheLockNorIsLostToAChange) {
  std::shared_ptr<SharedState> changer = Open();
  std::shared_ptr<SharedState> downloader = Open();
  const std::vector<uint8_t> block = {1, 2, 3, 4, 5, 6, 7, 8};
  ::testing::internal::CaptureStderr();
  changer->Change([&](KeyboardState* state) {
    // The changer holds the file lock here, as another process would.
    EXPECT_TRUE(KeyboardMemory(downloader).WriteBlock(0x0300, block));
    state->picture.indicators = 0x05;
    state->memory[0x0400] = 0x42;
  });
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "no wait, no warning";
  const KeyboardState now = downloader->Read();
  EXPECT_TRUE(std::equal(block.begin(), block.end(), now.memory.begin() + 0x0300))
      << "the block written during the change was overwritten";
  EXPECT_EQ(now.memory[0x0400], 0x42);
  EXPECT_EQ(now.picture.indicators, 0x05);
}

TEST_F(SharedStateTest, AnOwnLinkIsFollowedToTheFileItNames) {
  const fs::path real = dir_ / "elsewhere" / "keyboard.state";
  fs::create_directories(real.parent_path());
  fs::create_directories(fs::path(path_).parent_path());
  fs::create_symlink(real, path_);
  std::shared_ptr<SharedState> state = Open();
  EXPECT_TRUE(state->shared());
  KeyboardMemory(state).Write(0x0500, std::vector<uint8_t>{0x99});
  EXPECT_TRUE(fs::is_symlink(path_));
  ASSERT_EQ(FileBytes().size(), kStateFileSize);
  EXPECT_EQ(FileBytes()[kStateMemoryOffset + 0x0500], 0x99);
}

TEST_F(SharedStateTest, PictureIsWrittenOnlyWhenItChanged) {
  std::shared_ptr<SharedState> state = Open();
  state->Change([](KeyboardState* s) { s->picture.indicators = 0x05; });

  class NullLink : public HostLink {
   public:
    void Answer(uint8_t) override {}
    void Type(std::span<const uint8_t>) override {}
    void SendSerial(std::span<const uint8_t>) override {}
    void SendUsb(std::span<const UsbKeyEvent>) override {}
  } link;
  Firmware firmware(FirmwareConfig{}, &link, state);
  PicturePublisher publisher(state, firmware);
  firmware.Receive(std::vector<uint8_t>{0xEF, 0x00});  // changes no picture
  publisher.Publish(firmware);
  EXPECT_EQ(state->Read().picture.indicators, 0x05);

  firmware.Receive(std::vector<uint8_t>{0xEC, 'O', 'K', 0x00});
  publisher.Publish(firmware);
  const KeyboardPicture picture = state->Read().picture;
  EXPECT_EQ(std::string(picture.display_rows[0].data(), 2), "OK");
  EXPECT_EQ(picture.indicators, 0x00);  // this firmware's, whole
}

// A keyboard plugged into another socket starts its display over, and the
// file shows that too.
TEST_F(SharedStateTest, AKeyboardPluggedElsewhereShowsItsPowerOn) {
  VirtualKeyboardConfig config;
  config.shared = Open();
  VirtualKeyboard keyboard(config);
  for (uint8_t b : Bytes{0xEC, 'O', 'K', 0x00})
    keyboard.Send(Path::kFilterDriver, b, nullptr);
  EXPECT_EQ(config.shared->Read().picture.display_rows[0][0], 'O');
  keyboard.Send(Path::kSerial, 0xF4, nullptr);  // plugged into the serial line
  EXPECT_EQ(config.shared->Read().picture, KeyboardPicture::PowerOn());
}

}  // namespace
}  // namespace vkbd
