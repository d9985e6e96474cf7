#include "vkbd/firmware.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

#include "vkbd/block_format.h"
#include "vkbd/indicator_tunnel.h"

namespace vkbd {
namespace {

using Bytes = std::vector<uint8_t>;

// Everything the keyboard hands to the host, in order.
class RecordingLink : public HostLink {
 public:
  enum class Kind { kAnswer, kType, kSerial, kUsb, kDisconnect };
  struct Event {
    Kind kind;
    Bytes bytes;
  };

  void Answer(uint8_t byte) override {
    ++answers;
    events.push_back({Kind::kAnswer, {byte}});
  }
  void Type(std::span<const uint8_t> codes) override {
    events.push_back({Kind::kType, Bytes(codes.begin(), codes.end())});
  }
  void SendSerial(std::span<const uint8_t> bytes) override {
    events.push_back({Kind::kSerial, Bytes(bytes.begin(), bytes.end())});
  }
  void SendUsb(std::span<const UsbKeyEvent> keys) override {
    Bytes queued;  // what the service's receive queue ends up holding
    for (UsbKeyEvent e : keys) queued.push_back(UsbQueuedByte(e));
    events.push_back({Kind::kUsb, queued});
  }
  void Disconnected() override { events.push_back({Kind::kDisconnect, {}}); }

  Bytes All(Kind kind) const {
    Bytes out;
    for (const Event& e : events)
      if (e.kind == kind) out.insert(out.end(), e.bytes.begin(), e.bytes.end());
    return out;
  }

  std::vector<Event> events;
  size_t answers = 0;  // over the link's whole life
};

// The key code to hex digit table of the host's upload reader.
int DigitOfKeyCode(uint8_t code) {
  const uint8_t kCodes[16] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                              0x09, 0x0A, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21};
  for (int v = 0; v < 16; ++v)
    if (kCodes[v] == code) return v;
  return -1;
}

Bytes NewBlock(uint16_t address, uint8_t counter, const uint8_t (&data)[8]) {
  Bytes out = {0xEF, 0x0F};
  for (uint8_t b : EncodeNewModeBlock(address, counter, data)) out.push_back(b);
  return out;
}

Bytes ClassicBlock(uint16_t address, std::span<const uint8_t> data) {
  Bytes out(2 + 8 + 2 * data.size() + 2);
  out.resize(EncodeClassicBlock(address, data, out));
  return out;
}

Bytes ReadRequest(uint16_t address, uint8_t length) {
  Bytes out = {0xEF, 0x0E};
  for (uint8_t ch : EncodeHexHeader(address, length)) out.push_back(ch);
  return out;
}

Bytes CorruptByte(Bytes bytes, size_t index, uint8_t flip = 0x01) {
  bytes.at(index) ^= flip;
  return bytes;
}

Bytes Ascii(const char* text) { return Bytes(text, text + strlen(text)); }

Bytes Keystrokes(const Bytes& make_codes) {
  Bytes out;
  for (uint8_t c : make_codes) {
    out.push_back(c);
    out.push_back(c | 0x80);
  }
  return out;
}

class FirmwareTest : public ::testing::Test {
 protected:
  FirmwareTest() { Boot(); }

  void Boot(FirmwareConfig config = {}) {
    link_.events.clear();
    firmware_ = std::make_unique<Firmware>(config, &link_);
  }
  void Send(const Bytes& bytes) { firmware_->Receive(bytes); }
  void SendTunnelled(const Bytes& bytes, TunnelStream stream) {
    for (uint8_t b : bytes) {
      auto four = EncodeTunnelled(b, stream);
      Send(Bytes(four.begin(), four.end()));
    }
  }
  // A command as the host sends it: raw, or on the port path through the
  // tunnel, where the prefix EF itself is not sent.
  void SendCommand(const Bytes& command) {
    if (!tunnelled_) {
      Send(command);
      return;
    }
    ASSERT_EQ(command.at(0), 0xEF);
    SendTunnelled(Bytes(command.begin() + 1, command.end()),
                  TunnelStream::kCommand);
  }
  void Forget() { link_.events.clear(); }

