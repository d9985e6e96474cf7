// Download, refresh, upload and header read through the interface library
// loaded by name, against the virtual keyboard on every path: what the
// keyboard's memory holds afterwards, the files written, the codes and the
// texts in the caller's record, and the keyboard's faults.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <regex>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/keytable_format.h"
#include "common/qdvi32.h"
#include "platform/keyboard.h"
#include "platform/log.h"
#include "platform/serial.h"
#include "platform/virtual/virtual_hardware.h"
#include "tests/keyboard_fixture.h"
#include "tests/program_copy.h"

namespace {

using qdv_test::kWindows2000;
using qdv_test::kWindows98;
using qdv_test::kWindowsNt4;
using vkbd::TransferMode;

std::vector<int32_t> progress;
// Called from the progress callback with each value (a test's hand in the
// middle of a transfer).
std::function<void(int32_t)> on_progress;

void QDV_STDCALL RecordProgress(int32_t percent) {
  progress.push_back(percent);
  if (on_progress) on_progress(percent);
}

std::vector<uint8_t> Golden(const char* name) {
  std::ifstream in(std::filesystem::path(QDV_EXAMPLES_DIR) / "golden" / name,
                   std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A keytable of `size` bytes: the signature, its length in bytes 6-7, and
// bytes that differ from their neighbours and from the factory's.
std::vector<uint8_t> MakeKeytable(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 8));
  }
  std::copy_n("Zarn", 4, bytes.begin());
  bytes[6] = static_cast<uint8_t>(size >> 8);
  bytes[7] = static_cast<uint8_t>(size);
  return bytes;
}

uint16_t Sum(const std::vector<uint8_t>& image) {
  return qdv::KeytableChecksum(image);
}

std::vector<uint8_t> Tail(const std::vector<uint8_t>& bytes, size_t from) {
  return std::vector<uint8_t>(bytes.begin() + static_cast<long>(from),
                              bytes.end());
}

class TransferTest : public qdv_test::KeyboardFixture {
 protected:
  void SetUp() override {
    KeyboardFixture::SetUp();
    progress.clear();
    on_progress = nullptr;
  }

  void TearDown() override {
    on_progress = nullptr;
    Pump();
    library_ = platform::Module();
    KeyboardFixture::TearDown();
  }

  // Settings with `ini` and a keyboard in `mode`; then the library, loaded
  // afresh as the window program loads it for each command.
  void Start(const char* ini, TransferMode mode,
             const vkbd::FaultPlan& faults = {}) {
    Configure(ini);
    vkbd::VirtualKeyboardConfig config;
    config.mode = mode;
    config.faults = faults;
    Plug(config);
    library_ = Load("qdvi32.dll");
  }

  int32_t Refresh(const std::filesystem::path& file, const char* interface,
                  int32_t end, uint8_t fill) {
    auto refresh = Bind<QdvRefreshProc>(library_, "qdv_refresh");
    SetRecord(interface);
    return refresh(file.c_str(), record_, end, fill, &RecordProgress);
  }
  int32_t Download(const std::filesystem::path& file, const char* interface) {
    auto download = Bind<QdvDownloadProc>(library_, "qdv_download");
    SetRecord(interface);
    return download(file.c_str(), record_, &RecordProgress);
  }
  int32_t Upload(const char* path, const char* interface) {
    auto upload = Bind<QdvUploadProc>(library_, "qdv_upload");
    SetRecord(interface);
    return upload(path, record_, &RecordProgress);
  }
  int32_t Header(uint8_t* header, const char* interface) {
    auto get_header = Bind<GetQdvHeaderProc>(library_, "get_qdv_header");
    SetRecord(interface);
    return get_header(header, record_);
  }

  std::string Text() const { return record_; }

  std::vector<uint8_t> Memory(size_t from, size_t to) {
    std::vector<uint8_t> out;
    WithFirmware([&](vkbd::Firmware& firmware) {
      auto bytes = firmware.memory().bytes();
      out.assign(bytes.begin() + static_cast<long>(from),
                 bytes.begin() + static_cast<long>(to));
    });
    return out;
  }
  void LoadMemory(const std::vector<uint8_t>& image) {
    WithFirmware([&](vkbd::Firmware& firmware) {
      ASSERT_TRUE(firmware.memory().Write(4, Tail(image, 4)));
    });
  }

  // A file of the test folder with `bytes`.
  std::filesystem::path Keytable(const std::string& name,
                                 const std::vector<uint8_t>& bytes) {
    std::filesystem::path path = File(name);
    WriteFile(path, bytes);
    return path;
  }

  platform::Module library_;

 private:
  void SetRecord(const char* interface) {
    memset(record_, 0, sizeof(record_));
    strcpy(record_, interface);
  }
  char record_[260] = {};
};

// --- Download on every path and in both formats ----------------------------

