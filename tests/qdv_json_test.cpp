// The results a program reads, end to end: the real qdv with --json (one
// object on stdout, whatever the outcome) and `qdv download --if-changed`
// (a download only when the keyboard's header differs from the file's),
// each run against the virtual keyboard of the test's own state file.
// The keyboard's memory is read from, and changed in, that file directly,
// so a test knows what the keyboard held without asking qdv.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/keytable_format.h"
#include "qdvc32/test_util.h"
#include "tests/program_run.h"
#include "vkbd/keyboard_memory.h"
#include "vkbd/state_file.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qdv_test::Contains;
using qdv_test::RunResult;
using qdvc32::testing::ReadFile;
using qdvc32::testing::ScratchFolder;
using qdvc32::testing::WriteFile;

const fs::path kQdv = QDV_PROGRAM;
const fs::path kGolden = QDV_EXAMPLES_DIR "/golden";

std::string Hex4(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", value & 0xFFFF);
  return text;
}

class QdvJsonTest : public ::testing::Test {
 protected:
  QdvJsonTest() {
    Configure("");
    fs::copy_file(kGolden / "pos_vb22.qdv", Path("pos.qdv"));
    fs::copy_file(kGolden / "lang_gr.qdv", Path("gr.qdv"));
  }

  fs::path Path(const std::string& name) const { return scratch_ / name; }
  fs::path StatePath() const { return Path("vkbd.state"); }

  // The Windows 2000/XP record: the PS/2 path of the filter driver.
  void Configure(const std::string& vkbd) {
    WriteFile(Path("qdv.ini"), "[hardware]\nbackend=virtual\n[system]\nplatform=NT\nmajor=5\n"
                               "[vkbd]\nstate=" + StatePath().string() + "\n" + vkbd);
  }

  RunResult Run(const std::vector<std::string>& args) {
    return qdv_test::RunProgram(
        kQdv, args,
        {"QDV_CONFIG=" + Path("qdv.ini").string(), "QDV_TIME_SCALE=0.01",
         "TMPDIR=" + scratch_.path().string(), "PATH=/usr/bin:/bin",
         "HOME=" + scratch_.path().string(), "ASAN_OPTIONS=detect_leaks=1"},
        scratch_.path());
  }

  // Runs qdv with --json: stdout must be exactly one object on one line.
  json RunJson(std::vector<std::string> args, int expected_status) {
    args.push_back("--json");
    last_ = Run(args);
    EXPECT_EQ(expected_status, last_.status) << last_.out << last_.err;
    EXPECT_EQ(1, std::count(last_.out.begin(), last_.out.end(), '\n')) << last_.out;
    json object = json::parse(last_.out, nullptr, /*allow_exceptions=*/false);
    EXPECT_TRUE(object.is_object()) << last_.out;
    if (!object.is_object()) return json::object();
    EXPECT_EQ(args[0], object["command"]);
    EXPECT_EQ(expected_status, object["exit_status"]);
    EXPECT_EQ(expected_status == 0, object["ok"]);
    return object;
  }

  vkbd::KeyboardState State() const {
    vkbd::KeyboardState state;
    EXPECT_EQ(vkbd::StateLoad::kLoaded, vkbd::LoadState(StatePath().string(), &state));
    return state;
  }
  void SetState(const vkbd::KeyboardState& state) {
    std::string error;
    ASSERT_TRUE(vkbd::SaveState(StatePath().string(), state, &error)) << error;
  }
  // The keytable the keyboard holds, as a file of it would read.
  std::string HeldKeytable() const {
    const vkbd::KeyboardState state = State();
    const size_t length = qdv::ReadBigEndian16(state.memory, qdv::kLengthOffset);
    std::string image(state.memory.begin(), state.memory.begin() + length);
    image.replace(0, 4, "Zarn");
    return image;
  }

  ScratchFolder scratch_;
  RunResult last_;
};

