// The example POS programs end to end, driven from outside as a developer
// drives the program under test: each test starts pos-events (or the Qt
// till, pos-till) as a process against the virtual keyboard of its own state
// file, and runs qdv-vkbd from other processes to swipe cards, scan
// barcodes and turn the key lock through the program's control socket. The
// program's printed lines are what is checked.
//
// Every process gets a folder of the test's own as XDG_RUNTIME_DIR, so the
// control sockets of one test are never seen by another.
#include <gtest/gtest.h>

#include <grp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/keyboard_language.h"
#include "common/keytable_format.h"
#include "tests/as_nobody.h"
#include "tests/factory_memory_in_language.h"
#include "tests/program_run.h"
#include "tests/running_program.h"
#include "tests/unix_socket_client.h"
#include "vkbd/keyboard_memory.h"
#include "vkbd/state_file.h"

namespace {

using qdv_test::Contains;

namespace fs = std::filesystem;
using qdv_test::RunningProgram;
using qdv_test::RunResult;

const fs::path kPosEvents = QDV_POS_EVENTS_PROGRAM;
const fs::path kVkbd = QDV_VKBD_PROGRAM;
const fs::path kQdv = QDV_PROGRAM;
const fs::path kGolden = QDV_EXAMPLES_DIR "/golden";

class PosExamplesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qdv-pos-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    ASSERT_EQ(mkdir(Runtime().c_str(), 0700), 0);
    Configure("");
  }
  void TearDown() override {
    programs_.clear();
    fs::remove_all(folder_);
  }

  fs::path Runtime() const { return folder_ / "run"; }
  fs::path Sockets() const { return Runtime() / "qdv"; }
  fs::path SocketOf(pid_t pid) const {
    return Sockets() / ("vkbd-" + std::to_string(pid) + ".sock");
  }
  fs::path StatePath() const { return folder_ / "vkbd.state"; }

  // The qdv.ini every process reads: the keyboard's state file and further
  // [vkbd] keys.
  void Configure(const std::string& vkbd_keys) {
    std::ofstream(folder_ / "qdv.ini")
        << "[system]\nplatform=NT\nmajor=5\n[vkbd]\nstate=" << StatePath().string()
        << "\n" << vkbd_keys;
  }

  std::vector<std::string> Environment() const {
    std::vector<std::string> env = {
        "QDV_CONFIG=" + (folder_ / "qdv.ini").string(),
        "XDG_RUNTIME_DIR=" + Runtime().string(), "HOME=" + folder_.string(),
        "PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=offscreen"};
    if (const char* asan = getenv("ASAN_OPTIONS"))
      env.push_back(std::string("ASAN_OPTIONS=") + asan);
    return env;
  }

  // A keyboard with the factory keytable in `language`.
  void KeyboardInLanguage(uint8_t language) {
    vkbd::KeyboardState state = vkbd::KeyboardState::Factory();
    state.memory = qdv_test::FactoryMemoryInLanguage(language);
    std::string error;
    ASSERT_TRUE(vkbd::SaveState(StatePath().string(), state, &error)) << error;
  }

  // Starts `program` and waits until it is ready; its language line goes to
  // `language_line`. Null (with a failure) when it is not ready.
  RunningProgram* Start(const fs::path& program = kPosEvents,
                        std::string* language_line = nullptr) {
    programs_.push_back(std::make_unique<RunningProgram>(
        program, std::vector<std::string>{}, Environment(), folder_));
    RunningProgram* started = programs_.back().get();
    while (std::optional<std::string> line = started->NextLine()) {
      if (*line == "ready") return started;
      if (language_line != nullptr && line->rfind("language ", 0) == 0)
        *language_line = *line;
    }
    ADD_FAILURE() << program.filename() << " did not start: "
                  << started->Errors();
    return nullptr;
  }

  RunResult Vkbd(const std::vector<std::string>& args) {
    return qdv_test::RunProgram(kVkbd, args, Environment(), folder_);
  }

  // Runs `qdv-vkbd args` until its output is `expected` (the keyboard's
  // program does its work in its own time); the last output.
  std::string VkbdUntil(const std::vector<std::string>& args,
                        const std::string& expected) {
    const auto end = std::chrono::steady_clock::now() + RunningProgram::kPatience;
    std::string out;
    while (std::chrono::steady_clock::now() < end) {
      out = Vkbd(args).out;
      if (Contains(out, expected)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return out;
  }

  fs::path folder_;
  std::vector<std::unique_ptr<RunningProgram>> programs_;
};

// ----------------------------------------------------- data in every language

struct Language {
  uint8_t number;
};
void PrintTo(const Language& l, std::ostream* os) {
  *os << qdv::LanguageName(l.number);
}

class PosEventsLanguageTest : public PosExamplesTest,
                              public ::testing::WithParamInterface<Language> {};

// The program reads the keyboard's language from its header and gets every
// track, the barcode and the key lock position exactly as sent, whatever
// layout the keyboard types them on.
TEST_P(PosEventsLanguageTest, ReaderDataArrivesExactly) {
  const uint8_t language = GetParam().number;
  KeyboardInLanguage(language);
  std::string language_line;
  RunningProgram* till = Start(kPosEvents, &language_line);
  ASSERT_NE(till, nullptr);
  EXPECT_EQ(language_line, "language " +
                               std::string(qdv::LanguageName(language)) +
                               " (from the keyboard's header)");

  const std::string track1 = "%B4711000012345678^MUSTERMANN/ERIKA Q^2912101?";
  const std::string track2 = ";4711000012345678=29121010000?";
  const std::string track3 = ";011234567890123445=724724100000000000030300XY0404=**==1=0?";
  RunResult r = Vkbd({"swipe", "--track1", track1, "--track2", track2,
                      "--track3", track3});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(till->NextLine(), "track1 " + track1);
  EXPECT_EQ(till->NextLine(), "track2 " + track2);
  EXPECT_EQ(till->NextLine(), "track3 " + track3);

  // Letters that move between layouts, dead keys and AltGr keys, and
  // national characters the keyboard types by their code.
  const std::string barcode = "Zy-0042/a_[{~^`'\"}]@\\|<>\xC3\xA4\xC3\xA9\xC2\xA3";
  r = Vkbd({"scan", barcode});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(till->NextLine(), "barcode " + std::string("Zy-0042/a_[{~^`'\"}]@\\\\|<>\xC3\xA4\xC3\xA9\xC2\xA3"));

  r = Vkbd({"keylock", "3"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(till->NextLine(), "keylock 3");
}

std::vector<Language> AllLanguages() {
  std::vector<Language> all;
  for (size_t n = 0; n < qdv::kLanguageCount; ++n)
    all.push_back({static_cast<uint8_t>(n)});
  return all;
}

INSTANTIATE_TEST_SUITE_P(
    AllLanguages, PosEventsLanguageTest, ::testing::ValuesIn(AllLanguages()),
    [](const ::testing::TestParamInfo<Language>& info) {
      return std::string(qdv::LanguageName(info.param.number));
    });

// ---------------------------------------------- the keytable's reader setup

// After `qdv download` of the example keytable pos_vb22 (card reader with
// tracks 1 and 2, no barcode input), the data is framed and switched as that
// keytable says: track 3 is not read and a scan is refused with the reason.
TEST_F(PosExamplesTest, TheDownloadedKeytableSetsUpTheReaders) {
  fs::copy_file(kGolden / "pos_vb22.qdv", folder_ / "keys.qdv");
  RunResult r = qdv_test::RunProgram(kQdv, {"download", "keys.qdv"},
                                     Environment(), folder_);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  RunningProgram* till = Start();
  ASSERT_NE(till, nullptr);

  r = Vkbd({"swipe", "--track1", "%B1?", "--track2", ";2=2?", "--track3", ";3?"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.err, "track 3 was not read")) << r.err;
  EXPECT_EQ(till->NextLine(), "track1 %B1?");
  EXPECT_EQ(till->NextLine(), "track2 ;2=2?");

  r = Vkbd({"scan", "4006381333931"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "switches the barcode input off (MOD -BCR)")) << r.err;
  ASSERT_EQ(Vkbd({"keylock", "4"}).status, 0);
  EXPECT_EQ(till->NextLine(), "keylock 4");  // and no barcode before it
}

// ------------------------------------------------------- display and log

TEST_F(PosExamplesTest, DisplayShowsTheGreetingAndLogTheBeeps) {
  RunningProgram* till = Start();
  ASSERT_NE(till, nullptr);
  EXPECT_EQ(VkbdUntil({"display"}, "Welcome\nPlease swipe your card\n"),
            "Welcome\nPlease swipe your card\n");

  ASSERT_EQ(Vkbd({"scan", "4006381333931"}).status, 0);
  EXPECT_EQ(till->NextLine(), "barcode 4006381333931");
  // The program beeps for the barcode, from within its callback.
  EXPECT_EQ(VkbdUntil({"log", "--clear"}, "EF 2B     beep\n"), "EF 2B     beep\n");
  EXPECT_EQ(Vkbd({"log"}).out, "");

  EXPECT_EQ(till->Stop(SIGTERM), 0) << till->Errors();
  EXPECT_FALSE(fs::exists(fs::symlink_status(SocketOf(till->pid()))));
}

TEST_F(PosExamplesTest, CharactersTheKeyboardCannotTypeAreRefused) {
  RunningProgram* till = Start();
  ASSERT_NE(till, nullptr);
  RunResult r = Vkbd({"scan", "12 \xE2\x82\xAC"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "qdv-vkbd: barcode: \"\xE2\x82\xAC\" (U+20AC) is not in the "
            "keyboard's code page 850\n");
  r = Vkbd({"swipe", "--track2", "1\t2"});
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(Contains(r.err, "track 2: U+0009 is a control character")) << r.err;
  ASSERT_EQ(Vkbd({"keylock", "1"}).status, 0);
  EXPECT_EQ(till->NextLine(), "keylock 1");  // nothing before it
}

// ------------------------------------------------ several programs, stale

TEST_F(PosExamplesTest, SeveralProgramsAreChosenByPid) {
  RunningProgram* a = Start();
  RunningProgram* b = Start();
  ASSERT_TRUE(a != nullptr && b != nullptr);
  const std::string pid_a = std::to_string(a->pid());
  const std::string pid_b = std::to_string(b->pid());

  RunResult r = Vkbd({"scan", "X"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "2 processes have a virtual keyboard: " + pid_a +
                                  " (pos-events), " + pid_b + " (pos-events)") ||
              Contains(r.err, "2 processes have a virtual keyboard: " + pid_b +
                                  " (pos-events), " + pid_a + " (pos-events)"))
      << r.err;
  EXPECT_TRUE(Contains(r.err, "choose one with --pid")) << r.err;

  r = Vkbd({"list"});
  EXPECT_TRUE(Contains(r.out, pid_a + " ") && Contains(r.out, pid_b + " ")) << r.out;

  ASSERT_EQ(Vkbd({"scan", "--pid", pid_a, "A1"}).status, 0);
  ASSERT_EQ(Vkbd({"scan", "--pid", pid_b, "B1"}).status, 0);
  ASSERT_EQ(Vkbd({"scan", "--pid", pid_a, "A2"}).status, 0);
  EXPECT_EQ(a->NextLine(), "barcode A1");
  EXPECT_EQ(a->NextLine(), "barcode A2");
  EXPECT_EQ(b->NextLine(), "barcode B1");

  r = Vkbd({"scan", "--pid", "1", "X"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "process 1 has no virtual keyboard")) << r.err;
}

// A program killed outright leaves its socket; the next client removes it
// and goes on with the program that still listens.
TEST_F(PosExamplesTest, AStaleSocketIsIgnoredAndRemoved) {
  RunningProgram* killed = Start();
  RunningProgram* alive = Start();
  ASSERT_TRUE(killed != nullptr && alive != nullptr);
  const fs::path stale = SocketOf(killed->pid());
  killed->Stop(SIGKILL);
  ASSERT_TRUE(fs::exists(fs::symlink_status(stale)));

  RunResult r = Vkbd({"list"});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(Contains(r.err, "removed the socket of process " +
                                  std::to_string(killed->pid())))
      << r.err;
  EXPECT_FALSE(Contains(r.out, std::to_string(killed->pid()) + " ")) << r.out;
  EXPECT_TRUE(Contains(r.out, std::to_string(alive->pid()) + " ")) << r.out;
  EXPECT_FALSE(fs::exists(fs::symlink_status(stale)));

  ASSERT_EQ(Vkbd({"scan", "S1"}).status, 0);
  EXPECT_EQ(alive->NextLine(), "barcode S1");
}

TEST_F(PosExamplesTest, ControlOffListensNowhere) {
  Configure("control=off\n");
  ASSERT_NE(Start(), nullptr);
  EXPECT_EQ(Vkbd({"list"}).out, "");
  const RunResult r = Vkbd({"scan", "X"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(Contains(r.err, "no process has a virtual keyboard")) << r.err;
}

// A socket folder open to others (one another user made first, say) is
// used by neither side: the program goes on without listening, and says
// why; so does qdv-vkbd.
TEST_F(PosExamplesTest, AFolderOpenToOthersIsNotUsed) {
  ASSERT_EQ(mkdir(Sockets().c_str(), 0700), 0);
  ASSERT_EQ(chmod(Sockets().c_str(), 0755), 0);
  RunningProgram* till = Start();
  ASSERT_NE(till, nullptr);
  EXPECT_TRUE(Contains(till->Errors(),
                       "qdv-vkbd: warning: " + Sockets().string() +
                           ": the folder's mode is 0755; it must give group "
                           "and others no access (0700); the control channel "
                           "is off\n"))
      << till->Errors();
  EXPECT_TRUE(fs::is_empty(Sockets()));
  const RunResult r = Vkbd({"list"});
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(Contains(r.err, Sockets().string() + ": the folder's mode is 0755"))
      << r.err;
}

// ------------------------------------------- why a call failed: QDV_LOG

// A POS program whose keyboard commands fail (no keyboard reachable, or no
// interface library) gets a bare 1 back; with QDV_LOG=stderr the library's
// log lines say why, with no qdvi32.log made anywhere.
TEST_F(PosExamplesTest, QdvLogStderrSaysWhyACallFailed) {
  Configure("attach=no\n");
  // A folder with the program and the device service library, but no
  // interface library beside them.
  const fs::path alone = folder_ / "alone";
  fs::create_directory(alone);
  const fs::path bin = kPosEvents.parent_path();
  for (const char* file : {"pos-events", "libqdvfunc.so", "libqdvplatform.so"})
    fs::copy_file(bin / file, alone / file);
  const struct {
    const char* name;
    fs::path program;
    const char* reason;
  } cases[] = {
      {"no keyboard", kPosEvents,
       "\\\\.\\ZarnQdvDrv: no such device (virtual keyboard: none plugged in ([vkbd] "
       "attach=no))\n"},
      {"no interface library", alone / "pos-events", "QDVFUNC.DLL load_qdvi32: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool logged : {false, true}) {
      std::vector<std::string> env = Environment();
      if (logged) env.push_back("QDV_LOG=stderr");
      RunningProgram till(c.program, {"--language", "US"}, env, folder_);
      std::optional<std::string> line;
      while ((line = till.NextLine()) && *line != "ready") {
      }
      ASSERT_EQ(line, "ready") << till.Errors();
      // It ends as it should, after its calls failed: no crash on the way
      // out (the host layer once went with the last library that held it).
      EXPECT_EQ(till.Stop(SIGTERM), 0) << till.Errors();
      const std::string errors = till.Errors();
      EXPECT_TRUE(Contains(errors, "pos-events: the customer display did not open\n"))
          << errors;
      EXPECT_EQ(Contains(errors, c.reason), logged) << errors;
    }
  }
  EXPECT_FALSE(fs::exists(folder_ / "qdvi32.log"));
}

// ------------------------------------------------------ the raw protocol

using qdv_test::ConnectTo;

// Reads until `lines` status lines ("ok..." or "error...") came, the
// connection ends, or nothing more comes for a long while.
std::vector<std::string> StatusLines(int fd, size_t lines) {
  std::vector<std::string> found;
  std::string buffered;
  char buffer[4096];
  const int patience = static_cast<int>(RunningProgram::kPatience.count());
  while (found.size() < lines) {
    const size_t newline = buffered.find('\n');
    if (newline != std::string::npos) {
      const std::string line = buffered.substr(0, newline);
      buffered.erase(0, newline + 1);
      if (line.rfind("ok", 0) == 0 || line.rfind("error", 0) == 0)
        found.push_back(line);
      continue;
    }
    pollfd wait = {fd, POLLIN, 0};
    if (poll(&wait, 1, patience) <= 0) break;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    buffered.append(buffer, static_cast<size_t>(n));
  }
  return found;
}

// Malformed and over-long lines get one clear error line each and change
// nothing; the connection goes on serving.
TEST_F(PosExamplesTest, MalformedAndOverlongLinesChangeNothing) {
  RunningProgram* till = Start();
  ASSERT_NE(till, nullptr);
  const int fd = ConnectTo(SocketOf(till->pid()));
  ASSERT_GE(fd, 0);
  const std::string sent = "scan %ZZ\n"
                           "frobnicate now\n" +
                           std::string(5000, '7') + "\n" +
                           "keylock 9x\n"
                           "swipe 1=\xC3\xA4\n"
                           "scan OK1\n";
  ASSERT_EQ(send(fd, sent.data(), sent.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(sent.size()));
  const std::vector<std::string> replies = StatusLines(fd, 6);
  close(fd);
  ASSERT_EQ(replies.size(), 6u);
  EXPECT_EQ(replies[0], "error field 1: a \"%\" must be followed by two hexadecimal digits");
  EXPECT_EQ(replies[1],
            "error unknown command \"frobnicate\" (known: info, swipe, scan, "
            "keylock, function-card, type, display, log)");
  EXPECT_EQ(replies[2], "error line longer than 1024 bytes; skipped through its end");
  EXPECT_EQ(replies[3], "error keylock takes one field: the position, 0-255");
  EXPECT_TRUE(Contains(replies[4], "error byte 0xC3 in the line")) << replies[4];
  EXPECT_EQ(replies[5], "ok typed");
  EXPECT_EQ(till->NextLine(), "barcode OK1");
}

// The socket and its folder are the user's alone; and when the file modes
// are opened up, the program still refuses another user by the peer's
// credentials.
TEST_F(PosExamplesTest, AnotherUserCannotConnect) {
  RunningProgram* till = Start();
  ASSERT_NE(till, nullptr);
  const fs::path socket_path = SocketOf(till->pid());
  struct stat info;
  ASSERT_EQ(lstat(socket_path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(lstat(Sockets().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";

  // As user and group 65534 (nobody): 0 when connecting fails for lack of
  // permission and `opened` is false, or when it succeeds, `opened` is true
  // and the program answers with its refusal and closes.
  auto as_nobody = [&](bool opened) {
    const pid_t child = fork();
    if (child == 0) {
      if (!qdv_test::BecomeNobody()) _exit(10);
      const int fd = ConnectTo(socket_path);
      if (fd < 0) _exit(!opened && errno == EACCES ? 0 : 11);
      if (!opened) _exit(12);
      const char request[] = "scan INTRUDER\n";
      (void)!send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
      const std::vector<std::string> replies = StatusLines(fd, 2);
      _exit(replies.size() == 1 &&
                    replies[0] == "error permission denied: this keyboard "
                                  "belongs to another user"
                ? 0
                : 13);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(as_nobody(false), 0);
  // Every folder on the way open to others: the socket's own mode refuses.
  for (const fs::path& folder : {folder_, Runtime(), Sockets()})
    ASSERT_EQ(chmod(folder.c_str(), 0711), 0);
  EXPECT_EQ(as_nobody(false), 0);
  // And the socket writable by all: the peer's credentials refuse.
  ASSERT_EQ(chmod(socket_path.c_str(), 0666), 0);
  EXPECT_EQ(as_nobody(true), 0);
  // Closed again: a runtime folder others may enter is refused as well.
  ASSERT_EQ(chmod(Sockets().c_str(), 0700), 0);
  ASSERT_EQ(chmod(Runtime().c_str(), 0700), 0);

  ASSERT_EQ(Vkbd({"scan", "AFTER"}).status, 0);
  EXPECT_EQ(till->NextLine(), "barcode AFTER");  // and no INTRUDER before it
}

// The natural first program opens the library, registers its callback and
// waits, sending the keyboard nothing: its keyboard is plugged in all the
// same, control socket included, as a real keyboard is there from the start.
TEST_F(PosExamplesTest, AProgramThatOnlyOpensTheLibraryHasItsKeyboard) {
  RunningProgram* waiting = Start(QDV_POS_WAITING_PROGRAM);
  ASSERT_NE(waiting, nullptr);
  const std::string pid = std::to_string(waiting->pid());
  EXPECT_TRUE(Contains(Vkbd({"list"}).out, pid)) << "the program is listed";
  const RunResult scan = Vkbd({"scan", "--pid", pid, "4006381333931"});
  ASSERT_EQ(scan.status, 0) << scan.err;
  EXPECT_EQ(waiting->NextLine(), "barcode 4006381333931");
}

// ------------------------------------------------------------ the Qt till

#ifdef QDV_POS_TILL_PROGRAM
TEST_F(PosExamplesTest, QtTillListsTheEventsAndAnswersOnTheDisplay) {
  RunningProgram* till = Start(QDV_POS_TILL_PROGRAM);
  ASSERT_NE(till, nullptr);
  EXPECT_EQ(VkbdUntil({"display"}, "Welcome\nPlease swipe your card\n"),
            "Welcome\nPlease swipe your card\n");
  ASSERT_EQ(Vkbd({"scan", "4006381333931"}).status, 0);
  EXPECT_EQ(till->NextLine(), "barcode 4006381333931");
  EXPECT_EQ(VkbdUntil({"display"}, "Item 4006381333931\n"),
            "Welcome\nItem 4006381333931\n");
  ASSERT_EQ(Vkbd({"swipe", "--track2", ";4711=2912?"}).status, 0);
  EXPECT_EQ(till->NextLine(), "track2 ;4711=2912?");
  ASSERT_EQ(Vkbd({"keylock", "2"}).status, 0);
  EXPECT_EQ(till->NextLine(), "keylock 2");
}
#endif

}  // namespace