struct PathCase {
  const char* name;
  const char* ini;
  const char* interface;
  TransferMode mode;
  bool verified;  // the checksum is read back and compared
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class DownloadPathTest : public TransferTest,
                         public ::testing::WithParamInterface<PathCase> {};

TEST_P(DownloadPathTest, MemoryEqualsTheFileAndTheChecksumIsStored) {
  const PathCase& c = GetParam();
  Start(c.ini, c.mode);
  std::vector<uint8_t> file = Golden("lang_us.qdv");
  int32_t size = static_cast<int32_t>(file.size());

  EXPECT_EQ(size, Download(Keytable("keys.qdv", file), c.interface));

  EXPECT_EQ(Tail(file, 4), Memory(4, file.size()));
  uint16_t sum = Sum(file);
  EXPECT_EQ((std::vector<uint8_t>{static_cast<uint8_t>(sum >> 8),
                                  static_cast<uint8_t>(sum)}),
            Memory(2, 4));
  char expected[128];
  if (c.verified) {
    snprintf(expected, sizeof(expected),
             " %d bytes sent and checksum %02X%02X verified", size, sum >> 8,
             sum & 0xFF);
  } else {
    snprintf(expected, sizeof(expected), " %d bytes sent", size);
  }
  EXPECT_EQ(expected, Text());
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(1, progress.front());  // address 4 of a file this size
  EXPECT_EQ(100, progress.back());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DownloadPathTest,
    ::testing::Values(PathCase{"FilterDriverNewMode", kWindows2000, "AT check",
                               TransferMode::kNew, true},
                      PathCase{"FilterDriverClassic", kWindows2000, "AT check",
                               TransferMode::kClassic, false},
                      PathCase{"ControllerPortsNewMode", kWindows98, "AT check",
                               TransferMode::kNew, true},
                      PathCase{"ControllerPortsClassic", kWindows98, "AT check",
                               TransferMode::kClassic, false},
                      // NT 4.0 reads nothing back even in new mode.
                      PathCase{"Nt4NewMode", kWindowsNt4, "AT check",
                               TransferMode::kNew, false},
                      PathCase{"Nt4Classic", kWindowsNt4, "AT check",
                               TransferMode::kClassic, false},
                      // The serial keyboard always transfers in classic mode.
                      PathCase{"Serial", kWindows2000, "COM1",
                               TransferMode::kNew, false}),
    [](const ::testing::TestParamInfo<PathCase>& info) {
      return std::string(info.param.name);
    });

// A selection made with qdv_set_interface holds over the automatic choice:
// on a Windows 98 record, interface 3 sends every byte through the filter
// driver.
TEST_F(TransferTest, SelectionByNumberOutranksTheOperatingSystemRecord) {
  Start(kWindows98, TransferMode::kNew);
  auto set_interface = Bind<QdvSetInterfaceProc>(library_, "qdv_set_interface");
  ASSERT_EQ(0, set_interface(3));
  std::vector<uint8_t> file = Golden("lang_us.qdv");
  keyboard_->TakeReceived();

  EXPECT_EQ(static_cast<int32_t>(file.size()),
            Download(Keytable("keys.qdv", file), "AT check"));

  std::vector<vkbd::VirtualKeyboard::ReceivedByte> sent =
      keyboard_->TakeReceived();
  ASSERT_FALSE(sent.empty());
  EXPECT_TRUE(std::all_of(sent.begin(), sent.end(), [](const auto& r) {
    return r.path == vkbd::Path::kFilterDriver;
  }));
  EXPECT_EQ(Tail(file, 4), Memory(4, file.size()));
}

TEST_F(TransferTest, LargestExampleDownloadsInNewMode) {
  Start(kWindows2000, TransferMode::kNew);
  std::vector<uint8_t> file = Golden("large_vg37.qdv");
  ASSERT_EQ(7899u, file.size());
  EXPECT_EQ(7899, Download(Keytable("large.qdv", file), "AT check"));
  EXPECT_EQ(Tail(file, 4), Memory(4, file.size()));
  EXPECT_NE(std::string::npos, Text().find("verified")) << Text();
}

TEST_F(TransferTest, NewModeLastBlockCarriesItsPredecessorsBytes) {
  // 302 bytes: 38 blocks of 8; the last, at 300, carries bytes 300-301 and
  // then 294-299 again, which the keyboard writes to 302-307.
  Start(kWindows2000, TransferMode::kNew);
  std::vector<uint8_t> file = MakeKeytable(302, 3);
  EXPECT_EQ(302, Download(Keytable("small.qdv", file), "AT check"));
  EXPECT_EQ(Tail(file, 4), Memory(4, 302));
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 294, file.begin() + 300),
            Memory(302, 308));
}

// --- Refresh ----------------------------------------------------------------

TEST_F(TransferTest, RefreshFillsUpToItsEndBehindTheFile) {
  Start(kWindows2000, TransferMode::kClassic);
  std::vector<uint8_t> file = MakeKeytable(500, 1);
  std::vector<uint8_t> above = Memory(1000, 1100);

  EXPECT_EQ(1000, Refresh(Keytable("fill.qdv", file), "AT check", 1000, 0x5A));

  EXPECT_EQ(Tail(file, 4), Memory(4, 500));
  EXPECT_EQ(std::vector<uint8_t>(500, 0x5A), Memory(500, 1000));
  EXPECT_EQ(above, Memory(1000, 1100));
  // From 500 on the address moves by the last data block (48 bytes).
  EXPECT_EQ(" 1028 bytes sent", Text());
}