  Bytes Answers() const { return link_.All(RecordingLink::Kind::kAnswer); }
  Bytes Typed() const { return link_.All(RecordingLink::Kind::kType); }
  Bytes Serial() const { return link_.All(RecordingLink::Kind::kSerial); }
  Bytes Usb() const { return link_.All(RecordingLink::Kind::kUsb); }

  // The keyboard typed exactly these keys (make then break each) since the
  // last check, and answered every byte FA.
  void ExpectTyped(const Bytes& make_codes) {
    EXPECT_EQ(Typed(), Keystrokes(make_codes));
    ExpectAllAcknowledged();
    Forget();
  }
  void ExpectAllAcknowledged() {
    Bytes answers = Answers();
    EXPECT_TRUE(std::all_of(answers.begin(), answers.end(),
                            [](uint8_t a) { return a == kAnswerAck; }));
  }

  // Reads memory as the host's upload does and checks the reply's check.
  Bytes ReadBack(uint16_t address, uint8_t length) {
    Forget();
    SendCommand(ReadRequest(address, length));
    Bytes digits;
    if (firmware_->config().attachment == Attachment::kSerial) {
      for (uint8_t ch : Serial()) digits.push_back(static_cast<uint8_t>(HexDigitValue(ch)));
    } else {
      Bytes typed = Typed();
      for (size_t i = 0; i < typed.size(); i += 2)
        digits.push_back(static_cast<uint8_t>(DigitOfKeyCode(typed[i])));
    }
    Forget();
    EXPECT_EQ(digits.size(), 2u * length + 2);
    if (digits.size() != 2u * length + 2) return {};
    Bytes out;
    unsigned sum = 0;
    for (size_t i = 0; i < length; ++i) {
      EXPECT_LT(digits[2 * i], 16);
      EXPECT_LT(digits[2 * i + 1], 16);
      out.push_back(static_cast<uint8_t>(digits[2 * i] << 4 | digits[2 * i + 1]));
      sum += digits[2 * i] + digits[2 * i + 1];
    }
    EXPECT_EQ(digits[2 * length] << 4 | digits[2 * length + 1], sum & 0xFF);
    return out;
  }

  // Reads the memory back 16 bytes at a time and expects the keytable `file`
  // from address 4 on, with its checksum stored at addresses 2-3.
  void ExpectMemoryHolds(const Bytes& file) {
    Bytes image;
    for (size_t a = 0; a < file.size(); a += 16) {
      Bytes part = ReadBack(static_cast<uint16_t>(a), 16);
      image.insert(image.end(), part.begin(), part.end());
    }
    ASSERT_GE(image.size(), file.size());
    EXPECT_TRUE(std::equal(file.begin() + 4, file.end(), image.begin() + 4));
    const uint16_t sum = Sum16(std::span<const uint8_t>(file).subspan(4));
    EXPECT_EQ(image[2] << 8 | image[3], sum);
  }

