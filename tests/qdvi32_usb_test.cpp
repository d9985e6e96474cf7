// The interface library on its USB path: download, refresh, upload and
// header read through "QDVUSB.DLL" and the virtual keyboard's keyboard-hook
// service into the virtual keyboard, with the keyboard's HID download mode
// on and off, the keyboard's faults, and the four USB exports the library
// hands on to its callers. Every library is loaded by name, as the programs
// load them.
#include <string.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/keytable_format.h"
#include "common/qdvi32.h"
#include "tests/keyboard_fixture.h"
#include "tests/program_copy.h"
#include "vkbd/block_format.h"

namespace qdv_test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using SteadyClock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using vkbd::TransferMode;

Bytes Golden(const char* name) {
  std::ifstream in(fs::path(QDV_EXAMPLES_DIR) / "golden" / name,
                   std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A keytable of `size` bytes: the signature, its length in bytes 6-7, and
// bytes unlike their neighbours.
Bytes MakeKeytable(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<uint8_t>(i * 5 + seed + (i >> 8));
  }
  std::copy_n("Zarn", 4, bytes.begin());
  bytes[6] = static_cast<uint8_t>(size >> 8);
  bytes[7] = static_cast<uint8_t>(size);
  return bytes;
}

Bytes Tail(const Bytes& bytes, size_t from) {
  return Bytes(bytes.begin() + static_cast<long>(from), bytes.end());
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Mapped(const std::string& file_name) {
  return ReadText("/proc/self/maps").find("/" + file_name) !=
         std::string::npos;
}

int Count(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

std::vector<int32_t> progress;
void QDV_STDCALL RecordProgress(int32_t percent) {
  progress.push_back(percent);
}

// The keyboard on USB: in HID download mode (the probe answered 0x2C, the
// replies coming through the service) or typing its replies.
struct UsbKeyboard {
  const char* name;
  bool hid_download;
  TransferMode mode;
};

void PrintTo(const UsbKeyboard& k, std::ostream* os) { *os << k.name; }

constexpr UsbKeyboard kHidDownload = {"HidDownloadMode", true,
                                      TransferMode::kNew};
constexpr UsbKeyboard kTypedReplies = {"TypedReplies", false,
                                       TransferMode::kNew};
constexpr UsbKeyboard kClassic = {"Classic", false, TransferMode::kClassic};

class UsbTransferTest : public KeyboardFixture {
 protected:
  void SetUp() override {
    KeyboardFixture::SetUp();
    progress.clear();
  }
  void TearDown() override {
    Pump();
    library_.Release();
    KeyboardFixture::TearDown();
  }

  void Start(const UsbKeyboard& keyboard, vkbd::FaultPlan faults = {}) {
    vkbd::VirtualKeyboardConfig config;
    config.usb_hid_download = keyboard.hid_download;
    config.mode = keyboard.mode;
    config.faults = faults;
    Plug(config);
    LoadLibrary();
  }

  // A fresh load, as the window program loads the library for a command.
  void LoadLibrary() {
    library_.Release();
    library_ = Load("qdvi32.dll");
  }

  int32_t Download(const fs::path& file, const char* interface = "USB check") {
    SetRecord(interface);
    return Bind<QdvDownloadProc>(library_, "qdv_download")(
        file.c_str(), record_, &RecordProgress);
  }
  int32_t Refresh(const fs::path& file, int32_t end, uint8_t fill) {
    SetRecord("USB check");
    return Bind<QdvRefreshProc>(library_, "qdv_refresh")(
        file.c_str(), record_, end, fill, &RecordProgress);
  }
  int32_t Upload(const fs::path& file, const char* interface = "USB") {
    SetRecord(interface);
    return Bind<QdvUploadProc>(library_, "qdv_upload")(file.c_str(), record_,
                                                       &RecordProgress);
  }
  int32_t Header(uint8_t* header) {
    SetRecord("USB");
    return Bind<GetQdvHeaderProc>(library_, "get_qdv_header")(header, record_);
  }
  std::string Text() const { return record_; }

  Bytes Memory(size_t from, size_t to) {
    Bytes out;
    WithFirmware([&](vkbd::Firmware& firmware) {
      auto bytes = firmware.memory().bytes();
      out.assign(bytes.begin() + static_cast<long>(from),
                 bytes.begin() + static_cast<long>(to));
    });
    return out;
  }
  void LoadMemory(const Bytes& image) {
    WithFirmware([&](vkbd::Firmware& firmware) {
      ASSERT_TRUE(firmware.memory().Write(4, Tail(image, 4)));
    });
  }
  fs::path Keytable(const std::string& name, const Bytes& bytes) {
    const fs::path path = File(name);
    WriteFile(path, bytes);
    return path;
  }

  // Logging on: an empty qdvi32.log in the current folder.
  void TurnLogOn() { std::ofstream(File("qdvi32.log")); }

  platform::Module library_;

 private:
  void SetRecord(const char* interface) {
    memset(record_, 0, sizeof record_);
    strcpy(record_, interface);
  }
  char record_[260] = {};
};

std::string VerifiedText(size_t size, uint16_t sum) {
  char text[96];
  snprintf(text, sizeof text, " %zu bytes sent and checksum %02X%02X verified",
           size, sum >> 8, sum & 0xFF);
  return text;
}

// --- Transfers in each of the keyboard's ways --------------------------------

class UsbPathTest : public UsbTransferTest,
                    public ::testing::WithParamInterface<UsbKeyboard> {};

// The download, then in the same load of the library (in HID download
// mode: through the transport) and in a fresh one (typed) the upload and
// the header read: both give back what was sent.
TEST_P(UsbPathTest, ADownloadedKeytableComesBackWhole) {
  const UsbKeyboard& keyboard = GetParam();
  Start(keyboard);
  const Bytes file = Golden("pos_vb22.qdv");
  const uint16_t sum = qdv::KeytableChecksum(file);

  ASSERT_EQ(static_cast<int32_t>(file.size()),
            Download(Keytable("keys.qdv", file)))
      << Text();
  EXPECT_EQ(Tail(file, 4), Memory(4, file.size()));
  EXPECT_EQ((Bytes{static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum)}),
            Memory(2, 4));
  if (keyboard.mode == TransferMode::kNew) {
    EXPECT_EQ(VerifiedText(file.size(), sum), Text());
  } else {
    EXPECT_EQ(" " + std::to_string(file.size()) + " bytes sent", Text());
  }
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(100, progress.back());

  for (bool fresh_load : {false, true}) {
    if (fresh_load) {
      // A keyboard stays in HID download mode until it is reset, and a
      // fresh load (which has not probed) reads typed replies: the next
      // program finds the virtual keyboard powered anew, its memory kept.
      keyboard_->PowerOn();
      LoadLibrary();
    }
    const fs::path back = File(fresh_load ? "fresh.qdv" : "same.qdv");
    EXPECT_EQ(static_cast<int32_t>(file.size()), Upload(back))
        << Text() << (fresh_load ? " (fresh load)" : " (same load)");
    EXPECT_EQ(file, ReadFile(back)) << (fresh_load ? "fresh load" : "same load");
    uint8_t header[8] = {};
    EXPECT_EQ(0, Header(header));
    EXPECT_EQ(Memory(0, 8), Bytes(header, header + 8));
  }
}

TEST_P(UsbPathTest, RefreshFillsBehindTheFile) {
  Start(GetParam());
  const Bytes file = MakeKeytable(500, 3);
  const Bytes above = Memory(1000, 1100);

  EXPECT_EQ(1000, Refresh(Keytable("fill.qdv", file), 1000, 0x5A)) << Text();

  EXPECT_EQ(Tail(file, 4), Memory(4, 500));
  EXPECT_EQ(Bytes(500, 0x5A), Memory(500, 1000));
  // A new-mode block always carries 8 bytes: the last fill may reach into
  // the block after the end, never further.
  EXPECT_EQ(Tail(above, 8), Memory(1008, 1100));
}

INSTANTIATE_TEST_SUITE_P(Keyboards, UsbPathTest,
                         ::testing::Values(kHidDownload, kTypedReplies,
                                           kClassic),
                         [](const ::testing::TestParamInfo<UsbKeyboard>& info) {
                           return std::string(info.param.name);
                         });

// The keyboard is reset before a download outside HID download mode, and
// the transport released and bound again; in HID download mode neither.
TEST_F(UsbTransferTest, OnlyAKeyboardOutsideHidDownloadModeIsResetFirst) {
  for (const UsbKeyboard& keyboard : {kHidDownload, kTypedReplies}) {
    Start(keyboard);
    TurnLogOn();
    ASSERT_EQ(302, Download(Keytable("k.qdv", MakeKeytable(302, 1)), "USB"))
        << keyboard.name << ": " << Text();
    const std::string log = ReadText(File("qdvi32.log"));
    const Bytes sent = Received();
    bool reset = false;
    for (size_t i = 0; i + 1 < sent.size(); ++i) {
      reset = reset || (sent[i] == 0xEF && sent[i + 1] == 0x88);
    }
    EXPECT_EQ(!keyboard.hid_download, reset) << keyboard.name;
    // Bound by the interface; outside HID download mode bound again by the
    // first byte after EF 88.
    EXPECT_EQ(keyboard.hid_download ? 1 : 2,
              Count(log, " USB QDVUSB.DLL opened \n"))
        << keyboard.name << log;
    EXPECT_FALSE(Mapped("libqdvusb.so")) << "released at the end";
    std::filesystem::remove(File("qdvi32.log"));
  }
}

// --- The keyboard's faults over USB ----------------------------------------

struct UsbFault {
  const char* name;
  UsbKeyboard keyboard;
  std::function<void(vkbd::FaultPlan&)> fault;
  bool succeeds;
  const char* text;  // the failure's result text, as a pattern
};

void PrintTo(const UsbFault& c, std::ostream* os) { *os << c.name; }

class UsbFaultTest : public UsbTransferTest,
                     public ::testing::WithParamInterface<UsbFault> {};

TEST_P(UsbFaultTest, EndsAsTheKeyboardLetsIt) {
  const UsbFault& c = GetParam();
  vkbd::FaultPlan faults;
  c.fault(faults);
  Start(c.keyboard, faults);
  const Bytes file = Golden("lang_us.qdv");

  const int32_t code = Download(Keytable("keys.qdv", file));

  if (c.succeeds) {
    EXPECT_EQ(static_cast<int32_t>(file.size()), code) << Text();
    EXPECT_EQ(Tail(file, 4), Memory(4, file.size()));
  } else {
    EXPECT_EQ(QDVI32_TRANSFER_FAILED, code);
    EXPECT_TRUE(std::regex_match(Text(), std::regex(c.text)))
        << "'" << Text() << "' !~ '" << c.text << "'";
  }
  EXPECT_FALSE(Mapped("libqdvusb.so")) << "released at the end";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UsbFaultTest,
    ::testing::Values(
        UsbFault{"RejectedBlocksInHidDownloadMode", kHidDownload,
                 [](vkbd::FaultPlan& f) { f.reject_all_new_blocks = true; },
                 false, "\\S.* Download not possible \\(0x01\\)"},
        UsbFault{"RejectedBlocksTyped", kTypedReplies,
                 [](vkbd::FaultPlan& f) { f.reject_all_new_blocks = true; },
                 false, "\\S.* Download not possible \\(0x01\\)"},
        UsbFault{"SomeBlocksRejected", kHidDownload,
                 [](vkbd::FaultPlan& f) { f.reject_next_new_blocks = 3; },
                 true, ""},
        // The service hands the keyboard's FE back; the block goes again.
        UsbFault{"Resends", kHidDownload,
                 [](vkbd::FaultPlan& f) { f.resend_every_nth_byte = 100; },
                 true, ""},
        UsbFault{"ResendsTyped", kTypedReplies,
                 [](vkbd::FaultPlan& f) { f.resend_every_nth_byte = 100; },
                 true, ""},
        UsbFault{"WrongStoredChecksum", kHidDownload,
                 [](vkbd::FaultPlan& f) { f.wrong_stored_checksum = true; },
                 false, "Error: Checksum [0-9A-F]{4} should be [0-9A-F]{4} "},
        UsbFault{"NoCompletionCode", kHidDownload,
                 [](vkbd::FaultPlan& f) { f.no_checksum_completion = true; },
                 false, "Error6: update checksum command \\(0x00\\)"},
        UsbFault{"DisconnectMidTransfer", kHidDownload,
                 [](vkbd::FaultPlan& f) { f.disconnect_after_bytes = 300; },
                 false, "\\S.* Download not possible \\(0x01\\)"},
        UsbFault{"NoKeyboard", kHidDownload,
                 [](vkbd::FaultPlan& f) { f.no_keyboard = true; }, false,
                 "no Zarn keyboard detected \\(USB\\)"}),
    [](const ::testing::TestParamInfo<UsbFault>& info) {
      return std::string(info.param.name);
    });

// --- The four USB exports -----------------------------------------------------

struct UsbExports {
  QdvCloseUsbProc close = nullptr;
  QdvClearUsbProc clear = nullptr;
  QdvReadUsbProc read = nullptr;
  QdvGetBlockUsbProc get_block = nullptr;
  QdvSetInterfaceProc set_interface = nullptr;
  QdvSendProc snd_interface = nullptr;
};

class UsbExportTest : public UsbTransferTest {
 protected:
  void SetUp() override {
    UsbTransferTest::SetUp();
    Start(kHidDownload);
    BindExports();
  }
  void BindExports() {
    usb_.close = Bind<QdvCloseUsbProc>(library_, "qdv_close_USB");
    usb_.clear = Bind<QdvClearUsbProc>(library_, "qdv_clear_USB");
    usb_.read = Bind<QdvReadUsbProc>(library_, "qdv_read_USB");
    usb_.get_block = Bind<QdvGetBlockUsbProc>(library_, "qdv_get_block_USB");
    usb_.set_interface =
        Bind<QdvSetInterfaceProc>(library_, "qdv_set_interface");
    usb_.snd_interface = Bind<QdvSendProc>(library_, "qdv_snd_interface");
  }

  // Puts the keyboard in HID download mode and asks it for `bytes.size()`
  // bytes of memory at 0x0400, holding `bytes`: they wait in the
  // transport's receive queue.
  void QueueFromTheKeyboard(const Bytes& bytes) {
    WithFirmware([&](vkbd::Firmware& firmware) {
      ASSERT_TRUE(firmware.memory().Write(0x0400, bytes));
    });
    ASSERT_EQ(0, usb_.set_interface(4));
    Bytes request = {0xEF, 0x00, 0xEF, 0x0E};
    for (uint8_t b : vkbd::EncodeHexHeader(
             0x0400, static_cast<uint8_t>(bytes.size()))) {
      request.push_back(b);
    }
    for (uint8_t b : request) ASSERT_EQ(0, usb_.snd_interface(b)) << int{b};
  }

  UsbExports usb_;
};

TEST_F(UsbExportTest, ReadUsbWaitsItsTenSecondsWhateverItsArgument) {
  ASSERT_EQ(0, usb_.clear());  // binds the transport
  for (uint32_t argument : {0u, 200u, 0xFFFFFFFFu}) {
    const auto start = SteadyClock::now();
    EXPECT_EQ(0, usb_.read(argument)) << argument;
    // 10000 ms at the time scale of 0.01.
    EXPECT_GE(SteadyClock::now() - start, milliseconds(100)) << argument;
  }
  QueueFromTheKeyboard({0x42});
  EXPECT_EQ(0x42, usb_.read(200));
}

TEST_F(UsbExportTest, CloseUsbReleasesTheTransportAndNeedsNone) {
  EXPECT_EQ(0, usb_.close()) << "nothing bound";
  ASSERT_EQ(0, usb_.clear());
  EXPECT_TRUE(Mapped("libqdvusb.so"));
  EXPECT_EQ(0, usb_.close());
  EXPECT_FALSE(Mapped("libqdvusb.so"));
  EXPECT_EQ(0, usb_.close());
}

TEST_F(UsbExportTest, ClearUsbEmptiesTheReceiveQueue) {
  QueueFromTheKeyboard({0x11, 0x22});
  EXPECT_EQ(0, usb_.clear());
  EXPECT_EQ(0, usb_.read(0));
}

// The status is the transport's, whether or not a log records the read.
TEST_F(UsbExportTest, GetBlockUsbReturnsTheTransportsStatus) {
  for (bool logging : {false, true}) {
    if (logging) TurnLogOn();
    QueueFromTheKeyboard({0x11, 0x80, 0x00, 0xFE});
    Bytes buffer(6, 0xEE);
    EXPECT_EQ(0, usb_.get_block(buffer.data(), 4, 10000)) << logging;
    EXPECT_EQ((Bytes{0x11, 0x80, 0x00, 0xFE, 0xEE, 0xEE}), buffer) << logging;
    // Nothing more comes: status 1, and the buffer's first byte 0.
    EXPECT_EQ(1, usb_.get_block(buffer.data(), 2, 1000)) << logging;
    EXPECT_EQ(0x00, buffer[0]) << logging;
    EXPECT_EQ(0x80, buffer[1]) << logging;
  }
  const std::string log = ReadText(File("qdvi32.log"));
  EXPECT_TRUE(std::regex_search(
      log, std::regex("\\S+ Read USB QDVUSB\\.DLL ch = 0 Wert =   11  80  00  "
                      "FE \n")))
      << log;
  EXPECT_TRUE(std::regex_search(
      log, std::regex("\\S+ Read USB QDVUSB\\.DLL ch = 1 Wert =   00  80 \n")))
      << log;
}

// Without a keyboard the transport's Open_USB refuses: the interface fails
// with -47, once, and the transport stays bound until it is released.
TEST_F(UsbExportTest, ARefusedOpenLeavesTheTransportBound) {
  vkbd::Detach(&attached_);
  TurnLogOn();
  EXPECT_EQ(QDVI32_USB_UNAVAILABLE,
            Download(Keytable("k.qdv", MakeKeytable(302, 0)), "USB"));
  EXPECT_TRUE(Mapped("libqdvusb.so"));
  EXPECT_EQ(0, usb_.clear()) << "bound: its queue is emptied";
  EXPECT_EQ(0, usb_.close());
  EXPECT_FALSE(Mapped("libqdvusb.so"));

  const std::string log = ReadText(File("qdvi32.log"));
  EXPECT_EQ(1, Count(log, " USB QDVUSB.DLL opened \n")) << log;
  EXPECT_EQ(1, Count(log, " USB QDVUSB.DLL closed \n")) << log;
  EXPECT_LT(log.find(" opened "), log.find(" closed ")) << log;
}

// --- A "QDVUSB.DLL" that is missing or incomplete ----------------------------
//
// These run in a copy of this program whose folder holds no libqdvusb.so,
// or a stand-in lacking "readdata_USB"; elsewhere they skip.

TEST_F(UsbExportTest, CopyWithTransportLackingReaddata) {
  if (!RunningAsCopy("lacking-readdata")) GTEST_SKIP() << "runs in a copy";
  TurnLogOn();
  EXPECT_EQ(QDVI32_USB_UNAVAILABLE,
            Download(Keytable("k.qdv", MakeKeytable(302, 0)), "USB check"));
  EXPECT_FALSE(Mapped("libqdvusb.so")) << "the incomplete library stayed";

  EXPECT_EQ(0, usb_.set_interface(4));
  EXPECT_EQ(1, usb_.snd_interface(0xF4));
  EXPECT_EQ(1, usb_.clear());
  EXPECT_EQ(0, usb_.read(0));
  uint8_t buffer[4] = {};
  EXPECT_EQ(1, usb_.get_block(buffer, 4, 1000));
  EXPECT_EQ(0, usb_.close());
  EXPECT_FALSE(Mapped("libqdvusb.so"));
  EXPECT_TRUE(Received().empty());

  const std::string log = ReadText(File("qdvi32.log"));
  EXPECT_NE(std::string::npos, log.find(" Error snd_data_USB No Handle \n"));
  EXPECT_NE(std::string::npos,
            log.find(" Error snd_data_USB Get Handle error \n"));
  EXPECT_EQ(std::string::npos, log.find("QDVUSB.DLL opened")) << log;
}

TEST(UsbTransportCopies, ATransportLackingReaddataIsUnloaded) {
  if (RunningInACopy()) GTEST_SKIP() << "inside a copy";
  RunInCopy("lacking-readdata",
            {"libqdvplatform.so", "libqdvvkbd.so", "libqdvi32.so",
             "libqdvfunc.so"},
            {{QDV_LACKING_READDATA_LIBRARY, "libqdvusb.so"}},
            "UsbExportTest.CopyWithTransportLackingReaddata", 1);
}

}  // namespace
}  // namespace qdv_test