TEST_F(TransferTest, RefreshInNewModeVerifiesTheFilesChecksum) {
  Start(kWindows2000, TransferMode::kNew);
  std::vector<uint8_t> file = MakeKeytable(500, 2);
  EXPECT_EQ(1000, Refresh(Keytable("fill.qdv", file), "AT check", 1000, 0x5A));
  EXPECT_EQ(Tail(file, 4), Memory(4, 500));
  EXPECT_EQ(std::vector<uint8_t>(500, 0x5A), Memory(500, 1000));
  EXPECT_NE(std::string::npos, Text().find("verified")) << Text();
}

TEST_F(TransferTest, RefreshEndBelowTheFileIsAPlainDownload) {
  Start(kWindows2000, TransferMode::kClassic);
  std::vector<uint8_t> file = MakeKeytable(400, 4);
  EXPECT_EQ(400, Refresh(Keytable("k.qdv", file), "AT check", 100, 0x5A));
  EXPECT_EQ(Tail(file, 4), Memory(4, 400));
}

TEST_F(TransferTest, RefusedFillEndsTheRefreshAfterFourTries) {
  vkbd::FaultPlan faults;
  faults.reject_all_new_blocks = true;
  Start(kWindows2000, TransferMode::kNew, faults);
  EXPECT_EQ(
      QDVI32_TRANSFER_FAILED,
      Refresh(Keytable("k.qdv", MakeKeytable(400, 0)), "AT check", 1000, 0x5A));
  EXPECT_EQ("refresh not possible (0x01)", Text());
  std::vector<uint8_t> sent = Received();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(0xF4, sent.back());
  int blocks = 0;
  for (size_t i = 0; i + 1 < sent.size(); ++i) {
    if (sent[i] == 0xEF && sent[i + 1] == 0x0F) ++blocks;
  }
  EXPECT_EQ(4, blocks);
}

// --- Logs ------------------------------------------------------------------

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(TransferTest, DownloadLogsBesideItsFileAndUploadInTheCurrentFolder) {
  Start(kWindows2000, TransferMode::kNew);
  std::filesystem::create_directories(File("d"));
  WriteFile(File("d/qdvi32.log"), {'o', 'l', 'd', '\n'});
  std::filesystem::path keys = Keytable("d/keys.qdv", MakeKeytable(302, 0));

  ASSERT_EQ(302, Download(keys, "AT check"));

  std::string log = ReadText(File("d/qdvi32.log"));
  EXPECT_EQ(0u,
            log.find("qdv_refresh()-Parameter\nDL: " + keys.string() + " \n"));
  EXPECT_NE(std::string::npos, log.find("download " + keys.string() + "\n"));
  EXPECT_NE(std::string::npos, log.find(" Block sent 0\n"));
  EXPECT_NE(std::string::npos, log.find(" bytes sent and checksum "));
  EXPECT_FALSE(std::filesystem::exists(File("qdvi32.log")));

  WriteFile(File("qdvi32.log"), {});
  ASSERT_EQ(302, Upload(File("up.qdv").c_str(), "AT check"));
  std::string current = ReadText(File("qdvi32.log"));
  EXPECT_NE(
      std::string::npos,
      current.find(" upload_keytable usStartAddr = 0000 usEndAddr = 2000\n"));
  EXPECT_NE(std::string::npos,
            current.find(" receive_block start_adr = 0120 length = 10\n"));
  EXPECT_EQ(std::string::npos, current.find("download "));
}

// QDV_LOG's file gets every line of a download, its first one included,
// with no qdvi32.log anywhere; nothing is made but that file.
TEST_F(TransferTest, QdvLogGetsADownloadsLinesWithoutALogFile) {
  Start(kWindows2000, TransferMode::kNew);
  std::filesystem::create_directories(File("d"));
  const std::filesystem::path keys = Keytable("d/keys.qdv", MakeKeytable(302, 0));
  const std::filesystem::path log = File("developer.log");
  platform::SetLogDestination(log.string());
  const int32_t end = Download(keys, "AT check");
  platform::SetLogDestination("");
  ASSERT_EQ(302, end) << Text();
  const std::string lines = ReadText(log);
  EXPECT_EQ(0u, lines.find("qdv_refresh()-Parameter\nDL: " + keys.string() + " \n")) << lines;
  EXPECT_NE(std::string::npos, lines.find(" bytes sent and checksum ")) << lines;
  EXPECT_FALSE(std::filesystem::exists(File("d/qdvi32.log")));
  EXPECT_FALSE(std::filesystem::exists(File("qdvi32.log")));
}

// --- Files that are not keytables -------------------------------------------