// One keytable down, its header shown and read back up: every object says
// what the human lines say, and more exactly.
TEST_F(QdvJsonTest, DownloadInfoAndUploadDescribeOneKeytable) {
  const std::string image = ReadFile(Path("pos.qdv"));
  const std::string checksum = Hex4(qdv_test::KeytableChecksum(image));
  const int size = static_cast<int>(image.size());

  json o = RunJson({"download", "pos.qdv"}, 0);
  EXPECT_EQ("pos.qdv", o["file"]);
  EXPECT_EQ("AT", o["interface"]);
  EXPECT_EQ(json({{"function", "qdv_download"},
                  {"code", size},
                  {"text", std::to_string(size) + " bytes sent and checksum " + checksum +
                               " verified"}}),
            o["result"]);
  EXPECT_EQ(json({{"bytes", size}, {"end", size}, {"checksum_verified", true},
                  {"checksum", checksum}}),
            o["transfer"]);
  EXPECT_TRUE(o["changed"]);
  EXPECT_TRUE(o["error"].is_null());
  EXPECT_EQ(json::array(), o["warnings"]);
  EXPECT_EQ("", last_.err);

  o = RunJson({"info"}, 0);
  EXPECT_EQ(json::parse(R"({"firmware_id":"0322","checksum":")" + checksum +
                        R"(","length":)" + std::to_string(size) +
                        R"(,"language":"US","language_number":0,"language_code":"0299"})"),
            o["header"]);
  EXPECT_EQ("QDV VKBD V1.00", o["version_string"]);
  EXPECT_EQ("get_qdv_header", o["result"]["function"]);
  EXPECT_EQ(0, o["result"]["code"]);

  o = RunJson({"upload", "back.qdv", "--settle", "0"}, 0);
  EXPECT_EQ(json({{"bytes", size}, {"end", size}, {"checksum_verified", false},
                  {"checksum", checksum}}),
            o["transfer"]);
  EXPECT_EQ(image, ReadFile(Path("back.qdv")));

  o = RunJson({"check"}, 0);
  EXPECT_TRUE(o["answered"]);
  EXPECT_EQ("header read", o["probe"]);  // the filter driver's path has no probe

  o = RunJson({"refresh", "pos.qdv", "--end", "4096", "--fill", "FF"}, 0);
  EXPECT_EQ(size, o["transfer"]["bytes"]);
  EXPECT_EQ(4096, o["transfer"]["end"]);
}

// A keyboard in classic mode is not asked for its checksum afterwards.
TEST_F(QdvJsonTest, AClassicModeDownloadSaysItsChecksumWasNotVerified) {
  Configure("mode=classic\n");
  const json o = RunJson({"download", "pos.qdv"}, 0);
  EXPECT_FALSE(o["transfer"]["checksum_verified"]);
  EXPECT_TRUE(o["transfer"]["checksum"].is_null());
  EXPECT_EQ(std::to_string(ReadFile(Path("pos.qdv")).size()) + " bytes sent",
            o["result"]["text"]);
}

// A failure is an object too, with the message stderr shows.
TEST_F(QdvJsonTest, FailuresAreObjectsThatCarryTheMessage) {
  Configure("attach=no\n");
  json o = RunJson({"download", "pos.qdv"}, 1);
  EXPECT_EQ(-5, o["result"]["code"]);
  EXPECT_TRUE(o["transfer"].is_null());
  EXPECT_FALSE(o["changed"]);
  EXPECT_TRUE(Contains(o["error"], "no Zarn keyboard detected")) << o;
  EXPECT_TRUE(Contains(last_.err, "qdv: error: " + o["error"].get<std::string>())) << last_.err;

  o = RunJson({"info"}, 1);
  EXPECT_TRUE(o["header"].is_null());
  EXPECT_TRUE(o["version_string"].is_null());

  o = RunJson({"check"}, 1);
  EXPECT_FALSE(o["answered"]);
  EXPECT_TRUE(Contains(o["error"], "no keyboard answered the header read")) << o;

  o = RunJson({"download", "missing.qdv"}, 2);
  EXPECT_TRUE(o["result"].is_null());
  EXPECT_TRUE(Contains(o["error"], "missing.qdv")) << o;

  o = RunJson({"upload", "back.qdv", "--settle", "1000"}, 2);
  EXPECT_TRUE(Contains(o["error"], "--settle takes a number of milliseconds")) << o;

  o = RunJson({"info", "--interface", "LPT1"}, 2);
  EXPECT_TRUE(Contains(o["error"], "Unknown interface!")) << o;

  // A command line qdv cannot take: no command ran, the object says why.
  o = RunJson({"info", "--no-such-option"}, 2);
  EXPECT_TRUE(Contains(o["error"], "--no-such-option")) << o;
}