  RecordingLink link_;
  std::unique_ptr<Firmware> firmware_;
  bool tunnelled_ = false;
};

FirmwareConfig Config(Attachment attachment, TransferMode mode = TransferMode::kNew,
                      bool usb_hid = false) {
  FirmwareConfig config;
  config.attachment = attachment;
  config.mode = mode;
  config.usb_hid_download = usb_hid;
  return config;
}

const uint8_t kData[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// ---------------------------------------------------------------- probe

struct ProbeCase {
  const char* name;
  FirmwareConfig config;
  uint8_t answer;
};

TEST_F(FirmwareTest, ModeProbeAnswersAsConfigured) {
  const ProbeCase cases[] = {
      {"ps2 new", Config(Attachment::kPs2), 0x31},
      {"ps2 classic", Config(Attachment::kPs2, TransferMode::kClassic), 0x30},
      {"usb new", Config(Attachment::kUsb), 0x31},
      {"usb classic", Config(Attachment::kUsb, TransferMode::kClassic), 0x30},
      {"usb download", Config(Attachment::kUsb, TransferMode::kNew, true), 0x2C},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Boot(c.config);
    Send({0xEF, 0x00});
    EXPECT_EQ(Answers(), (Bytes{0xFA, 0xFA}));
    ExpectTyped({c.answer});
  }
}

TEST_F(FirmwareTest, ProbeOnTheSerialLineIsAByteOnTheLine) {
  Boot(Config(Attachment::kSerial));
  Send({0xEF, 0x00});
  EXPECT_EQ(Serial(), (Bytes{0x30}));
  EXPECT_TRUE(Typed().empty());
}

TEST_F(FirmwareTest, TunnelledProbeIsAnswered) {
  Send({0xED, 0x10, 0xED, 0x20});  // 00 in the command stream: EF 00
  EXPECT_EQ(Answers(), (Bytes{0xFA, 0xFA, 0xFA, 0xFA}));
  ExpectTyped({0x31});
}

TEST_F(FirmwareTest, ProbeAnsweredOnlyAfterAReset) {
  FirmwareConfig config;
  config.faults.probe_only_after_reset = true;
  for (Bytes reset : {Bytes{0x88}, Bytes{0xEF, 0x88}}) {
    Boot(config);
    Send({0xEF, 0x00});
    ExpectTyped({});
    Send(reset);
    Send({0xEF, 0x00});
    ExpectTyped({0x31});
    EXPECT_EQ(firmware_->resets(), 1u);
  }
}

TEST_F(FirmwareTest, ProbeAnswerCanBeReplaced) {
  FirmwareConfig config;
  config.faults.probe_answer = 0x41;
  Boot(config);
  Send({0xEF, 0x00});
  ExpectTyped({0x41});
}

// ---------------------------------------------------------- new mode

TEST_F(FirmwareTest, NewModeBlockIsWrittenAndAcknowledgedWithTheCounter) {
  // Address 0x1234, counter 2, data 01..08, worked out by hand.
  Send({0xEF, 0x0F, 0x84, 0x63, 0x24, 0x80, 0x50, 0x08, 0x83, 0x41, 0x00,
        0x94, 0x46, 0x01, 0xB0, 0x60, 0x08, 0x12});
  ASSERT_EQ(link_.events.size(), 19u);
  // The answer to the last byte comes before the typed acknowledgement.
  EXPECT_EQ(link_.events[17].kind, RecordingLink::Kind::kAnswer);
  EXPECT_EQ(link_.events[18].kind, RecordingLink::Kind::kType);
  ExpectTyped({0x22});
  auto m = firmware_->memory().bytes();
  EXPECT_TRUE(std::equal(kData, kData + 8, m.begin() + 0x1234));
}

TEST_F(FirmwareTest, AcknowledgementFollowsTheCountersTwoBits) {
  for (uint8_t counter = 1; counter <= 5; ++counter) {
    Send(NewBlock(4, counter, kData));
    ExpectTyped({static_cast<uint8_t>(0x20 + (counter & 3))});
  }
}

TEST_F(FirmwareTest, NewModeBlockIsRefusedWith10) {
  const struct {
    const char* name;
    Bytes block;
  } cases[] = {
      {"corrupted data", CorruptByte(NewBlock(4, 1, kData), 2 + 5)},
      {"wrong tag", CorruptByte(NewBlock(4, 1, kData), 2 + 9, 0x80)},
      {"firmware ID and checksum", NewBlock(0, 1, kData)},
      {"outside memory", NewBlock(0x2000, 1, kData)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Boot();
    auto before = firmware_->memory().bytes();
    Bytes image(before.begin(), before.end());
    Send(c.block);
    ExpectTyped({0x10});
    auto after = firmware_->memory().bytes();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), after.begin()));
  }
}

TEST_F(FirmwareTest, NewModeBlockAtTheTopKeepsWhatFits) {
  Send(NewBlock(0x1FFC, 1, kData));
  ExpectTyped({0x21});
  auto m = firmware_->memory().bytes();
  EXPECT_TRUE(std::equal(kData, kData + 4, m.begin() + 0x1FFC));
}

TEST_F(FirmwareTest, TunnelledNewModeBlockIsWritten) {
  // The port path: EF is not sent, 0F and the block go through the tunnel.
  Bytes block = NewBlock(0x40, 3, kData);
  SendTunnelled(Bytes(block.begin() + 1, block.end()), TunnelStream::kCommand);
  ExpectTyped({0x23});
  auto m = firmware_->memory().bytes();
  EXPECT_TRUE(std::equal(kData, kData + 8, m.begin() + 0x40));
}

