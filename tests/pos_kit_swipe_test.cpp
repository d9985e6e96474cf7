// The kit end to end from outside, as a till is tested: a program on the
// kit (pos_kit_events) runs against the virtual keyboard of the test's own
// state file, and qdv-vkbd swipes cards, scans and turns the key lock
// through the program's control socket. The keyboard types on its
// language's layout, the device service library's hook reads it back, and
// the kit parses it: in every keyboard language the record is the card's.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/keyboard_language.h"
#include "common/keytable_format.h"
#include "tests/factory_memory_in_language.h"
#include "tests/program_run.h"
#include "tests/running_program.h"
#include "vkbd/keyboard_memory.h"
#include "vkbd/state_file.h"

namespace {

namespace fs = std::filesystem;
using qdv_test::RunningProgram;
using qdv_test::RunResult;

const fs::path kProgram = QDV_POS_KIT_EVENTS_PROGRAM;
const fs::path kVkbd = QDV_VKBD_PROGRAM;

class PosKitSwipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qdv-kit-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    ASSERT_EQ(mkdir((folder_ / "run").c_str(), 0700), 0);
    std::ofstream(folder_ / "qdv.ini")
        << "[system]\nplatform=NT\nmajor=5\n[vkbd]\nstate="
        << (folder_ / "vkbd.state").string() << "\n";
  }
  void TearDown() override {
    program_.reset();
    fs::remove_all(folder_);
  }

  std::vector<std::string> Environment() const {
    std::vector<std::string> env = {
        "QDV_CONFIG=" + (folder_ / "qdv.ini").string(),
        "XDG_RUNTIME_DIR=" + (folder_ / "run").string(),
        "HOME=" + folder_.string(), "PATH=/usr/bin:/bin"};
    if (const char* asan = getenv("ASAN_OPTIONS"))
      env.push_back(std::string("ASAN_OPTIONS=") + asan);
    return env;
  }

  void KeyboardInLanguage(uint8_t language) {
    vkbd::KeyboardState state = vkbd::KeyboardState::Factory();
    state.memory = qdv_test::FactoryMemoryInLanguage(language);
    std::string error;
    ASSERT_TRUE(vkbd::SaveState((folder_ / "vkbd.state").string(), state, &error)) << error;
  }

  // Starts the program; its language line into *language_line.
  bool Start(std::string* language_line, std::vector<std::string> args = {}) {
    program_ = std::make_unique<RunningProgram>(kProgram, args, Environment(), folder_);
    while (std::optional<std::string> line = program_->NextLine()) {
      if (*line == "ready") return true;
      *language_line = *line;
    }
    ADD_FAILURE() << "the program did not start: " << program_->Errors();
    return false;
  }

  RunResult Vkbd(const std::vector<std::string>& args) {
    return qdv_test::RunProgram(kVkbd, args, Environment(), folder_);
  }

  fs::path folder_;
  std::unique_ptr<RunningProgram> program_;
};

struct Language {
  uint8_t number;
};
void PrintTo(const Language& l, std::ostream* os) { *os << qdv::LanguageName(l.number); }

class PosKitSwipeLanguageTest : public PosKitSwipeTest,
                                public ::testing::WithParamInterface<Language> {};

// The swipe of all three tracks is one card: every field as the card has
// it, the text masked; then a barcode and the key lock.
TEST_P(PosKitSwipeLanguageTest, ASwipeArrivesParsed) {
  const uint8_t language = GetParam().number;
  KeyboardInLanguage(language);
  std::string language_line;
  ASSERT_TRUE(Start(&language_line));
  EXPECT_EQ(language_line, "language " + std::string(qdv::LanguageName(language)));

  const RunResult swipe = Vkbd(
      {"swipe", "--track1", "%B4111111111111111^O BRIEN/MARY ANNE.DR^2912101000123?",
       "--track2", ";4111111111111111=2912101000456?", "--track3",
       ";011234567890123445=724724100000000000030300XY0404=**==1=0?"});
  ASSERT_EQ(swipe.status, 0) << swipe.err;
  EXPECT_EQ(program_->NextLine(),
            "card status=0 tracks=7 account=4111111111111111 surname=O BRIEN "
            "first=MARY middle=ANNE title=DR expiry=2912 service=101 disc1=000123 "
            "disc2=000456 track3=;011234567890123445=724724100000000000030300XY0404=**==1=0? "
            "t1=0 t2=0 | card 411111******1111 O BRIEN/MARY ANNE.DR expires 12/29 "
            "(tracks 1 2 3)");

  ASSERT_EQ(Vkbd({"scan", "4006381333931"}).status, 0);
  EXPECT_EQ(program_->NextLine(),
            "barcode symbology=1 check=1 name=EAN-13 text=4006381333931 | "
            "barcode 4006381333931 EAN-13");
  ASSERT_EQ(Vkbd({"keylock", "3"}).status, 0);
  EXPECT_EQ(program_->NextLine(), "keylock position=3 (kit 3) | key lock 3");
}

std::vector<Language> AllLanguages() {
  std::vector<Language> all;
  for (size_t n = 0; n < qdv::kLanguageCount; ++n) all.push_back({static_cast<uint8_t>(n)});
  return all;
}

INSTANTIATE_TEST_SUITE_P(AllLanguages, PosKitSwipeLanguageTest,
                         ::testing::ValuesIn(AllLanguages()),
                         [](const ::testing::TestParamInfo<Language>& info) {
                           return std::string(qdv::LanguageName(info.param.number));
                         });

// A broken track arrives as a card that says why, masked; two scans in a
// row are two events.
TEST_F(PosKitSwipeTest, BrokenTracksAndQuickScansArriveAsTheyCame) {
  KeyboardInLanguage(qdv::kUS);
  std::string language_line;
  ASSERT_TRUE(Start(&language_line, {"--card-tracks", "3"}));
  ASSERT_EQ(Vkbd({"swipe", "--track1", "%B4111111111111111^DOE/JOHN^2912101?",
                  "--track2", ";4111111111111112=2912101?"})
                .status,
            0);
  EXPECT_EQ(program_->NextLine(),
            "card status=1 tracks=3 account= surname=DOE first=JOHN middle= title= "
            "expiry= service= disc1= disc2= track3= t1=0 t2=10 | card "
            "411111******1111 unreadable (tracks 1 2): track 2: account number: "
            "its check digit is wrong (Luhn)");
  ASSERT_EQ(Vkbd({"scan", "4006381333932"}).status, 0);
  ASSERT_EQ(Vkbd({"scan", "]C1X"}).status, 0);
  EXPECT_EQ(program_->NextLine(),
            "barcode symbology=1 check=2 name=EAN-13 text=4006381333932 | "
            "barcode 4006381333932 EAN-13, wrong check digit");
  EXPECT_EQ(program_->NextLine(),
            "barcode symbology=0 check=0 name=unknown text=]C1X | barcode ]C1X unknown");
  EXPECT_EQ(program_->Stop(), 0) << program_->Errors();
  EXPECT_EQ(program_->NextLine(), "bye");
}

}  // namespace