TEST_F(TransferTest, BadFilesAreRefusedBeforeAnythingIsSent) {
  Start(kWindows2000, TransferMode::kNew);
  std::vector<uint8_t> no_signature = MakeKeytable(400, 0);
  no_signature[0] = 'X';
  struct Case {
    const char* what;
    std::filesystem::path path;
    int32_t code;
    const char* text;
  };
  const Case cases[] = {
      {"missing", File("missing.qdv"), QDVI32_FILE_NOT_FOUND,
       "qdv file not found"},
      {"301 bytes", Keytable("short.qdv", MakeKeytable(301, 0)),
       QDVI32_BAD_FILE, "qdv fileformat invalid"},
      {"no signature", Keytable("sig.qdv", no_signature), QDVI32_BAD_FILE,
       "qdv fileformat invalid"},
      // Larger than the keyboard's memory: no keytable of this keyboard.
      {"huge", Keytable("huge.qdv", MakeKeytable(100000, 0)), QDVI32_BAD_FILE,
       "qdv fileformat invalid"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, Download(c.path, "AT check")) << c.what;
    EXPECT_EQ(c.text, Text()) << c.what;
    EXPECT_TRUE(Received().empty()) << c.what;
  }
  auto download = Bind<QdvDownloadProc>(library_, "qdv_download");
  char record[260] = "AT check";
  EXPECT_EQ(QDVI32_NO_FILE, download(nullptr, record, nullptr));
  EXPECT_STREQ("no file specified", record);
}

// --- Faults of the keyboard during a download ------------------------------

