/*
 * Runs saving and loading against real files in a temporary folder, then checks the snapshot of a
 * live firmware and the default path. Most file tests build an image with EncodeState or a
 * version-1 helper, sometimes damage it, and compare both the loaded state and the exact text on
 * stderr. The tests that load into an existing state first fill it with values unlike the
 * factory's, so a load that changes nothing cannot pass.
 */
#include "vkbd/state_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace vkbd {
namespace {

namespace fs = std::filesystem;

// Drops whatever the firmware sends, so a Firmware can run in a test with no host behind it.
class NullLink : public HostLink {
 public:
  void Answer(uint8_t) override {}
  void Type(std::span<const uint8_t>) override {}
  void SendSerial(std::span<const uint8_t>) override {}
  void SendUsb(std::span<const UsbKeyEvent>) override {}
};

// Gives each test its own folder, removed afterwards, so no test sees another's file.
class StateFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (fs::temp_directory_path() / "vkbd-state-XXXXXX").string();
    // mkdtemp replaces the X's inside the string it is given, so `dir_` can take the name only
    // after the call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // A folder that does not exist yet: saving makes it.
    path_ = (dir_ / "qdv" / "vkbd.state").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A state meant to differ from the factory's, at the edges of what is accepted: cursor row 1 and
  // column 63 are the highest that DecodeFields allows, and the last memory byte is also the last
  // byte of a version-2 file. The value 0x28 sets bits 3 and 5, data types 4 and 6.
  static KeyboardState SomeState() {
    KeyboardState state = KeyboardState::Factory(0x0401);
    state.memory[100] = 0x5A;
    state.memory[kMemorySize - 1] = 0x01;
    state.mode = TransferMode::kClassic;
    state.picture.display_control = 0x0F;
    state.picture.cursor_row = 1;
    state.picture.cursor_column = 63;
    state.picture.automatic_input = 0x28;
    state.picture.indicators = 0x07;
    state.picture.display_rows[1][0] = 'X';
    return state;
  }

  // A failed ASSERT here ends only this helper; the calling test is marked as failed but goes on.
  void Save(const KeyboardState& state) {
    std::string error;
    ASSERT_TRUE(SaveState(path_, state, &error)) << error;
  }

  // Loads, returning what was printed on stderr in `warning`.
  StateLoad Load(KeyboardState* state, std::string* warning) {
    ::testing::internal::CaptureStderr();
    StateLoad result = LoadState(path_, state);
    *warning = ::testing::internal::GetCapturedStderr();
    return result;
  }

