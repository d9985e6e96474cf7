/*
 * Turns the text settings of one section into a typed VkbdConfig and lays that config over a
 * keyboard's kept state. Small parsers return an empty optional for text they cannot use.
 * ReadVkbdConfig takes each value through Reader, stores it when it parses and otherwise leaves
 * the field as it was and adds a warning, so a bad setting does not stop the load. The fault keys
 * go through a table of parse functions instead of code of their own. FirmwareFor and ApplyTo then
 * let a configured mode or firmware ID win over the state's.
 */
#include "vkbd/vkbd_config.h"

#include <stdio.h>
#include <stdlib.h>

#include <array>
#include <charconv>
#include <string_view>

#include "common/keyboard_language.h"
#include "platform/ascii.h"
#include "platform/virtual/keyboard_state_path.h"

namespace vkbd {
namespace {

constexpr std::string_view kSection = "vkbd";

using platform::ascii::EqualsIgnoringCase;
using platform::ascii::Trim;

// A whole decimal or 0x-hexadecimal number no larger than `max`.
std::optional<uint32_t> ParseNumber(std::string_view text, uint32_t max) {
  text = Trim(text);
  int base = 10;
  // The size test needs a digit after the prefix: a bare "0x" stays decimal, stops at the 'x' and
  // is refused below. "0x1F" loses its prefix, because from_chars does not accept one, and gives
  // 31.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  uint32_t value = 0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The end check refuses trailing text: "12ms" parses 12 but stops at the 'm'. A minus or plus
  // sign fails in from_chars, and a number beyond 32 bits comes back as an error in ec, not as a
  // wrapped value.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      value > max)
    return std::nullopt;
  return value;
}

// Accepts the listed words in any letter case and with blanks around them. Any other text, "2"
// included, gives nothing, so the caller can tell a bad value from false.
std::optional<bool> ParseBool(std::string_view text) {
  struct Word {
    const char* text;
    bool value;
  };
  static constexpr Word kWords[] = {
      {"0", false}, {"no", false}, {"false", false}, {"off", false},
      {"1", true},  {"yes", true}, {"true", true},   {"on", true},
  };
  for (const Word& w : kWords)
    if (EqualsIgnoringCase(Trim(text), w.text)) return w.value;
  return std::nullopt;
}

std::optional<platform::Parity> ParseParity(std::string_view text) {
  struct Letter {
    char letter;
    platform::Parity parity;
  };
  static constexpr Letter kLetters[] = {
      {'N', platform::Parity::kNone},  {'O', platform::Parity::kOdd},
      {'E', platform::Parity::kEven},  {'M', platform::Parity::kMark},
      {'S', platform::Parity::kSpace},
  };
  text = Trim(text);
  if (text.size() != 1) return std::nullopt;
  // The second comparison accepts lower case: 'e' (101) - 'a' (97) + 'A' (65) is 69, 'E'. A letter
  // already in upper case is shifted out of the letters by it and matches through the first
  // comparison alone.
  for (const Letter& l : kLetters)
    if (l.letter == text[0] || l.letter == text[0] - 'a' + 'A') return l.parity;
  return std::nullopt;
}

// Splits "4800,N,8" into rate, parity and data bits. Parts left off the end stay unset in the
// rule, which Hears takes as "any"; a part that is present but empty, as in "4800,", fails its
// parser and refuses the whole text.
std::optional<SerialLineRule> ParseLineRule(std::string_view text) {
  SerialLineRule rule;
  std::array<std::string_view, 3> parts;
  size_t count = 0;
  while (true) {
    size_t comma = text.find(',');
    // Checked before the store, so a fourth part, as in "4800,N,8,1", is refused instead of being
    // written past the array.
    if (count == parts.size()) return std::nullopt;
    parts[count++] = text.substr(0, comma);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  rule.baud_rate = ParseNumber(parts[0], 4000000);
  // ParseNumber checks only the upper limit, so the lower one is tested here; the accepted rates
  // are 50 to 4000000.
  if (!rule.baud_rate || *rule.baud_rate < 50) return std::nullopt;
  if (count > 1) {
    rule.parity = ParseParity(parts[1]);
    if (!rule.parity) return std::nullopt;
  }
  if (count > 2) {
    std::optional<uint32_t> bits = ParseNumber(parts[2], 8);
    if (!bits || *bits < 5) return std::nullopt;
    rule.data_bits = static_cast<uint8_t>(*bits);
  }
  return rule;
}

// The result is the index in kLanguageNames, whether given by name or as a number. Names are tried
// first, and the number's limit keeps it a valid index.
std::optional<uint8_t> ParseLanguage(std::string_view text) {
  text = Trim(text);
  for (size_t i = 0; i < qdv::kLanguageCount; ++i)
    if (EqualsIgnoringCase(text, qdv::kLanguageNames[i]))
      return static_cast<uint8_t>(i);
  if (std::optional<uint32_t> n = ParseNumber(text, qdv::kLanguageCount - 1))
    return static_cast<uint8_t>(*n);
  return std::nullopt;
}

// Reads the fault keys, one row per key.
struct FaultKey {
  const char* key;
  // What the warning says was expected; keep it in step with the range that apply accepts.
  const char* expected;
  // Stores the parsed `text` in `config`; false when it does not parse.
  bool (*apply)(std::string_view text, VkbdConfig* config);
};

// The member is a template argument, so each instantiation is a plain function whose pointer fits
// FaultKey::apply. On a parse failure the plan keeps its earlier value.
template <bool FaultPlan::*member>
bool ApplyBool(std::string_view text, VkbdConfig* config) {
  std::optional<bool> v = ParseBool(text);
  if (v) config->faults.*member = *v;
  return v.has_value();
}

template <uint32_t FaultPlan::*member>
bool ApplyCount(std::string_view text, VkbdConfig* config) {
  std::optional<uint32_t> v = ParseNumber(text, UINT32_MAX);
  if (v) config->faults.*member = *v;
  return v.has_value();
}

bool ApplyProbeAnswer(std::string_view text, VkbdConfig* config) {
  std::optional<uint32_t> v = ParseNumber(text, 0xFF);
  if (v) config->faults.probe_answer = static_cast<uint8_t>(*v);
  return v.has_value();
}

// "all" sets a flag of its own and leaves the count alone; a number sets the count and leaves the
// flag alone.
bool ApplyRejectBlocks(std::string_view text, VkbdConfig* config) {
  if (EqualsIgnoringCase(Trim(text), "all")) {
    config->faults.reject_all_new_blocks = true;
    return true;
  }
  return ApplyCount<&FaultPlan::reject_next_new_blocks>(text, config);
}

bool ApplyStrayKey(std::string_view text, VkbdConfig* config) {
  std::optional<uint32_t> v = ParseNumber(text, 0xFF);
  if (v) config->faults.stray_key_code = static_cast<uint8_t>(*v);
  return v.has_value();
}

// Unlike the other rows' functions, this one stores in the config itself and not in its fault
// plan.
bool ApplyTypingDelay(std::string_view text, VkbdConfig* config) {
  std::optional<uint32_t> v = ParseNumber(text, kMaxTypingDelayMs);
  if (v) config->typing_delay_ms = *v;
  return v.has_value();
}

constexpr const char* kBoolean = "0 or 1";
constexpr const char* kCount = "a count 0-4294967295";
constexpr const char* kByte = "a byte 0-0xFF";

constexpr FaultKey kFaultKeys[] = {
    {"fault_no_keyboard", kBoolean, ApplyBool<&FaultPlan::no_keyboard>},
    {"fault_resend_every", kCount,
     ApplyCount<&FaultPlan::resend_every_nth_byte>},
    {"fault_probe_answer", kByte, ApplyProbeAnswer},
    {"fault_probe_after_reset", kBoolean,
     ApplyBool<&FaultPlan::probe_only_after_reset>},
    {"fault_reject_new_blocks", "all or a count 0-4294967295",
     ApplyRejectBlocks},
    {"fault_wrong_checksum", kBoolean,
     ApplyBool<&FaultPlan::wrong_stored_checksum>},
    {"fault_no_checksum_done", kBoolean,
     ApplyBool<&FaultPlan::no_checksum_completion>},
    {"fault_stray_key_every", kCount,
     ApplyCount<&FaultPlan::stray_key_every_nth_block>},
    {"fault_stray_key", kByte, ApplyStrayKey},
    {"fault_disconnect_after", kCount,
     ApplyCount<&FaultPlan::disconnect_after_bytes>},
    {"fault_typing_delay_ms", "a number of milliseconds 0-10000",
     ApplyTypingDelay},
};
// A row added or removed must change this count too, or the build stops.
static_assert(std::size(kFaultKeys) == 11);

// Keeps a reference to the settings and the caller's pointer, so both must outlive the reader.
class Reader {
 public:
  Reader(const platform::Settings& settings, std::vector<std::string>* warnings)
      : settings_(settings), warnings_(warnings) {}

  // The value of `key`, or nothing when absent or empty.
  std::optional<std::string> Get(const char* key) const {
    std::string value = settings_.Value(kSection, key);
    // A blank value counts as absent and so causes no warning. The value is returned untrimmed,
    // which is why the parsers and word comparisons trim it themselves.
    if (Trim(value).empty()) return std::nullopt;
    return value;
  }

  void Warn(const char* key, const std::string& value,
            const char* expected) const {
    // A caller that passes no list gets the same config, without the messages.
    if (warnings_ == nullptr) return;
    warnings_->push_back(std::string("[vkbd] ") + key + "=" + value +
                         ": expected " + expected + "; using the default");
  }

 private:
  const platform::Settings& settings_;
  std::vector<std::string>* warnings_;
};


}  // namespace

// A field the rule leaves unset matches every line. With the rule "4800,N", a line at 4800 with no
// parity is heard at any data bits, while one at 9600 is not. With baud_only, parity and data bits
// are not compared.
bool SerialLineRule::Hears(const platform::LineSettings& line,
                           bool baud_only) const {
  if (baud_rate && *baud_rate != line.baud_rate) return false;
  if (baud_only) return true;
  if (parity && *parity != line.parity) return false;
  return !data_bits || *data_bits == line.data_bits;
}

// Mode and firmware ID fall back to the state when the settings do not give them; the other fields
// come from the settings alone, and the state is not changed.
FirmwareConfig VkbdConfig::FirmwareFor(Attachment attachment,
                                       const KeyboardState& state) const {
  FirmwareConfig firmware;
  firmware.attachment = attachment;
  firmware.mode = mode.value_or(state.mode);
  firmware.firmware_id = firmware_id.value_or(state.FirmwareId());
  firmware.usb_hid_download = usb_hid_download;
  firmware.version = version;
  firmware.language = language;
  firmware.faults = faults;
  return firmware;
}

// Writes just the values the settings fix; with neither set, the state stays as it was.
void VkbdConfig::ApplyTo(KeyboardState* state) const {
  if (mode) state->mode = *mode;
  if (firmware_id) state->SetFirmwareId(*firmware_id);
}

VkbdConfig ReadVkbdConfig(const platform::Settings& settings,
                          std::vector<std::string>* warnings) {
  VkbdConfig config;
  Reader reader(settings, warnings);

  config.state_path = platform::VirtualKeyboardStatePath(settings);

  if (std::optional<std::string> v = reader.Get("mode")) {
    if (EqualsIgnoringCase(Trim(*v), "new")) {
      config.mode = TransferMode::kNew;
    } else if (EqualsIgnoringCase(Trim(*v), "classic")) {
      config.mode = TransferMode::kClassic;
    } else {
      reader.Warn("mode", *v, "new or classic");
    }
  }
  if (std::optional<std::string> v = reader.Get("firmware_id")) {
    if (std::optional<uint32_t> id = ParseNumber(*v, 0xFFFF)) {
      config.firmware_id = static_cast<uint16_t>(*id);
    } else {
      reader.Warn("firmware_id", *v, "a number 0-0xFFFF");
    }
  }
  if (std::optional<std::string> v = reader.Get("language")) {
    // Assigned before the check, so an unknown language leaves the field empty, not at some
    // earlier value.
    config.language = ParseLanguage(*v);
    if (!config.language)
      reader.Warn("language", *v, "US, GR, FR, UK, SG, SF, IT, SP or 0-7");
  }
  if (std::optional<std::string> v = reader.Get("version")) {
    // The length is that of the untrimmed value, blanks at the ends included, and that same text
    // is stored. A longer one is refused whole, not cut.
    if (v->size() <= kMaxVersionLength) {
      config.version = *v;
    } else {
      reader.Warn("version", *v, "at most 64 characters");
    }
  }
  if (std::optional<std::string> v = reader.Get("usb_hid_download")) {
    if (std::optional<bool> hid = ParseBool(*v)) {
      config.usb_hid_download = *hid;
    } else {
      reader.Warn("usb_hid_download", *v, kBoolean);
    }
  }
  if (std::optional<std::string> v = reader.Get("control")) {
    if (std::optional<bool> control = ParseBool(*v)) {
      config.control = *control;
    } else {
      reader.Warn("control", *v, kBoolean);
    }
  }
  if (std::optional<std::string> v = reader.Get("serial_line")) {
    if (std::optional<SerialLineRule> rule = ParseLineRule(*v)) {
      config.serial_line = *rule;
    } else {
      reader.Warn("serial_line", *v, "BAUD[,PARITY[,DATA BITS]] like 4800,N,8");
    }
  }
  if (std::optional<std::string> v = reader.Get("wire")) {
    if (EqualsIgnoringCase(Trim(*v), "real")) {
      config.wire = WireTiming::kReal;
    } else if (!EqualsIgnoringCase(Trim(*v), "instant")) {
      reader.Warn("wire", *v, "instant or real");
    }
  }
  // The apply functions write to the config only after a successful parse, so a refused value
  // leaves the default in place, as the warning says.
  for (const FaultKey& fault : kFaultKeys) {
    std::optional<std::string> v = reader.Get(fault.key);
    if (v && !fault.apply(*v, &config))
      reader.Warn(fault.key, *v, fault.expected);
  }
  return config;
}

// Reads the process's settings and prints the collected warnings to stderr; the config is returned
// even when some values were refused.
VkbdConfig LoadVkbdConfig() {
  std::vector<std::string> warnings;
  VkbdConfig config = ReadVkbdConfig(platform::Settings::Get(), &warnings);
  for (const std::string& w : warnings)
    fprintf(stderr, "qdv-vkbd: warning: %s\n", w.c_str());
  return config;
}

}  // namespace vkbd