struct FaultCase {
  const char* name;
  const char* ini;
  const char* interface;
  TransferMode mode;
  std::function<void(vkbd::FaultPlan&)> fault;
  bool succeeds;
  // The result text of a failure, as a pattern (%S: the file's checksum
  // plus one, as a wrongly storing keyboard stores it; %F: the checksum).
  // A leading time of day is in the locale's long time format.
  const char* text;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class DownloadFaultTest : public TransferTest,
                          public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DownloadFaultTest, EndsAsTheKeyboardLetsIt) {
  const FaultCase& c = GetParam();
  vkbd::FaultPlan faults;
  c.fault(faults);
  Start(c.ini, c.mode, faults);
  std::vector<uint8_t> file = Golden("lang_us.qdv");
  int32_t code = Download(Keytable("keys.qdv", file), c.interface);
  if (c.succeeds) {
    EXPECT_EQ(static_cast<int32_t>(file.size()), code) << Text();
    EXPECT_EQ(Tail(file, 4), Memory(4, file.size()));
    return;
  }
  EXPECT_EQ(QDVI32_TRANSFER_FAILED, code);
  std::string pattern = c.text;
  char sum[8];
  snprintf(sum, sizeof(sum), "%04X", static_cast<uint16_t>(Sum(file) + 1));
  pattern = std::regex_replace(pattern, std::regex("%S"), sum);
  snprintf(sum, sizeof(sum), "%04X", Sum(file));
  pattern = std::regex_replace(pattern, std::regex("%F"), sum);
  EXPECT_TRUE(std::regex_match(Text(), std::regex(pattern)))
      << "'" << Text() << "' !~ '" << pattern << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DownloadFaultTest,
    ::testing::Values(
        FaultCase{"RejectedBlocks", kWindows2000, "AT check",
                  TransferMode::kNew,
                  [](vkbd::FaultPlan& f) { f.reject_all_new_blocks = true; },
                  false, "\\S.* Download not possible \\(0x01\\)"},
        FaultCase{
            "SomeBlocksRejected", kWindows2000, "AT check", TransferMode::kNew,
            [](vkbd::FaultPlan& f) { f.reject_next_new_blocks = 3; }, true, ""},
        FaultCase{"ResendsOnTheFilterDriver", kWindows2000, "AT check",
                  TransferMode::kNew,
                  [](vkbd::FaultPlan& f) { f.resend_every_nth_byte = 100; },
                  true, ""},
        // A byte answered FE fails its block at once; the block is sent
        // again whole.
        FaultCase{"ResendsOnTheSerialLine", kWindows2000, "COM1",
                  TransferMode::kClassic,
                  [](vkbd::FaultPlan& f) { f.resend_every_nth_byte = 500; },
                  true, ""},
        FaultCase{"StrayKeysBeforeAcknowledgements", kWindows2000, "AT check",
                  TransferMode::kNew,
                  [](vkbd::FaultPlan& f) { f.stray_key_every_nth_block = 3; },
                  true, ""},
        FaultCase{"WrongStoredChecksum", kWindows2000, "AT check",
                  TransferMode::kNew,
                  [](vkbd::FaultPlan& f) { f.wrong_stored_checksum = true; },
                  false, "Error: Checksum %S should be %F "},
        FaultCase{"NoCompletionCode", kWindows2000, "AT check",
                  TransferMode::kNew,
                  [](vkbd::FaultPlan& f) { f.no_checksum_completion = true; },
                  false, "Error6: update checksum command \\(0x00\\)"},
        // The filter driver fails each byte the keyboard no longer takes.
        FaultCase{"DisconnectMidTransfer", kWindows2000, "AT check",
                  TransferMode::kNew,
                  [](vkbd::FaultPlan& f) { f.disconnect_after_bytes = 300; },
                  false, "\\S.* Download not possible \\(0x01\\)"},
        // Classic mode on the serial line: the byte is not acknowledged.
        FaultCase{"DisconnectOnTheSerialLine", kWindows2000, "COM1",
                  TransferMode::kClassic,
                  [](vkbd::FaultPlan& f) { f.disconnect_after_bytes = 300; },
                  false, "\\S.* Download not possible \\(0x95\\)"},
        FaultCase{"NoKeyboard", kWindows2000, "AT check", TransferMode::kNew,
                  [](vkbd::FaultPlan& f) { f.no_keyboard = true; }, false,
                  "no Zarn keyboard detected \\(w2k xp\\)"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(TransferTest, AFailedTransferEnablesTheKeyboardLast) {
  vkbd::FaultPlan faults;
  faults.reject_all_new_blocks = true;
  Start(kWindows2000, TransferMode::kNew, faults);
  EXPECT_EQ(QDVI32_TRANSFER_FAILED,
            Download(Keytable("k.qdv", MakeKeytable(400, 0)), "AT check"));
  std::vector<uint8_t> sent = Received();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(0xF4, sent.back());
  // 25 tries of the first block (EF 0F and 16 bytes each), after the probe.
  int blocks = 0;
  for (size_t i = 0; i + 1 < sent.size(); ++i) {
    if (sent[i] == 0xEF && sent[i + 1] == 0x0F) ++blocks;
  }
  EXPECT_EQ(25, blocks);
}

// --- Upload and header read -------------------------------------------------

class UploadPathTest : public TransferTest,
                       public ::testing::WithParamInterface<PathCase> {};

TEST_P(UploadPathTest, TheFileHoldsTheKeyboardsKeytable) {
  const PathCase& c = GetParam();
  Start(c.ini, c.mode);
  std::vector<uint8_t> image = MakeKeytable(302, 9);
  LoadMemory(image);
  std::filesystem::path path = File("up.qdv");

  EXPECT_EQ(302, Upload(path.c_str(), c.interface)) << Text();

  EXPECT_EQ(image, ReadFile(path));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(0, progress.front());
  EXPECT_EQ(100, progress.back());
}

// (`verified` plays no part in an upload.)
INSTANTIATE_TEST_SUITE_P(
    Paths, UploadPathTest,
    ::testing::Values(
        PathCase{"FilterDriver", kWindows2000, "AT check", TransferMode::kNew,
                 false},
        PathCase{"ControllerPorts", kWindows98, "AT check",
                 TransferMode::kClassic, false},
        PathCase{"Nt4", kWindowsNt4, "AT check", TransferMode::kNew, false},
        PathCase{"Serial", kWindows2000, "COM1", TransferMode::kNew, false}),
    [](const ::testing::TestParamInfo<PathCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(TransferTest, UploadOfAnUnbelievableLengthReadsTheWholeMemory) {
  Start(kWindows2000, TransferMode::kNew);
  std::vector<uint8_t> image = MakeKeytable(302, 5);
  image[6] = 0x00;
  image[7] = 0x05;
  LoadMemory(image);
  std::filesystem::path path = File("all.qdv");
  EXPECT_EQ(8192, Upload(path.c_str(), "AT check"));
  std::vector<uint8_t> expected = Memory(0, 8192);
  std::copy_n("Zarn", 4, expected.begin());
  EXPECT_EQ(expected, ReadFile(path));
}

TEST_F(TransferTest, DownloadedExampleUploadsToTheSameFile) {
  Start(kWindows2000, TransferMode::kNew);
  std::vector<uint8_t> file = Golden("pos_vb22.qdv");
  ASSERT_EQ(static_cast<int32_t>(file.size()),
            Download(Keytable("pos.qdv", file), "AT check"));
  std::filesystem::path path = File("back.qdv");
  EXPECT_EQ(static_cast<int32_t>(file.size()),
            Upload(path.c_str(), "AT check"));
  EXPECT_EQ(file, ReadFile(path));
}

// Each typed block waits its settle for a code that never comes: the
// written 500 ms, or what qdv.ini asks for. At a fifth of real time 19
// blocks wait 1.9 s at least by default; with settle=20 they wait 76 ms, and
// the upload stays well below a second even on a busy machine.
TEST_F(TransferTest, ASettleAskedForShortensEveryBlock) {
  std::vector<uint8_t> image = MakeKeytable(302, 7);
  auto timed_upload = [&](const std::string& ini) {
    Start(ini.c_str(), TransferMode::kNew);
    LoadMemory(image);
    platform::SetTimeScale(0.2);
    const auto start = std::chrono::steady_clock::now();
    const int32_t result = Upload(File("back.qdv").c_str(), "AT check");
    const auto waited = std::chrono::steady_clock::now() - start;
    platform::SetTimeScale(0.01);
    EXPECT_EQ(result, 302) << Text();
    EXPECT_EQ(image, ReadFile(File("back.qdv")));
    return std::chrono::duration_cast<std::chrono::milliseconds>(waited);
  };
  EXPECT_LT(timed_upload(std::string(kWindows2000) + "[upload]\nsettle=20\n"),
            std::chrono::milliseconds(1000));
  EXPECT_GE(timed_upload(kWindows2000), std::chrono::milliseconds(1900));
}

TEST_F(TransferTest, KeysTypedDuringAnUploadAreNotTakenForTheReply) {
  Start(kWindows2000, TransferMode::kNew);
  std::vector<uint8_t> image = MakeKeytable(302, 7);
  LoadMemory(image);
  // After the fifth block a user presses S once; after the tenth, twice
  // (the first is taken by the settle wait, the second spoils a reply, which
  // is read again).
  int blocks = 0;
  on_progress = [&blocks](int32_t percent) {
    if (percent == 0 || percent == 100) return;
    ++blocks;
    const uint8_t s[] = {0x1F, 0x9F, 0x1F, 0x9F};
    if (blocks == 5) platform::InjectScancodes(s, 2);
    if (blocks == 10) platform::InjectScancodes(s, 4);
  };
  WriteFile(File("qdvi32.log"), {});
  std::filesystem::path path = File("typed.qdv");
  EXPECT_EQ(302, Upload(path.c_str(), "AT check")) << Text();
  EXPECT_EQ(image, ReadFile(path));

  // One block was read twice: the spoilt reply was not stored.
  std::string log = ReadText(File("qdvi32.log"));
  std::regex block_result(" Fehler ([0-9A-F]{2}) \n,");
  std::vector<std::string> failed;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), block_result);
       it != std::sregex_iterator(); ++it) {
    if ((*it)[1] != "00") failed.push_back((*it)[1]);
  }
  ASSERT_EQ(1u, failed.size());
  EXPECT_EQ('1', failed[0][0]);  // 0x10: not stored
}

int upload_calls = 0;
void QDV_STDCALL CountUploadProgress(int32_t) { ++upload_calls; }

TEST_F(TransferTest, AnUploadsCallbackIsNotCalledAfterItsCall) {
  Start(kWindows2000, TransferMode::kNew);
  LoadMemory(MakeKeytable(302, 2));
  auto upload = Bind<QdvUploadProc>(library_, "qdv_upload");
  char record[260] = "AT check";
  upload_calls = 0;
  ASSERT_EQ(302, upload(File("a.qdv").c_str(), record, &CountUploadProgress));
  int after_upload = upload_calls;
  EXPECT_GT(after_upload, 2);

  // The download's read-back uses the same block reader.
  EXPECT_EQ(302, Download(Keytable("b.qdv", MakeKeytable(302, 4)), "AT check"));
  EXPECT_NE(std::string::npos, Text().find("verified"));
  EXPECT_EQ(after_upload, upload_calls);
}

TEST_F(TransferTest, AQuitDuringAnUploadEndsItAndStaysForTheCallersLoop) {
  Start(kWindows2000, TransferMode::kNew);
  LoadMemory(MakeKeytable(302, 2));
  on_progress = [](int32_t percent) {
    if (percent == 10) platform::PostQuit(3);
  };
  std::filesystem::path path = File("q.qdv");
  EXPECT_GT(0, Upload(path.c_str(), "AT check"));
  EXPECT_FALSE(std::filesystem::exists(path));
  platform::Message message;
  ASSERT_TRUE(platform::PeekQueueMessage(&message));
  EXPECT_EQ(platform::kWmQuit, message.message);
  EXPECT_EQ(3u, message.wparam);
}

TEST_F(TransferTest, AFailedUploadLeavesTheOldFile) {
  vkbd::FaultPlan faults;
  faults.no_keyboard = true;
  Start(kWindows2000, TransferMode::kNew, faults);
  std::vector<uint8_t> old = MakeKeytable(400, 3);
  std::filesystem::path path = Keytable("old.qdv", old);

  EXPECT_EQ(-8, Upload(path.c_str(), "AT check"));

  EXPECT_EQ(" Upload Error (08)", Text());
  EXPECT_EQ(old, ReadFile(path));
  EXPECT_EQ(0, progress.back());
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(File(""))) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(1, files);  // no half-written file beside it
}

// A keyboard that reports a keytable shorter than a block: the file holds
// what was read, and the progress never passes 100 though the last block
// reaches past the end.
TEST_F(TransferTest, AShortKeytableIsStoredAndProgressStaysAPercentage) {
  Start(kWindows2000, TransferMode::kNew);
  std::vector<uint8_t> image = MakeKeytable(302, 5);
  image[6] = 0x00;
  image[7] = 20;
  LoadMemory(image);
  std::filesystem::path path = File("short.qdv");
  EXPECT_EQ(20, Upload(path.c_str(), "AT check"));
  EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 20),
            ReadFile(path));
  ASSERT_FALSE(progress.empty());
  for (int32_t percent : progress) EXPECT_LE(percent, 100);
}