// ------------------------------------------------------ classic mode

TEST_F(FirmwareTest, ClassicBlockIsWrittenOnAClassicKeyboard) {
  Boot(Config(Attachment::kPs2, TransferMode::kClassic));
  // EF 0F, header 0100 02 check 03, data AB CD, check 2E.
  Bytes block = {0xEF, 0x0F};
  for (uint8_t ch : Ascii("01000203ABCD2E")) block.push_back(ch);
  Send(block);
  ExpectTyped({});  // per-byte answers only
  EXPECT_EQ(firmware_->memory().bytes()[0x100], 0xAB);
  EXPECT_EQ(firmware_->memory().bytes()[0x101], 0xCD);
}

TEST_F(FirmwareTest, FailingClassicBlockIsRefusedOnItsLastByte) {
  const uint8_t data[] = {0x11, 0x22, 0x33};
  Bytes good = ClassicBlock(0x200, data);
  const struct {
    const char* name;
    FirmwareConfig config;
    Bytes block;
    size_t refused_at;  // index of the byte answered FE
  } cases[] = {
      {"data check", Config(Attachment::kSerial),
       CorruptByte(good, good.size() - 1), good.size() - 1},
      {"data digit", Config(Attachment::kSerial),
       CorruptByte(good, 12, 0x40), good.size() - 1},
      {"header check", Config(Attachment::kSerial), CorruptByte(good, 9), 9},
      {"outside memory", Config(Attachment::kSerial),
       ClassicBlock(0x1FFE, data), good.size() - 1},
      {"firmware ID", Config(Attachment::kSerial), ClassicBlock(0, data),
       good.size() - 1},
      {"new mode keyboard", Config(Attachment::kPs2), good, good.size() - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Boot(c.config);
    Send(c.block);
    Bytes answers = Answers();
    ASSERT_GT(answers.size(), c.refused_at);
    for (size_t i = 0; i < c.refused_at; ++i) EXPECT_EQ(answers[i], 0xFA) << i;
    EXPECT_EQ(answers[c.refused_at], 0xFE);
    EXPECT_EQ(firmware_->memory().bytes()[0x200], 0xFF);
    EXPECT_EQ(firmware_->memory().FirmwareId(), kDefaultFirmwareId);
    EXPECT_EQ(firmware_->blocks_written(), 0u);
    // A refused block leaves the keyboard ready for the next command.
    Forget();
    Send(good);
    EXPECT_EQ(firmware_->blocks_written(),
              c.config.attachment == Attachment::kSerial ? 1u : 0u);
  }
}

TEST_F(FirmwareTest, NewModeBlockOnTheSerialLineIsRefused) {
  Boot(Config(Attachment::kSerial));
  Send(NewBlock(4, 1, kData));
  EXPECT_EQ(Serial(), (Bytes{0x10}));
  EXPECT_EQ(firmware_->blocks_written(), 0u);
}

// ------------------------------------------------------ memory read

TEST_F(FirmwareTest, SixteenByteReadIsTyped34KeyCodes) {
  const uint8_t bytes[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                             0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  ASSERT_TRUE(firmware_->memory().Write(0x10, bytes));
  Send({0xEF, 0x0E, '0', '0', '1', '0', '1', '0', '0', '2'});
  // Each nibble's digit key, then the nibble sum 240 = F0.
  ExpectTyped({0x0B, 0x0B, 0x02, 0x02, 0x03, 0x03, 0x04, 0x04, 0x05,
               0x05, 0x06, 0x06, 0x07, 0x07, 0x08, 0x08, 0x09, 0x09,
               0x0A, 0x0A, 0x1E, 0x1E, 0x30, 0x30, 0x2E, 0x2E, 0x20,
               0x20, 0x12, 0x12, 0x21, 0x21, 0x21, 0x0B});
}

TEST_F(FirmwareTest, ReadOnTheSerialLineSendsCharacters) {
  Boot(Config(Attachment::kSerial));
  const uint8_t bytes[2] = {0x3C, 0xA5};
  ASSERT_TRUE(firmware_->memory().Write(0x100, bytes));
  Send(ReadRequest(0x100, 2));
  EXPECT_EQ(Serial(), Ascii("3CA51E"));  // 3+C+A+5 = 30 = 0x1E
}

TEST_F(FirmwareTest, ReadOutsideMemoryOrWithBadHeaderIsRefused) {
  for (Bytes request : {ReadRequest(0x1FF8, 0x10), CorruptByte(ReadRequest(4, 16), 9)}) {
    Forget();
    Send(request);
    EXPECT_TRUE(Typed().empty());
    EXPECT_EQ(Answers().back(), 0xFE);
  }
  EXPECT_EQ(ReadBack(0x1FF0, 0x10).size(), 16u);  // up to the last byte
}

// ------------------------------------------------------ checksum update

TEST_F(FirmwareTest, ChecksumUpdateStoresTheSumUpToTheLength) {
  // A 302-byte keytable of 0xFF bytes but its length 01 2E.
  Bytes table(298, 0xFF);
  table[2] = 0x01;
  table[3] = 0x2E;
  ASSERT_TRUE(firmware_->memory().Write(4, table));
  Send({0xEF, 0x12});
  ExpectTyped({0x02});
  EXPECT_EQ(firmware_->memory().StoredChecksum(), (296 * 0xFF + 0x01 + 0x2E) & 0xFFFF);
  Bytes header = ReadBack(0, 8);
  EXPECT_EQ(header, (Bytes{0x03, 0x22, 0x27, 0x07, 0xFF, 0xFF, 0x01, 0x2E}));
}

TEST_F(FirmwareTest, ClassicChecksumUpdateTypesNothing) {
  Boot(Config(Attachment::kPs2, TransferMode::kClassic));
  Send({0xEF, 0x12});
  ExpectTyped({});
}

// ------------------------------------------------------ full downloads

Bytes ReadGolden(const char* name) {
  std::ifstream in(std::string(QDV_GOLDEN_DIR) + "/" + name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST_F(FirmwareTest, FullNewModeDownloadOfACompiledKeytable) {
  Bytes file = ReadGolden("pos_vb22.qdv");
  ASSERT_GE(file.size(), 302u);
  for (bool tunnelled : {false, true}) {
    SCOPED_TRACE(tunnelled ? "through the tunnel" : "raw");
    Boot();
    tunnelled_ = tunnelled;
    uint8_t block[8] = {};
    uint8_t counter = 0;
    for (size_t a = 4; a < file.size(); a += 8) {
      // Past the end the block keeps the previous block's bytes, as the
      // host's block buffer does.
      size_t n = std::min<size_t>(8, file.size() - a);
      std::copy_n(file.begin() + a, n, block);
      ++counter;
      SendCommand(NewBlock(static_cast<uint16_t>(a), counter, block));
      ExpectTyped({static_cast<uint8_t>(0x20 + (counter & 3))});
    }
    SendCommand({0xEF, 0x12});
    ExpectTyped({0x02});

    ExpectMemoryHolds(file);
  }
}

TEST_F(FirmwareTest, FullClassicDownloadOfACompiledKeytable) {
  Bytes file = ReadGolden("pos_vb22.qdv");
  ASSERT_GE(file.size(), 302u);
  for (FirmwareConfig config :
       {Config(Attachment::kSerial), Config(Attachment::kPs2, TransferMode::kClassic)}) {
    Boot(config);
    for (size_t a = 4; a < file.size(); a += 64) {
      size_t n = std::min<size_t>(64, file.size() - a);
      Send(ClassicBlock(static_cast<uint16_t>(a),
                        std::span<const uint8_t>(file).subspan(a, n)));
    }
    Send({0xEF, 0x12});
    ExpectTyped({});
    EXPECT_TRUE(Serial().empty());
    ExpectMemoryHolds(file);
  }
}

// ------------------------------------------------------ USB download mode

TEST_F(FirmwareTest, UsbDownloadModeRepliesThroughTheService) {
  Boot(Config(Attachment::kUsb, TransferMode::kNew, true));
  Send({0xEF, 0x00});
  ExpectTyped({0x2C});
  EXPECT_TRUE(firmware_->hid_download_mode());

  Send(NewBlock(0x10, 1, kData));
  EXPECT_EQ(Usb(), (Bytes{0x21}));
  Forget();
  const uint8_t raw[8] = {0x00, 0x80, 0xFC, 0xFD, 0x7F, 0x81, 0x12, 0xFF};
  ASSERT_TRUE(firmware_->memory().Write(0x10, raw));
  Send(ReadRequest(0x10, 8));
  EXPECT_EQ(Usb(), Bytes(raw, raw + 8));  // the bytes themselves, no check
  EXPECT_TRUE(Typed().empty());
  Forget();
  Send({0xEF, 0x12});
  EXPECT_EQ(Usb(), (Bytes{0x02}));

  Send({0xEF, 0x88});
  EXPECT_FALSE(firmware_->hid_download_mode());
}

// ------------------------------------------------------ other commands

TEST_F(FirmwareTest, VersionStringIsTypedOrSentOnTheLine) {
  FirmwareConfig config;
  config.version = "V1.2a";
  Boot(config);
  Send({0xEF, 0x10});
  EXPECT_EQ(Typed(), (Bytes{0x2A, 0x2F, 0xAF, 0xAA, 0x02, 0x82, 0x34, 0xB4,
                            0x03, 0x83, 0x1E, 0x9E}));
  config.attachment = Attachment::kSerial;
  Boot(config);
  Send({0xEF, 0x10});
  EXPECT_EQ(Answers(), (Bytes{0xFA, 0xFA}));
  EXPECT_EQ(Serial(), Ascii("V1.2a"));
}

TEST_F(FirmwareTest, EchoEnableAndIndicators) {
  for (Attachment attachment : {Attachment::kSerial, Attachment::kPs2}) {
    Boot(Config(attachment));
    Send({0xEE});
    EXPECT_EQ(Answers(), (Bytes{0xEE}));
    Forget();
    Send({0xF4, 0xED, 0x02});
    EXPECT_EQ(Answers(), (Bytes{0xFA, 0xFA, 0xFA}));
    EXPECT_EQ(firmware_->enables(), 1u);
    EXPECT_EQ(firmware_->indicators(), 0x02);
  }
}

TEST_F(FirmwareTest, TunnelledDisplaySequenceReachesTheDisplay) {
  // EC 41 00 on the port path.
  Send({0xED, 0x11, 0xED, 0x34, 0xED, 0x10, 0xED, 0x30});
  ExpectTyped({});
  EXPECT_EQ(firmware_->display().Row(0).substr(0, 2), "A ");
  EXPECT_EQ(firmware_->display().cursor_column(), 1);
  // The sequence has ended: the next command-stream byte is a command.
  Send({0xED, 0x10, 0xED, 0x20});
  ExpectTyped({0x31});
}

TEST_F(FirmwareTest, DisplaySequencesOnAPlainPath) {
  Send({0xEC, 0x01, 0x00, 0xEC, 0xC9, 0x82, 'A', 'B', 0x00,
        0xEC, 0xC8, 0x08, 0x00});
  EXPECT_EQ(firmware_->display().Row(0).substr(0, 4), "  AB");
  EXPECT_EQ(firmware_->display().control(), 0x08);
  // Inside display text EE, F4 and 88 are characters.
  Send({0xEC, 0xC0, 0xEE, 0xF4, 0x88, 0x00});
  EXPECT_EQ(firmware_->display().Row(0).substr(0, 3), "\xEE\xF4\x88");
  ExpectAllAcknowledged();
}

TEST_F(FirmwareTest, DeviceCommandsAreRecorded) {
  const struct {
    Bytes sent;
    uint8_t command;
    Bytes argument;
  } cases[] = {
      {{0xEF, 0x18}, 0x18, {}},           // card reader auto input on
      {{0xEF, 0x25}, 0x25, {}},           // KVK mode 1
      {{0xEF, 0x2B}, 0x2B, {}},           // beep
      {{0xEF, 0x36, 0x05}, 0x36, {0x05}}, // tracks
      {{0xEF, 0x44}, 0x44, {}},           // LEDs state 2
      {{0xEF, 0x28, 'A', '1', 0x00}, 0x28, Ascii("A1")},
      {{0xEF, 0x27, 0x00}, 0x27, {}},
  };
  for (const auto& c : cases) {
    firmware_->ClearDeviceCommands();
    Send(c.sent);
    ASSERT_EQ(firmware_->device_commands().size(), 1u) << int{c.command};
    const DeviceCommand& got = firmware_->device_commands()[0];
    EXPECT_EQ(got.command, c.command);
    EXPECT_EQ(Bytes(got.Argument().begin(), got.Argument().end()), c.argument);
  }
  ExpectTyped({});
}

TEST_F(FirmwareTest, LongDeviceStringIsCutButFullyConsumed) {
  Bytes sent = {0xEF, 0x28};
  sent.insert(sent.end(), 300, 'x');
  sent.push_back(0x00);
  Send(sent);
  Send({0xEF, 0x00});
  ASSERT_EQ(firmware_->device_commands().size(), 1u);
  EXPECT_EQ(firmware_->device_commands()[0].argument_length, 255);
  EXPECT_TRUE(firmware_->device_commands()[0].argument_cut);
  ExpectTyped({0x31});
}

TEST_F(FirmwareTest, BarcodeHeldUntilTheHostAsks) {
  Send({0xEF, 0x22});  // barcode: auto input off
  firmware_->PresentPeripheralData(PeripheralData::kBarcode, "7");
  EXPECT_TRUE(Typed().empty());
  Send({0xEF, 0x23});  // barcode: read data
  EXPECT_EQ(Answers(), (Bytes{0xFA, 0xFA, 0xFA, 0xFA}));
  ExpectTyped({0x65, 0x08, 0x65});
  ASSERT_EQ(firmware_->device_commands().size(), 2u);
}

// The readers follow the keytable in memory at the moment data arrives (a
// module flag cleared switches the barcode input off) and the host's track
// selection (EF 36 05: tracks 1 and 3).
TEST_F(FirmwareTest, ReaderDataFollowsTheKeytableAndTheTrackSelection) {
  constexpr uint32_t kModuleFlagsAddress = 309;  // factory block type 1, byte 1
  const uint8_t no_barcode[] = {kFactoryModules & ~kModuleBarcode};
  ASSERT_TRUE(firmware_->memory().Write(kModuleFlagsAddress, no_barcode));
  EXPECT_EQ(firmware_->PresentPeripheralData(PeripheralData::kBarcode, "7"),
            Presented::kReaderOff);
  Send({0xEF, 0x36, 0x05});
  EXPECT_EQ(firmware_->PresentPeripheralData(PeripheralData::kTrack2, "7"),
            Presented::kTrackOff);
  EXPECT_EQ(firmware_->PresentPeripheralData(PeripheralData::kTrack3, "7"),
            Presented::kTyped);
  ExpectTyped({0x64, 0x08, 0x64});
}

TEST_F(FirmwareTest, KeysPressedOnTheKeyboardAreTypedPlain) {
  EXPECT_TRUE(firmware_->TypeKeys("a1"));
  ExpectTyped({0x1E, 0x02});
  EXPECT_FALSE(firmware_->TypeKeys(std::string(kMaxKeysText + 1, 'a')));
  EXPECT_TRUE(Typed().empty());
}

// ------------------------------------------------------ faults

TEST_F(FirmwareTest, NoKeyboardIsSilent) {
  FirmwareConfig config;
  config.faults.no_keyboard = true;
  Boot(config);
  Send({0xEF, 0x00, 0xEE, 0xEF, 0x10});
  EXPECT_TRUE(link_.events.empty());
}

TEST_F(FirmwareTest, ResendEveryNthByteIsNotTaken) {
  FirmwareConfig config;
  config.faults.resend_every_nth_byte = 2;
  Boot(config);
  // The host sends each refused byte again.
  Send({0xEF, 0x00});
  EXPECT_EQ(Answers(), (Bytes{0xFA, 0xFE}));
  EXPECT_TRUE(Typed().empty());
  Send({0x00});
  EXPECT_EQ(Answers().back(), 0xFA);
  EXPECT_EQ(Typed(), Keystrokes({0x31}));
}

TEST_F(FirmwareTest, RejectedNewModeBlocks) {
  FirmwareConfig config;
  config.faults.reject_next_new_blocks = 2;
  Boot(config);
  for (uint8_t expected : {0x10, 0x10, 0x21}) {
    Send(NewBlock(4, 1, kData));
    ExpectTyped({expected});
  }
  firmware_->faults().reject_all_new_blocks = true;
  for (int i = 0; i < 3; ++i) {
    Send(NewBlock(4, 1, kData));
    ExpectTyped({0x10});
  }
}

TEST_F(FirmwareTest, ChecksumFaults) {
  FirmwareConfig config;
  config.faults.wrong_stored_checksum = true;
  config.faults.no_checksum_completion = true;
  Boot(config);
  uint16_t sum = firmware_->memory().ComputeChecksum();
  Send({0xEF, 0x12});
  ExpectTyped({});
  EXPECT_EQ(firmware_->memory().StoredChecksum(), static_cast<uint16_t>(sum + 1));
}

TEST_F(FirmwareTest, StrayKeystrokeBeforeTheAcknowledgement) {
  FirmwareConfig config;
  config.faults.stray_key_every_nth_block = 2;
  Boot(config);
  Send(NewBlock(4, 1, kData));
  ExpectTyped({0x21});
  Send(NewBlock(12, 2, kData));
  ExpectTyped({0x1E, 0x22});
}

TEST_F(FirmwareTest, DisconnectAfterNBytes) {
  FirmwareConfig config;
  config.faults.disconnect_after_bytes = 3;
  Boot(config);
  Send({0xEF, 0x00, 0xEF, 0x00});
  EXPECT_EQ(Answers(), (Bytes{0xFA, 0xFA, 0xFA}));
  EXPECT_EQ(link_.events.back().kind, RecordingLink::Kind::kDisconnect);
  EXPECT_FALSE(firmware_->connected());
  Forget();
  Send({0xEF, 0x00});
  EXPECT_TRUE(link_.events.empty());
  firmware_->PowerOn();
  firmware_->faults().disconnect_after_bytes = 0;
  Send({0xEF, 0x00});
  ExpectTyped({0x31});
}

// ------------------------------------------------------ bad input

TEST_F(FirmwareTest, ResynchronisesOnTheNextCommandPrefix) {
  const Bytes garbage[] = {
      {0x00, 0x41, 0xFF, 0x12},                   // bytes with no meaning
      {0xEF, 0x0F, 0x84, 0x63},                   // a block cut short
      {0xEF, 0x0F, 0x30, 0x31},                   // a classic header cut short
      {0xEF, 0x0F, 0x05},                         // neither format
      {0xEF, 0x0E, 'Z', 'Z'},                     // a read header cut short
      {0xEF, 0x77},                               // unknown command
      {0xED, 0x25},                               // high nibble alone
      {0xEC, 0xC9},                               // display argument missing
      {0xEF, 0x28, 'a', 'b'},                     // unterminated string
  };
  for (const Bytes& g : garbage) {
    Boot();
    Send(g);
    Forget();
    Send({0xEF, 0x00});
    ExpectTyped({0x31});
  }
}

TEST_F(FirmwareTest, RandomBytesNeverBreakTheKeyboard) {
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> byte(0, 255);
  for (Attachment attachment :
       {Attachment::kPs2, Attachment::kSerial, Attachment::kUsb}) {
    Boot(Config(attachment, TransferMode::kNew, attachment == Attachment::kUsb));
    size_t answers_before = link_.answers;
    for (int i = 0; i < 200000; ++i) {
      firmware_->Receive(static_cast<uint8_t>(byte(random)));
      link_.events.clear();
    }
    EXPECT_EQ(link_.answers - answers_before, 200000u);  // one per byte
    // F4 ends a pending indicator value; EF then starts afresh anywhere.
    Send({0xF4, 0xEF, 0x00});
    if (attachment == Attachment::kSerial) {
      EXPECT_EQ(Serial(), (Bytes{0x30}));
    } else {
      EXPECT_EQ(Typed(), Keystrokes({attachment == Attachment::kUsb ? uint8_t{0x2C}
                                                                    : uint8_t{0x31}}));
    }
    EXPECT_EQ(firmware_->memory().FirmwareId(), kDefaultFirmwareId);
  }
}

}  // namespace
}  // namespace vkbd