TEST_F(QdvJsonTest, DoctorListsEveryPathWithItsState) {
  Configure("attach=no\n");
  const RunResult lines = Run({"doctor"});
  const json o = RunJson({"doctor"}, lines.status);
  ASSERT_EQ(1, lines.status) << lines.out;
  size_t printed = 0;
  for (const json& entry : o["entries"]) {
    // Each entry is a line of the human output, verdict first.
    const std::string label = entry["state"] == "ok" ? "ok  " : entry["state"] == "fail" ? "FAIL" : "--  ";
    EXPECT_TRUE(Contains(lines.out, label + "  " + entry["text"].get<std::string>() + "\n"))
        << entry;
    ++printed;
  }
  EXPECT_EQ(printed + 1, static_cast<size_t>(std::count(lines.out.begin(), lines.out.end(), '\n')));
  const json keyboard = *std::find_if(o["entries"].begin(), o["entries"].end(),
                                      [](const json& e) { return e["path"] == "virtual keyboard"; });
  EXPECT_EQ("fail", keyboard["state"]);
  EXPECT_TRUE(Contains(keyboard["reason"], "attach=no")) << keyboard;
  const json library = *std::find_if(o["entries"].begin(), o["entries"].end(),
                                     [](const json& e) { return e["path"] == "qdvi32.dll"; });
  EXPECT_EQ("ok", library["state"]);
  EXPECT_TRUE(Contains(library["file"], "libqdvi32.so")) << library;
  EXPECT_EQ(1, o["failures"]);
}