// The upload replaces a file the safe way: its permission bits stay, and a
// link planted where a careless writer would put its temporary file is
// never written through.
TEST_F(TransferTest, UploadKeepsTheFilesModeAndFollowsNoPlantedLink) {
  Start(kWindows2000, TransferMode::kNew);
  std::vector<uint8_t> image = MakeKeytable(302, 1);
  LoadMemory(image);
  std::filesystem::path path = Keytable("old.qdv", MakeKeytable(400, 0));
  std::filesystem::permissions(path, std::filesystem::perms(0600));
  std::filesystem::path victim = Keytable("victim", {'v'});
  std::filesystem::create_symlink(
      victim, path.string() + ".part" + std::to_string(getpid()));

  EXPECT_EQ(302, Upload(path.c_str(), "AT check"));
  EXPECT_EQ(image, ReadFile(path));
  EXPECT_EQ(std::filesystem::perms(0600),
            std::filesystem::status(path).permissions());
  EXPECT_EQ(std::vector<uint8_t>{'v'}, ReadFile(victim));
}

// The library itself refuses what another user can plant at the target,
// after the transfer: a FIFO someone reads (the keytable would go to them),
// a link in a sticky folder open to all. The result text is the system's;
// the log says why.
TEST_F(TransferTest, UploadWritesNoFifoAndFollowsNoPlantedLinkAndLogsWhy) {
  Start(kWindows2000, TransferMode::kNew);
  LoadMemory(MakeKeytable(302, 1));
  const std::filesystem::path log = File("developer.log");
  platform::SetLogDestination(log.string());
  const std::filesystem::path fifo = File("fifo.qdv");
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0666));
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_LE(0, reader);

  EXPECT_EQ(0, Upload(fifo.c_str(), "AT check"));
  EXPECT_EQ("File '" + fifo.string() + "' creation failed.", Text());
  char byte;
  EXPECT_EQ(0, read(reader, &byte, 1)) << "the keytable went into the FIFO";
  close(reader);

  if (geteuid() == 0) {
    std::filesystem::create_directory(File("tmp"));
    std::filesystem::permissions(File("tmp"), std::filesystem::perms(01777));
    const std::filesystem::path victim = Keytable("victim", {'v'});
    const std::filesystem::path link = File("tmp/backup.qdv");
    std::filesystem::create_symlink(victim, link);
    ASSERT_EQ(0, lchown(link.c_str(), 65534, 65534));
    EXPECT_EQ(0, Upload(link.c_str(), "AT check"));
    EXPECT_EQ("File '" + link.string() + "' creation failed.", Text());
    EXPECT_EQ(std::vector<uint8_t>{'v'}, ReadFile(victim));
    EXPECT_NE(std::string::npos,
              ReadText(log).find("will not follow " + link.string() +
                                 ": a link of user 65534"))
        << ReadText(log);
  }
  platform::SetLogDestination("");
  EXPECT_NE(std::string::npos,
            ReadText(log).find("will not write " + fifo.string() +
                               ": a FIFO, not a regular file\n"))
      << ReadText(log);
}

