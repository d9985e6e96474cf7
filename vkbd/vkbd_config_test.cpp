/*
 * Feeds short [vkbd] sections through the settings reader and checks both the struct that comes
 * out and the warnings gathered on the way. Two tables pair one ini line with a predicate on the
 * resulting config: accepted lines must give no warning, refused lines exactly one and the default
 * value. A further test follows a config into its two users, ApplyTo and FirmwareFor, to show
 * which side wins when the keyboard's state holds a mode and an ID too. The serial line rule is
 * checked last, on hand-built values with no ini involved.
 */
#include "vkbd/vkbd_config.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/scoped_test_config.h"

namespace vkbd {
namespace {

// Reads [vkbd] from a qdv.ini holding `lines`, as the program does.
VkbdConfig ReadSection(const std::string& lines,
                       std::vector<std::string>* warnings) {
  // A named local, so it lasts until ReadVkbdConfig has returned; an unnamed temporary would be
  // gone before the next statement asks for the settings. The config is returned by value and can
  // be used after the ini has gone.
  platform::ScopedTestConfig ini("[vkbd]\n" + lines + "\n");
  return ReadVkbdConfig(platform::Settings::Get(), warnings);
}

// Mode, firmware ID, language and the probe answer must come out as empty optionals, not as some
// default number: that is how later code tells "not configured" from a configured value.
TEST(VkbdConfigTest, EmptySectionGivesTheDefaults) {
  std::vector<std::string> warnings;
  VkbdConfig config = ReadSection("", &warnings);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(config.state_path, DefaultStatePath());
  EXPECT_FALSE(config.mode);
  EXPECT_FALSE(config.firmware_id);
  EXPECT_FALSE(config.language);
  EXPECT_EQ(config.version, "QDV VKBD V1.00");
  EXPECT_EQ(config.serial_line, SerialLineRule{});
  EXPECT_FALSE(config.faults.no_keyboard);
  EXPECT_EQ(config.faults.resend_every_nth_byte, 0u);
  EXPECT_FALSE(config.faults.probe_answer);
  EXPECT_EQ(config.faults.stray_key_code, 0x1E);
  EXPECT_EQ(config.typing_delay_ms, 0u);
  EXPECT_TRUE(config.usb_hid_download);
  EXPECT_TRUE(config.control);
  EXPECT_EQ(config.wire, WireTiming::kInstant);
}

// Each row is read as a section of its own, so no key can lean on another. Rows such as Classic,
// sf, e and ALL show that values ignore case, and 65535, 7, 10000 and 4294967295 are the largest
// their keys accept.
TEST(VkbdConfigTest, GoodValuesAreTaken) {
  struct Case {
    const char* line;
    std::function<bool(const VkbdConfig&)> holds;
  };
  const Case cases[] = {
      {"state=/tmp/x/vkbd.state",
       [](const VkbdConfig& c) { return c.state_path == "/tmp/x/vkbd.state"; }},
      {"state=~/kb.state",
       [](const VkbdConfig& c) {
         // The expected path is built from HOME at run time, as the home folder differs from one
         // machine to the next.
         return c.state_path == std::string(getenv("HOME")) + "/kb.state";
       }},
      {"mode=Classic",
       [](const VkbdConfig& c) { return c.mode == TransferMode::kClassic; }},
      {"mode=new",
       [](const VkbdConfig& c) { return c.mode == TransferMode::kNew; }},
      {"firmware_id=0x0401",
       [](const VkbdConfig& c) { return c.firmware_id == 0x0401; }},
      {"firmware_id=65535",
       [](const VkbdConfig& c) { return c.firmware_id == 0xFFFF; }},
      {"language=sf", [](const VkbdConfig& c) { return c.language == 5; }},
      {"language=7", [](const VkbdConfig& c) { return c.language == 7; }},
      {"usb_hid_download=no",
       [](const VkbdConfig& c) { return !c.usb_hid_download; }},
      {"control=off", [](const VkbdConfig& c) { return !c.control; }},
      {"wire=real", [](const VkbdConfig& c) { return c.wire == WireTiming::kReal; }},
      {"wire=Instant", [](const VkbdConfig& c) { return c.wire == WireTiming::kInstant; }},
      {"version=POS 2.1",
       [](const VkbdConfig& c) { return c.version == "POS 2.1"; }},
      {"serial_line=4800",
       [](const VkbdConfig& c) {
         // The omitted parts must stay empty rather than become N and 8, because an empty part
         // matches any setting. Comparing an empty optional with 4800 gives false, so the first
         // check also proves the rate was set.
         return c.serial_line.baud_rate == 4800u && !c.serial_line.parity &&
                !c.serial_line.data_bits;
       }},
      {"serial_line=19200,e,7",
       [](const VkbdConfig& c) {
         return c.serial_line.baud_rate == 19200u &&
                c.serial_line.parity == platform::Parity::kEven &&
                c.serial_line.data_bits == 7;
       }},
      {"fault_no_keyboard=yes",
       [](const VkbdConfig& c) { return c.faults.no_keyboard; }},
      {"fault_resend_every=5",
       [](const VkbdConfig& c) { return c.faults.resend_every_nth_byte == 5; }},
      {"fault_probe_answer=0x31",
       [](const VkbdConfig& c) { return c.faults.probe_answer == 0x31; }},
      {"fault_probe_after_reset=1",
       [](const VkbdConfig& c) { return c.faults.probe_only_after_reset; }},
      {"fault_reject_new_blocks=ALL",
       [](const VkbdConfig& c) { return c.faults.reject_all_new_blocks; }},
      {"fault_reject_new_blocks=3",
       [](const VkbdConfig& c) {
         // A count and "all" end up in different fields, so a number must leave the refuse-all
         // flag clear.
         return c.faults.reject_next_new_blocks == 3 &&
                !c.faults.reject_all_new_blocks;
       }},
      {"fault_wrong_checksum=on",
       [](const VkbdConfig& c) { return c.faults.wrong_stored_checksum; }},
      {"fault_no_checksum_done=true",
       [](const VkbdConfig& c) { return c.faults.no_checksum_completion; }},
      {"fault_stray_key_every=2",
       [](const VkbdConfig& c) {
         return c.faults.stray_key_every_nth_block == 2;
       }},
      {"fault_stray_key=0x30",
       [](const VkbdConfig& c) { return c.faults.stray_key_code == 0x30; }},
      {"fault_disconnect_after=4294967295",
       [](const VkbdConfig& c) {
         // The largest 32-bit count; one more, 4294967296, is among the refused values of the next
         // test.
         return c.faults.disconnect_after_bytes == 4294967295u;
       }},
      {"fault_typing_delay_ms=10000",
       [](const VkbdConfig& c) { return c.typing_delay_ms == 10000u; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> warnings;
    VkbdConfig config = ReadSection(c.line, &warnings);
    // The streamed message is evaluated only when the check fails, so front() is never called on
    // an empty list.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_TRUE(c.holds(config));
  }
}

// A refused value must leave its field just as an absent key would, and must be reported once.
TEST(VkbdConfigTest, BadValuesWarnAndKeepTheDefault) {
  struct Case {
    // A std::string, since the version row is put together at run time and a plain pointer into
    // that temporary would dangle.
    std::string line;
    std::function<bool(const VkbdConfig&)> is_default;
  };
  // Many rows sit one step past a limit: 0x10000, language 8, 65 characters, 0x100, 10001. A
  // serial line is taken whole or not at all: in "4800,X" the good baud rate is dropped along with
  // the bad parity.
  const Case cases[] = {
      {"mode=fast", [](const VkbdConfig& c) { return !c.mode; }},
      {"control=maybe", [](const VkbdConfig& c) { return c.control; }},
      {"wire=fast", [](const VkbdConfig& c) { return c.wire == WireTiming::kInstant; }},
      {"firmware_id=0x10000",
       [](const VkbdConfig& c) { return !c.firmware_id; }},
      {"firmware_id=12ab", [](const VkbdConfig& c) { return !c.firmware_id; }},
      {"language=XX", [](const VkbdConfig& c) { return !c.language; }},
      {"language=8", [](const VkbdConfig& c) { return !c.language; }},
      {"version=" + std::string(65, 'v'),
       [](const VkbdConfig& c) { return c.version == "QDV VKBD V1.00"; }},
      {"serial_line=4800,X",
       [](const VkbdConfig& c) { return c.serial_line == SerialLineRule{}; }},
      {"serial_line=9600,N,9",
       [](const VkbdConfig& c) { return c.serial_line == SerialLineRule{}; }},
      {"serial_line=9600,N,8,1,extra",
       [](const VkbdConfig& c) { return c.serial_line == SerialLineRule{}; }},
      {"serial_line=10",
       [](const VkbdConfig& c) { return c.serial_line == SerialLineRule{}; }},
      {"fault_no_keyboard=maybe",
       [](const VkbdConfig& c) { return !c.faults.no_keyboard; }},
      {"fault_resend_every=-1",
       [](const VkbdConfig& c) { return c.faults.resend_every_nth_byte == 0; }},
      {"fault_resend_every=4294967296",
       [](const VkbdConfig& c) { return c.faults.resend_every_nth_byte == 0; }},
      {"fault_probe_answer=0x100",
       [](const VkbdConfig& c) { return !c.faults.probe_answer; }},
      {"fault_reject_new_blocks=some",
       [](const VkbdConfig& c) {
         return !c.faults.reject_all_new_blocks &&
                c.faults.reject_next_new_blocks == 0;
       }},
      {"fault_stray_key=A",
       [](const VkbdConfig& c) { return c.faults.stray_key_code == 0x1E; }},
      {"fault_typing_delay_ms=10001",
       [](const VkbdConfig& c) { return c.typing_delay_ms == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<std::string> warnings;
    VkbdConfig config = ReadSection(c.line, &warnings);
    // ASSERT, not EXPECT: the lines below index warnings[0], which must exist.
    ASSERT_EQ(warnings.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a "begins with"
    // test: for mode=fast the warning must open with "[vkbd] mode=fast: expected ".
    EXPECT_EQ(warnings[0].rfind("[vkbd] " + c.line + ": expected ", 0), 0u)
        << warnings[0];
    EXPECT_NE(warnings[0].find("; using the default"), std::string::npos);
    EXPECT_TRUE(c.is_default(config));
  }
}

TEST(VkbdConfigTest, ConfigurationOverridesTheStoredModeAndId) {
  std::vector<std::string> warnings;
  VkbdConfig config =
      ReadSection("mode=classic\nfirmware_id=0x0500", &warnings);
  KeyboardState state = KeyboardState::Factory();
  config.ApplyTo(&state);
  EXPECT_EQ(state.mode, TransferMode::kClassic);
  EXPECT_EQ(state.FirmwareId(), 0x0500);

  // Unset keys leave the stored values.
  VkbdConfig plain = ReadSection("", &warnings);
  // The mode and ID are set here by hand, and ApplyTo is not called, so finding both in the result
  // shows that FirmwareFor itself falls back to the state.
  KeyboardState stored = KeyboardState::Factory(0x0777);
  stored.mode = TransferMode::kClassic;
  FirmwareConfig firmware = plain.FirmwareFor(Attachment::kPs2, stored);
  EXPECT_EQ(firmware.mode, TransferMode::kClassic);
  EXPECT_EQ(firmware.firmware_id, 0x0777);
}

TEST(SerialLineRuleTest, HearsOnlyTheConfiguredSettings) {
  struct Case {
    SerialLineRule rule;
    uint32_t baud;
    platform::Parity parity;
    uint8_t bits;
    bool baud_only;
    bool heard;
  };
  using platform::Parity;
  const SerialLineRule any;
  const SerialLineRule at4800n8{4800, Parity::kNone, 8};
  // Starting from 4800,N,8, the refused rows change one setting at a time, so each part is shown
  // to be enough to lose the byte.
  const Case cases[] = {
      {any, 300, Parity::kMark, 5, false, true},
      {at4800n8, 4800, Parity::kNone, 8, false, true},
      {at4800n8, 9600, Parity::kNone, 8, false, false},
      {at4800n8, 4800, Parity::kEven, 8, false, false},
      {at4800n8, 4800, Parity::kNone, 7, false, false},
      // A pseudo-terminal: only the baud rate counts.
      {at4800n8, 4800, Parity::kEven, 7, true, true},
      {at4800n8, 9600, Parity::kNone, 8, true, false},
  };
  for (const Case& c : cases) {
    platform::LineSettings line;
    line.baud_rate = c.baud;
    line.parity = c.parity;
    line.data_bits = c.bits;
    // Without the conversion to int, the data bits would print as a character.
    EXPECT_EQ(c.rule.Hears(line, c.baud_only), c.heard)
        << c.baud << " " << static_cast<int>(c.parity) << " " << int{c.bits}
        << " baud_only=" << c.baud_only;
  }
}

}  // namespace
}  // namespace vkbd