// The keyboard's header equals the file's: nothing is sent. To see that no
// block went out, two bytes of the keytable are swapped in the keyboard's
// memory first: the sum stays, so the header still matches, and a download
// would have put them back.
TEST_F(QdvJsonTest, IfChangedSendsNothingToAKeyboardThatHoldsTheKeytable) {
  ASSERT_EQ(0, Run({"download", "pos.qdv"}).status);
  vkbd::KeyboardState state = State();
  std::swap(state.memory[400], state.memory[401]);
  ASSERT_NE(state.memory[400], state.memory[401]);
  SetState(state);

  const RunResult r = Run({"download", "--if-changed", "pos.qdv"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(Contains(r.out, "pos.qdv: the keytable is already in the keyboard")) << r.out;
  EXPECT_EQ("", r.err);
  EXPECT_EQ(state.memory, State().memory);

  const json o = RunJson({"download", "--if-changed", "pos.qdv"}, 0);
  EXPECT_FALSE(o["changed"]);
  EXPECT_EQ(json::array(), o["differences"]);
  EXPECT_EQ(o["keyboard"]["checksum"], o["keytable"]["checksum"]);
  EXPECT_TRUE(o["transfer"].is_null());
  EXPECT_EQ("get_qdv_header", o["result"]["function"]);
  EXPECT_EQ(state.memory, State().memory);
}

// Each field the comparison looks at, changed alone in the keyboard, makes
// the download happen; afterwards the keyboard holds the file.
TEST_F(QdvJsonTest, IfChangedDownloadsWhenAComparedFieldDiffers) {
  struct Case {
    const char* name;
    size_t offset;
    std::vector<std::string> differences;
  };
  const Case kCases[] = {
      {"the stored checksum, as after a download cut short", qdv::kChecksumOffset + 1,
       {"checksum"}},
      {"the length", qdv::kLengthOffset + 1, {"length"}},
      {"the language byte", qdv::kLanguageByteOffset, {"language"}},
      {"the serial byte", qdv::kSerialByteOffset, {"language"}},
  };
  const std::string image = ReadFile(Path("pos.qdv"));
  ASSERT_EQ(0, Run({"download", "pos.qdv"}).status);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    vkbd::KeyboardState state = State();
    state.memory[c.offset] ^= 0x10;
    SetState(state);
    const json o = RunJson({"download", "--if-changed", "pos.qdv"}, 0);
    EXPECT_TRUE(o["changed"]);
    EXPECT_EQ(json(c.differences), o["differences"]);
    EXPECT_TRUE(o["transfer"]["checksum_verified"]);
    EXPECT_EQ(image, HeldKeytable());
  }
}

// Another keytable: with --dry-run qdv says a download would happen, and
// the keyboard keeps what it held.
TEST_F(QdvJsonTest, DryRunTellsWithoutSending) {
  ASSERT_EQ(0, Run({"download", "pos.qdv"}).status);
  const vkbd::KeyboardState before = State();

  RunResult r = Run({"download", "--if-changed", "--dry-run", "gr.qdv"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(Contains(r.out, "gr.qdv: the keyboard holds another keytable")) << r.out;
  EXPECT_TRUE(Contains(r.out, "a download would send it")) << r.out;
  json o = RunJson({"download", "--if-changed", "--dry-run", "gr.qdv"}, 0);
  EXPECT_TRUE(o["changed"]);
  EXPECT_TRUE(o["dry_run"]);
  EXPECT_EQ("GR", o["keytable"]["language"]);
  EXPECT_EQ("US", o["keyboard"]["language"]);
  EXPECT_EQ(before.memory, State().memory);

  o = RunJson({"download", "--if-changed", "--dry-run", "pos.qdv"}, 0);
  EXPECT_FALSE(o["changed"]);

  // Without --if-changed a dry run means nothing.
  r = Run({"download", "--dry-run", "gr.qdv"});
  EXPECT_EQ(2, r.status);
  EXPECT_EQ(before.memory, State().memory);
}

// No keyboard: a dry run cannot tell and fails; a real run tries the
// download, which fails with the library's own words.
TEST_F(QdvJsonTest, IfChangedWithoutAKeyboardFailsWithTheReason) {
  Configure("attach=no\n");
  json o = RunJson({"download", "--if-changed", "--dry-run", "pos.qdv"}, 1);
  EXPECT_TRUE(Contains(o["error"], "the keyboard's header could not be read")) << o;
  EXPECT_TRUE(Contains(o["error"], "no keyboard answered")) << o;

  o = RunJson({"download", "--if-changed", "pos.qdv"}, 1);
  EXPECT_TRUE(Contains(o["error"], "no Zarn keyboard detected")) << o;
  EXPECT_EQ(1u, o["warnings"].size()) << o;
}

// A file no download would send: a dry run says so before asking the
// keyboard; a real run leaves the verdict to the library.
TEST_F(QdvJsonTest, IfChangedOnAFileThatIsNoKeytable) {
  WriteFile(Path("short.qdv"), "Zarn" + std::string(100, '\0'));
  json o = RunJson({"download", "--if-changed", "--dry-run", "short.qdv"}, 1);
  EXPECT_TRUE(Contains(o["error"], "not a keytable a download sends")) << o;
  o = RunJson({"download", "--if-changed", "short.qdv"}, 1);
  EXPECT_EQ(-6, o["result"]["code"]);
  EXPECT_EQ("qdv fileformat invalid", o["result"]["text"]);
}

// A length field beyond the file's end: the sum the keyboard will keep
// takes in memory the file does not hold, so the file is always sent.
TEST_F(QdvJsonTest, IfChangedSendsAKeytableWhoseSumCannotBeToldBeforehand) {
  ASSERT_EQ(0, Run({"download", "pos.qdv"}).status);
  std::string image = ReadFile(Path("pos.qdv"));
  image[qdv::kLengthOffset + 1] = static_cast<char>(image[qdv::kLengthOffset + 1] + 1);
  WriteFile(Path("long.qdv"), image);
  json o = RunJson({"download", "--if-changed", "--dry-run", "long.qdv"}, 0);
  EXPECT_TRUE(o["changed"]);
  EXPECT_TRUE(o["keytable"].is_null());
  EXPECT_TRUE(Contains(o["warnings"][0], "its length field says")) << o;
  // Whether the keyboard's sum then verifies depends on the memory byte
  // after the file; that the download ran does not.
  const RunResult r = Run({"download", "--if-changed", "--json", "long.qdv"});
  EXPECT_EQ("qdv_download", json::parse(r.out)["result"]["function"]) << r.out;
}

}  // namespace