// A caller's progress callback that throws: the download fails with its
// code instead of ending the program, and closes what it opened, so the
// next download runs.
TEST_F(TransferTest, AThrowingProgressCallbackFailsOnlyThatCall) {
  Start(kWindows2000, TransferMode::kNew);
  std::filesystem::path file = Keytable("k.qdv", MakeKeytable(400, 2));
  on_progress = [](int32_t percent) {
    if (percent > 50) throw std::runtime_error("the caller's own fault");
  };
  EXPECT_EQ(QDVI32_TRANSFER_FAILED, Download(file, "AT check"));
  EXPECT_EQ("internal error: operation abandoned", Text());
  on_progress = nullptr;
  EXPECT_EQ(400, Download(file, "AT check")) << Text();
}

TEST_F(TransferTest, UploadReplacesAnExistingFileWhole) {
  Start(kWindows2000, TransferMode::kNew);
  std::vector<uint8_t> image = MakeKeytable(302, 1);
  LoadMemory(image);
  std::filesystem::path path = Keytable("old.qdv", MakeKeytable(2000, 0));
  EXPECT_EQ(302, Upload(path.c_str(), "AT check"));
  EXPECT_EQ(image, ReadFile(path));
}

// A keyboard with more memory than the library's 9000-byte image, on the
// serial line: it acknowledges every byte with FA and answers a read
// request (EF 0E and the hex header) with its memory as ASCII hex digits.
// Only as much of a keyboard as an upload needs; the virtual keyboard has
// 8192 bytes and cannot show a keytable longer than the image.
class LargeMemoryLine : public platform::SerialPeer {
 public:
  explicit LargeMemoryLine(std::vector<uint8_t> memory)
      : memory_(std::move(memory)) {}

  uint32_t read_end() {
    std::lock_guard<std::mutex> lock(mutex_);
    return read_end_;
  }

  bool HostOpened(int) override { return true; }
  void HostClosed() override {}
  void LineSettingsChanged(const platform::LineSettings&) override {}
  void HostWrote(std::span<const uint8_t> bytes) override {
    std::lock_guard<std::mutex> lock(mutex_);
    for (uint8_t b : bytes) Take(b);
  }
  size_t HostRead(std::span<uint8_t> buffer, platform::WaitDeadline) override {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = std::min(buffer.size(), pending_.size());
    std::copy_n(pending_.begin(), n, buffer.begin());
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
    return n;
  }
  void HostPurged(unsigned flags) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (flags & platform::kPurgeInput) pending_.clear();
  }

 private:
  static unsigned Hex(const std::vector<uint8_t>& digits, size_t from,
                      size_t count) {
    unsigned value = 0;
    for (size_t i = from; i < from + count; ++i) {
      uint8_t d = digits[i];
      value = value * 16 + (d <= '9' ? d - '0' : d - 'A' + 10);
    }
    return value;
  }

  void Take(uint8_t b) {
    pending_.push_back(0xFA);
    request_.push_back(b);
    if (request_[0] != 0xEF || (request_.size() >= 2 && request_[1] != 0x0E)) {
      request_.clear();
      return;
    }
    if (request_.size() < 10) return;
    unsigned address = Hex(request_, 2, 4);
    unsigned length = Hex(request_, 6, 2);
    request_.clear();
    const char* digits = "0123456789ABCDEF";
    unsigned sum = 0;
    for (unsigned a = address; a < address + length && a < memory_.size();
         ++a) {
      pending_.push_back(static_cast<uint8_t>(digits[memory_[a] >> 4]));
      pending_.push_back(static_cast<uint8_t>(digits[memory_[a] & 15]));
      sum += (memory_[a] >> 4) + (memory_[a] & 15);
    }
    pending_.push_back(static_cast<uint8_t>(digits[(sum >> 4) & 15]));
    pending_.push_back(static_cast<uint8_t>(digits[sum & 15]));
    read_end_ = std::max(read_end_, address + length);
  }

  std::mutex mutex_;
  std::vector<uint8_t> memory_;
  std::vector<uint8_t> request_;
  std::vector<uint8_t> pending_;
  uint32_t read_end_ = 0;
};