  // Stream buffer iterators take the raw bytes; formatted reading would skip those that look like
  // white space.
  std::vector<uint8_t> FileBytes() const {
    std::ifstream in(path_, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  // Makes the folder itself, since it goes round SaveState. Opening the file this way empties it,
  // so a short case leaves no tail of a longer one, and the temporary stream is closed by the end
  // of the statement.
  void WriteFile(const std::vector<uint8_t>& bytes) const {
    fs::create_directories(fs::path(path_).parent_path());
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // Counts every entry beside the state file, folders included.
  size_t FilesInFolder() const {
    return static_cast<size_t>(std::distance(
        fs::directory_iterator(fs::path(path_).parent_path()), {}));
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(StateFileTest, RoundTripKeepsEveryField) {
  Save(SomeState());
  KeyboardState loaded;
  std::string warning;
  EXPECT_EQ(Load(&loaded, &warning), StateLoad::kLoaded);
  EXPECT_EQ(warning, "");
  EXPECT_EQ(loaded, SomeState());
  EXPECT_EQ(loaded.FirmwareId(), 0x0401);

  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(static_cast<size_t>(st.st_size), kStateFileSize);
}

TEST_F(StateFileTest, MissingFileGivesTheFactoryStateSilently) {
  KeyboardState loaded = SomeState();
  std::string warning;
  EXPECT_EQ(Load(&loaded, &warning), StateLoad::kMissing);
  EXPECT_EQ(warning, "");
  EXPECT_EQ(loaded, KeyboardState::Factory());
  // The two bytes are the length, high byte first: 0x013D = 1 * 256 + 61 = 317.
  EXPECT_EQ(loaded.memory[kKeytableStart + 2], 0x01);  // factory length 317
  EXPECT_EQ(loaded.memory[kKeytableStart + 3], 0x3D);
}

TEST_F(StateFileTest, ReplacementIsAtomic) {
  Save(KeyboardState::Factory());
  // A reader that opened the old file keeps reading the old file whole.
  std::ifstream old_reader(path_, std::ios::binary);
  // Nothing has been read from `old_reader` yet. Were the file rewritten in place, it would now
  // deliver the new bytes; a replacement leaves the opened file intact.
  Save(SomeState());
  std::vector<uint8_t> old_bytes(std::istreambuf_iterator<char>(old_reader),
                                 {});
  EXPECT_EQ(old_bytes, EncodeState(KeyboardState::Factory()));
  EXPECT_EQ(FileBytes(), EncodeState(SomeState()));
  EXPECT_EQ(FilesInFolder(), 1u) << "a temporary file was left behind";
}

TEST_F(StateFileTest, FailedSaveLeavesNoTemporaryFile) {
  // A folder where the file should be: the rename fails.
  fs::create_directories(fs::path(path_) / "in-the-way");
  std::string error;
  EXPECT_FALSE(SaveState(path_, SomeState(), &error));
  // The message must name the path, as callers show it to the user.
  EXPECT_NE(error.find(path_), std::string::npos) << error;
  // The one entry is the blocking folder itself; a forgotten temporary file would make it two.
  EXPECT_EQ(FilesInFolder(), 1u);
}

// The file an earlier version of the keyboard wrote for `state`: version 1,
// the same fields, sealed by a CRC-32.
std::vector<uint8_t> Version1File(const KeyboardState& state) {
  // Both versions share bytes 0 to 8343 except for the version number, whose low byte is at offset
  // 8. It must be patched before the sum is taken, because the sum covers it.
  std::vector<uint8_t> bytes = EncodeState(state);
  bytes[8] = 1;
  const uint32_t crc = Crc32(bytes);
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  return bytes;
}

// Rewrites the CRC of a version-1 file so that only the field under test
// is wrong.
void Reseal(std::vector<uint8_t>* bytes) {
  // Cuts off the old checksum, 8348 to 8344 bytes, so that the new one covers the damaged content
  // and takes its place.
  bytes->resize(kStateFileSize);
  const uint32_t crc = Crc32(*bytes);
  for (int i = 0; i < 4; ++i) bytes->push_back(static_cast<uint8_t>(crc >> (8 * i)));
}

TEST_F(StateFileTest, AVersion1FileIsStillRead) {
  ASSERT_EQ(Version1File(SomeState()).size(), kStateFileSizeVersion1);
  WriteFile(Version1File(SomeState()));
  KeyboardState loaded;
  std::string warning;
  EXPECT_EQ(Load(&loaded, &warning), StateLoad::kLoaded);
  EXPECT_EQ(warning, "");
  EXPECT_EQ(loaded, SomeState());
}

TEST_F(StateFileTest, BadFilesResetToTheFactoryStateWithOneWarning) {
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> file;
    const char* why;
  };
  // Takes the image by value, so each case damages its own copy and `good` and `good1` stay whole.
  const auto spoiled = [](std::vector<uint8_t> bytes,
                          const std::function<void(std::vector<uint8_t>*)>& spoil) {
    spoil(&bytes);
    return bytes;
  };
  const std::vector<uint8_t> good = EncodeState(SomeState());
  const std::vector<uint8_t> good1 = Version1File(SomeState());
  // The expected texts also pin the order of the checks. Ten bytes hold the full magic but not the
  // 16-byte header, so that file is truncated; the foreign one is shorter still, but its first
  // byte already differs from the magic.
  const Case cases[] = {
      {"empty", [] { return std::vector<uint8_t>(); }, "truncated"},
      {"cut in the header", [&] { return spoiled(good, [](auto* b) { b->resize(10); }); },
       "truncated"},
      {"cut in the memory", [&] { return spoiled(good, [](auto* b) { b->resize(5000); }); },
       "truncated"},
      {"one byte too many", [&] { return spoiled(good, [](auto* b) { b->push_back(0); }); },
       "longer than its format"},
      {"version 1 cut at its checksum",
       [&] { return spoiled(good1, [](auto* b) { b->pop_back(); }); }, "truncated"},
      {"foreign", [] { return std::vector<uint8_t>{'[', 'v', 'k', 'b', 'd', ']', '\n'}; },
       "not a virtual keyboard state file"},
      {"version 1 memory byte flipped",
       [&] { return spoiled(good1, [](auto* b) { (*b)[4000] ^= 0x40; }); },
       "checksum mismatch"},
      {"version 1 crc byte flipped",
       [&] { return spoiled(good1, [](auto* b) { b->back() ^= 1; }); }, "checksum mismatch"},
      {"newer version", [&] { return spoiled(good, [](auto* b) { (*b)[8] = 3; }); },
       "unsupported format version 3"},
      {"bad mode", [&] { return spoiled(good, [](auto* b) { (*b)[16] = 7; }); }, "bad mode"},
      {"version 1 bad mode",
       [&] {
         return spoiled(good1, [](auto* b) {
           (*b)[16] = 7;
           // Without a new checksum the file would be refused as a checksum mismatch before its
           // mode is looked at.
           Reseal(b);
         });
       },
       "bad mode"},
      {"cursor off the display", [&] { return spoiled(good, [](auto* b) { (*b)[19] = 64; }); },
       "cursor outside the display"},
  };
  for (const Case& c : cases) {
    // Names the case in any failure message, as all cases share the same lines.
    SCOPED_TRACE(c.name);
    WriteFile(c.file());
    KeyboardState loaded = SomeState();
    std::string warning;
    EXPECT_EQ(Load(&loaded, &warning), StateLoad::kReset);
    EXPECT_EQ(loaded, KeyboardState::Factory());
    EXPECT_EQ(warning, "qdv-vkbd: warning: " + path_ + ": " + c.why +
                           "; using the factory state\n");
  }
}

TEST(KeyboardStateTest, SnapshotOfAFirmwareKeepsItsConfiguredMode) {
  NullLink link;
  FirmwareConfig config;
  config.attachment = Attachment::kSerial;
  config.mode = TransferMode::kNew;
  // The link is declared before the firmware that points to it, so it is destroyed after it.
  Firmware firmware(config, &link);
  // "HI" on the display, the card reader to on-request input.
  firmware.Receive(std::vector<uint8_t>{0xEC, 'H', 'I', 0x00, 0xEF, 0x19});

  KeyboardState state = KeyboardState::Of(firmware);
  EXPECT_EQ(state.mode, TransferMode::kNew);  // not the serial line's classic
  // The third cell must be a space: the 0x00 after the two letters is not shown.
  EXPECT_EQ(std::string(state.picture.display_rows[0].data(), 3), "HI ");
  EXPECT_EQ(state.picture.cursor_column, 2);
  // Power-on sets all six bits, 0x3F; holding data types 1 to 3 clears the low three and leaves
  // 0x38.
  EXPECT_EQ(state.picture.automatic_input, 0x38);  // tracks 1-3 held
  EXPECT_TRUE(std::equal(state.memory.begin(), state.memory.end(),
                         firmware.memory().bytes().begin()));

  // PowerOn replaces only the picture, so only that is compared with the factory's.
  state.PowerOn();
  EXPECT_EQ(state.picture, KeyboardState::Factory().picture);
  EXPECT_EQ(state.picture.automatic_input, 0x3F);
}

TEST(StatePathTest, FollowsXdgStateHomeElseHome) {
  const char* old_xdg = getenv("XDG_STATE_HOME");
  // Copied at once, because a later setenv may invalidate the pointer getenv returned.
  std::string saved = old_xdg ? old_xdg : "";
  setenv("XDG_STATE_HOME", "/var/xdg", 1);
  EXPECT_EQ(DefaultStatePath(), "/var/xdg/qdv/vkbd.state");
  setenv("XDG_STATE_HOME", "relative", 1);  // not absolute: ignored
  EXPECT_EQ(DefaultStatePath(),
            std::string(getenv("HOME")) + "/.local/state/qdv/vkbd.state");
  // The environment belongs to the whole process, so it is put back, and a variable that was not
  // set is removed, not left empty. The checks above are EXPECTs, so a failure still reaches this
  // point.
  if (old_xdg) {
    setenv("XDG_STATE_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_STATE_HOME");
  }
}

}  // namespace
}  // namespace vkbd
