// The tool set's own programs sharing one PS/2 POS keyboard through the
// keyboard service, end to end on stand-ins (tests/qdvd_on_stand_ins.h): the
// keyboard is `qdv-vkbd serve --pty --attachment ps2`, driven from outside
// through its control channel as a customer would (a scan, keys typed); the
// system keyboard a socket taking what uinput would; qdvd between them; and
// qdv and the example POS program pos-events as a till runs them, under the
// native back end, finding the service by its socket.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qdvc32/test_util.h"
#include "tests/program_run.h"
#include "tests/qdvd_on_stand_ins.h"
#include "tests/running_program.h"

namespace {

namespace fs = std::filesystem;
using qdv_test::Contains;
using qdv_test::QdvdOnStandIns;
using qdv_test::RunningProgram;
using qdv_test::RunResult;
using qdv_test::SystemKey;
using qdv_test::SystemKeyboardStandIn;

const fs::path kQdv = QDV_PROGRAM;
const fs::path kQdvd = QDV_QDVD_PROGRAM;
const fs::path kVkbd = QDV_VKBD_PROGRAM;
const fs::path kPosEvents = QDV_POS_EVENTS_PROGRAM;
const fs::path kGolden = QDV_EXAMPLES_DIR "/golden";

class QdvdProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(Runtime().c_str(), 0700), 0);
    std::ofstream(Path("keyboard.ini"))
        << "[vkbd]\nstate=" << Path("vkbd.state").string() << "\n";
    std::ofstream(Path("service.ini")) << "[ps2]\n";
    std::ofstream(Path("till.ini"))
        << "[hardware]\nbackend=native\n[system]\nplatform=NT\nmajor=5\n"
        << "[service]\nsocket=" << QdvdOnStandIns::SocketPath(Path("")).string() << "\n";
    // The POS keyboard, then the service on its line.
    keyboard_ = std::make_unique<RunningProgram>(
        kVkbd,
        std::vector<std::string>{"serve", "--pty", "--attachment", "ps2", "--link",
                                 Path("serio_raw0").string()},
        Environment("keyboard.ini"), scratch_.path());
    const std::optional<std::string> terminal = keyboard_->NextLine();
    ASSERT_TRUE(terminal && terminal->rfind("/dev/pts/", 0) == 0) << keyboard_->Errors();
    system_ = std::make_unique<SystemKeyboardStandIn>(Path("system.sock"));
    service_ = std::make_unique<QdvdOnStandIns>(
        kQdvd,
        std::vector<std::string>{"--raw-device", Path("serio_raw0").string(),
                                 "--system-keyboard", system_->path().string()},
        Environment("service.ini", "1"), scratch_.path());
    ASSERT_TRUE(service_->ready()) << service_->Log();
  }
  void TearDown() override {
    programs_.clear();
    service_.reset();
    if (keyboard_) keyboard_->Stop(SIGTERM);
  }

  fs::path Path(const std::string& name) const { return scratch_ / name; }
  fs::path Runtime() const { return Path("run"); }

  // The programs' waits at a small scale; the service's bounds (a verdict's
  // wait among them) are guards a slow test machine must never reach.
  std::vector<std::string> Environment(const std::string& ini,
                                       const char* scale = "0.05") const {
    return {"QDV_CONFIG=" + Path(ini).string(), std::string("QDV_TIME_SCALE=") + scale,
            "XDG_RUNTIME_DIR=" + Runtime().string(), "HOME=" + scratch_.path().string(),
            "PATH=/usr/bin:/bin"};
  }

  // qdv on the till, to its end.
  RunResult Qdv(const std::vector<std::string>& args) {
    return qdv_test::RunProgram(kQdv, args, Environment("till.ini"), scratch_.path());
  }
  // qdv-vkbd driving the served keyboard.
  RunResult Keyboard(std::vector<std::string> args) {
    args.insert(args.begin() + 1, {"--pid", std::to_string(keyboard_->pid())});
    return qdv_test::RunProgram(kVkbd, args, Environment("keyboard.ini"), scratch_.path());
  }

  // pos-events on the till, once it says it is ready.
  RunningProgram* StartPosEvents() {
    programs_.push_back(std::make_unique<RunningProgram>(
        kPosEvents, std::vector<std::string>{"--language", "US"}, Environment("till.ini"),
        scratch_.path()));
    RunningProgram* program = programs_.back().get();
    while (std::optional<std::string> line = program->NextLine()) {
      if (*line == "ready") return program;
    }
    ADD_FAILURE() << "pos-events did not start: " << program->Errors();
    return nullptr;
  }

  qdvc32::testing::ScratchFolder scratch_;
  std::unique_ptr<RunningProgram> keyboard_;
  std::unique_ptr<SystemKeyboardStandIn> system_;
  std::unique_ptr<QdvdOnStandIns> service_;
  std::vector<std::unique_ptr<RunningProgram>> programs_;
};

// The technician's commands through the service: the keyboard's header and
// its typed version string, a download and an upload that reads it back.
TEST_F(QdvdProgramsTest, QdvDownloadsUploadsAndAsksThroughTheService) {
  fs::copy_file(kGolden / "lang_us.qdv", Path("keys.qdv"));
  RunResult r = Qdv({"download", "keys.qdv"});
  ASSERT_EQ(0, r.status) << r.out << r.err << service_->Log();
  EXPECT_TRUE(Contains(r.out, "verified")) << r.out;
  r = Qdv({"upload", "back.qdv"});
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ(qdvc32::testing::ReadFile(Path("keys.qdv")),
            qdvc32::testing::ReadFile(Path("back.qdv")));
  r = Qdv({"info"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "Version String: QDV VKBD V1.00\n")) << r.out;
  r = Qdv({"doctor"});
  EXPECT_TRUE(Contains(r.out, "ok    keyboard service: running")) << r.out;
  EXPECT_TRUE(Contains(r.out, "; 0 other program(s) connected, 0 watching keys")) << r.out;
}

// A POS program and the technician share the keyboard: the program's
// barcode comes to its callback and never to the desktop, the keys around
// it go on to the system in order, and after another program's command the
// program still gets its frames.
TEST_F(QdvdProgramsTest, APosProgramKeepsItsFramesWhileQdvTalksToTheKeyboard) {
  RunningProgram* till = StartPosEvents();
  ASSERT_NE(till, nullptr);
  ASSERT_EQ(Keyboard({"scan", "4006381333931"}).status, 0);
  EXPECT_EQ(till->NextLine(), "barcode 4006381333931") << till->Errors();

  RunResult r = Qdv({"send", "EE"});
  EXPECT_EQ(0, r.status) << r.out << r.err << service_->Log();
  r = Qdv({"info"});
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "Version String: QDV VKBD V1.00\n")) << r.out;
  r = Qdv({"doctor"});
  EXPECT_TRUE(Contains(r.out, "; 1 other program(s) connected, 1 watching keys")) << r.out;

  ASSERT_EQ(Keyboard({"scan", "AFTER"}).status, 0);
  EXPECT_EQ(till->NextLine(), "barcode AFTER") << till->Errors();
  ASSERT_EQ(Keyboard({"type", "x"}).status, 0);
  // Only the typed key reached the system: no frame key, no digit of a
  // barcode, nothing of the version string qdv info asked for.
  EXPECT_EQ(system_->Keys(3, 2000),
            (std::vector<SystemKey>{{KEY_X, 1}, {KEY_X, 0}}));
  EXPECT_EQ(till->Stop(SIGTERM), 0) << till->Errors();
}

}  // namespace