// A length beyond the keyboard's memory is not believed past it: what is
// stored is a file the download takes again.
TEST_F(TransferTest, UploadNeverReadsPastTheKeyboardsMemory) {
  Start(kWindows2000, TransferMode::kClassic);
  std::vector<uint8_t> memory = MakeKeytable(0x10000, 8);
  memory[6] = 0xFF;  // a keytable length of 65535
  memory[7] = 0xFF;
  auto line = std::make_shared<LargeMemoryLine>(memory);
  platform::RegisterSerialPeer(line);
  std::filesystem::path path = File("big.qdv");

  int32_t code = Upload(path.c_str(), "COM1:9600,N,8");
  platform::UnregisterSerialPeer(line.get());

  EXPECT_EQ(8192, code) << Text();
  EXPECT_EQ(8192u, line->read_end());
  std::vector<uint8_t> expected(memory.begin(), memory.begin() + 8192);
  std::copy_n("Zarn", 4, expected.begin());
  EXPECT_EQ(expected, ReadFile(path));
}

TEST_F(TransferTest, UploadErrorsOfTheCall) {
  Start(kWindows2000, TransferMode::kNew);
  EXPECT_EQ(-1, Upload(nullptr, "AT check"));
  EXPECT_EQ(" no file specified", Text());
  EXPECT_EQ(std::vector<int32_t>{0}, progress);

  // A folder that does not exist: the file cannot be created.
  std::string path = File("no/such/folder/x.qdv").string();
  EXPECT_EQ(0, Upload(path.c_str(), "AT check"));
  EXPECT_EQ("File '" + path + "' creation failed.", Text());
}

TEST_F(TransferTest, HeaderRecordIsTheKeyboardsFirstEightBytes) {
  for (const char* interface : {"AT", "COM1"}) {
    Start(kWindows2000, TransferMode::kNew);
    LoadMemory(MakeKeytable(302, 6));
    WithFirmware([](vkbd::Firmware& f) { f.memory().StoreChecksum(0xBEEF); });
    uint8_t header[8] = {};
    EXPECT_EQ(0, Header(header, interface)) << interface;
    EXPECT_EQ(Memory(0, 8), std::vector<uint8_t>(header, header + 8))
        << interface;
    EXPECT_EQ(0xBE, header[2]);
    EXPECT_EQ(0xEF, header[3]);
  }
}

TEST_F(TransferTest, HeaderReadWithoutKeyboardFails) {
  vkbd::FaultPlan faults;
  faults.no_keyboard = true;
  Start(kWindows2000, TransferMode::kNew, faults);
  uint8_t header[8] = {};
  EXPECT_EQ(1, Header(header, "AT"));
}

// Runs in a copy of this program whose folder holds no "QDVUSB.DLL"
// (UsbTransportCopy below); elsewhere it skips.
TEST_F(TransferTest, UsbWithoutItsTransportLibraryFailsCleanly) {
  if (!qdv_test::RunningAsCopy("no-usb")) GTEST_SKIP() << "runs in a copy";
  Start(kWindows2000, TransferMode::kNew);
  std::filesystem::path file = Keytable("k.qdv", MakeKeytable(400, 0));
  EXPECT_EQ(QDVI32_USB_UNAVAILABLE, Download(file, "USB check"));
  EXPECT_EQ(QDVI32_USB_UNAVAILABLE, Upload(File("u.qdv").c_str(), "USB"));
  uint8_t header[8];
  EXPECT_EQ(QDVI32_USB_UNAVAILABLE, Header(header, "USB"));
  EXPECT_FALSE(std::filesystem::exists(File("u.qdv")));
}

TEST(UsbTransportCopy, RunsTheTransfersWithoutTheTransportLibrary) {
  if (qdv_test::RunningInACopy()) GTEST_SKIP() << "inside a copy";
  qdv_test::RunInCopy("no-usb",
                      {"libqdvplatform.so", "libqdvvkbd.so", "libqdvi32.so",
                       "libqdvfunc.so"},
                      {}, "TransferTest.UsbWithoutItsTransportLibraryFailsCleanly",
                      1);
}

}  // namespace
