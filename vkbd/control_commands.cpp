#include "vkbd/control_commands.h"

#include <stdio.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <optional>
#include <utility>

#include "common/keyboard_language.h"
#include "vkbd/device_command_names.h"
#include "vkbd/keyboard_text.h"

namespace vkbd {
namespace {

using control::Line;
using control::Reply;

constexpr size_t kTracks = 3;

// The reader of each data type: its name in messages and the keytable's
// MOD switch that turns it off.
struct ReaderWords {
  PeripheralData type;
  const char* data;    // what it reads
  const char* reader;  // the reader's name
  const char* switch_off;
};
constexpr ReaderWords kReaderWords[] = {
    {PeripheralData::kTrack1, "track 1", "card reader", "MOD -MSR"},
    {PeripheralData::kTrack2, "track 2", "card reader", "MOD -MSR"},
    {PeripheralData::kTrack3, "track 3", "card reader", "MOD -MSR"},
    {PeripheralData::kBarcode, "barcode", "barcode input", "MOD -BCR"},
    {PeripheralData::kKeyLock, "key lock position", "key lock", "MOD -KL"},
    {PeripheralData::kFunctionCard, "function card", "function card reader",
     "MOD -FCR"},
};
static_assert(std::size(kReaderWords) == kPeripheralDataTypes);

const ReaderWords& WordsOf(PeripheralData type) {
  return kReaderWords[static_cast<size_t>(type) - 1];
}

Line DataLine(std::string word, std::vector<std::string> fields) {
  return Line{std::move(word), std::move(fields)};
}

// Data a reader can deliver: short enough for the reader, every byte
// typeable. An error reply otherwise.
std::optional<Reply> RefusedData(PeripheralData type, std::string_view data) {
  std::string why;
  if (data.size() > kMaxPeripheralData) {
    return Reply::Error(std::string("the ") + WordsOf(type).data + " is " +
                        std::to_string(data.size()) +
                        " characters long; the reader holds at most " +
                        std::to_string(kMaxPeripheralData));
  }
  if (!TypeableText(data, &why))
    return Reply::Error(std::string(WordsOf(type).data) + ": " + why);
  return std::nullopt;
}

Reply Silent() {
  return Reply::Error(
      "the keyboard is silent (no keyboard on the line, or disconnected); "
      "nothing was typed");
}

Reply NotRead(PeripheralData type, Presented presented) {
  const ReaderWords& words = WordsOf(type);
  switch (presented) {
    case Presented::kSilent:
      return Silent();
    case Presented::kReaderOff:
      return Reply::Error(std::string("the keytable switches the ") +
                          words.reader + " off (" + words.switch_off +
                          "); nothing was read");
    case Presented::kNoRoom:
      return Reply::Error("the data does not fit the keyboard's buffer; "
                          "nothing was typed");
    default:
      return Reply::Error("nothing was read");
  }
}

const char* OutcomeWord(Presented presented) {
  switch (presented) {
    case Presented::kTyped:
      return "typed";
    case Presented::kHeld:
      return "held";
    case Presented::kTrackOff:
      return "off";
    default:
      return "lost";
  }
}

bool ReadByReader(Presented presented) {
  return presented == Presented::kTyped || presented == Presented::kHeld;
}

std::string_view TrimmedRow(std::string_view row) {
  while (!row.empty() && row.back() == ' ') row.remove_suffix(1);
  return row;
}

const char* OnOff(bool on) { return on ? "on" : "off"; }

}  // namespace

ControlCommands::ControlCommands(std::shared_ptr<FirmwareAccess> keyboard,
                                 ControlIdentity identity)
    : keyboard_(std::move(keyboard)), identity_(std::move(identity)) {}

Reply ControlCommands::Run(std::string_view text) {
  Line line;
  std::string why;
  if (!control::ParseLine(text, &line, &why)) return Reply::Error(why);
  const std::string& word = line.word;
  if (word == "info") return Info();
  if (word == "swipe") return Swipe(line);
  if (word == "scan") return Present(PeripheralData::kBarcode, line);
  if (word == "function-card") return Present(PeripheralData::kFunctionCard, line);
  if (word == "keylock") return KeyLock(line);
  if (word == "type") return TypeKeys(line);
  if (word == "display") return Display();
  if (word == "log") return Log(line);
  return Reply::Error("unknown command \"" + word +
                      "\" (known: info, swipe, scan, keylock, function-card, "
                      "type, display, log)");
}

Reply ControlCommands::Info() {
  uint8_t language = 0;
  keyboard_->WithFirmware(
      [&](Firmware& firmware) { language = firmware.TypingLanguage(); });
  Reply reply;
  reply.data = {
      DataLine("pid", {std::to_string(identity_.pid)}),
      DataLine("program", {identity_.program}),
      DataLine("language", {std::string(qdv::LanguageName(language))}),
      DataLine("state", {identity_.state_path}),
      DataLine("protocol", {std::to_string(control::kProtocolVersion)}),
  };
  return reply;
}

// A card goes through the reader once: the tracks it carries are read in
// their order, whatever order the request names them in.
Reply ControlCommands::Swipe(const Line& line) {
  std::array<std::optional<std::string>, kTracks> tracks;
  if (line.fields.empty())
    return Reply::Error("swipe takes one or more tracks: 1=TEXT 2=TEXT 3=TEXT");
  for (const std::string& field : line.fields) {
    const size_t equals = field.find('=');
    const std::string_view number = std::string_view(field).substr(0, equals);
    if (equals == std::string::npos || number.size() != 1 || number[0] < '1' ||
        number[0] > '3')
      return Reply::Error("a track is written N=TEXT with N 1, 2 or 3");
    const size_t index = static_cast<size_t>(number[0] - '1');
    if (tracks[index]) return Reply::Error("track " + std::string(number) +
                                           " is given twice");
    tracks[index] = field.substr(equals + 1);
    const auto type = static_cast<PeripheralData>(index + 1);
    if (std::optional<Reply> refused = RefusedData(type, *tracks[index]))
      return *refused;
  }

  std::array<std::optional<Presented>, kTracks> presented;
  keyboard_->WithFirmware([&](Firmware& firmware) {
    for (size_t i = 0; i < kTracks; ++i) {
      if (tracks[i])
        presented[i] = firmware.PresentPeripheralData(
            static_cast<PeripheralData>(i + 1), *tracks[i]);
    }
  });
  Reply reply;
  bool read = false;
  for (size_t i = 0; i < kTracks; ++i) {
    if (!presented[i]) continue;
    const auto type = static_cast<PeripheralData>(i + 1);
    if (*presented[i] == Presented::kSilent ||
        *presented[i] == Presented::kReaderOff)
      return NotRead(type, *presented[i]);
    read = read || ReadByReader(*presented[i]);
    reply.data.push_back(
        DataLine("track", {std::to_string(i + 1), OutcomeWord(*presented[i])}));
  }
  if (!read) {
    return Reply::Error(
        "the card reader reads none of the tracks given: they are switched "
        "off by the keytable (MOD, MSR) or by the program's track selection");
  }
  return reply;
}

Reply ControlCommands::Present(PeripheralData type, const Line& line) {
  if (line.fields.size() != 1)
    return Reply::Error(line.word + " takes one field: the " +
                        WordsOf(type).data + "'s text");
  const std::string& data = line.fields[0];
  if (std::optional<Reply> refused = RefusedData(type, data)) return *refused;
  Presented presented = Presented::kSilent;
  keyboard_->WithFirmware([&](Firmware& firmware) {
    presented = firmware.PresentPeripheralData(type, data);
  });
  if (!ReadByReader(presented)) return NotRead(type, presented);
  Reply reply;
  reply.status = OutcomeWord(presented);
  return reply;
}

// The key lock hands over its position as its number in digits.
Reply ControlCommands::KeyLock(const Line& line) {
  unsigned position = 0;
  const std::string text = line.fields.size() == 1 ? line.fields[0] : "";
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), position);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() ||
      position > 255)
    return Reply::Error("keylock takes one field: the position, 0-255");
  return Present(PeripheralData::kKeyLock,
                 Line{line.word, {std::to_string(position)}});
}

Reply ControlCommands::TypeKeys(const Line& line) {
  if (line.fields.size() != 1)
    return Reply::Error("type takes one field: the text");
  const std::string& text = line.fields[0];
  std::string why;
  if (text.size() > kMaxKeysText)
    return Reply::Error("the text is " + std::to_string(text.size()) +
                        " characters long; at most " +
                        std::to_string(kMaxKeysText) + " are typed at once");
  if (!TypeableText(text, &why)) return Reply::Error(why);
  bool typed = false;
  keyboard_->WithFirmware(
      [&](Firmware& firmware) { typed = firmware.TypeKeys(text); });
  if (!typed) return Silent();
  return Reply{};
}

Reply ControlCommands::Display() {
  Reply reply;
  keyboard_->WithFirmware([&](Firmware& firmware) {
    const DisplayModel& display = firmware.display();
    for (int row = 0; row < DisplayModel::kRows; ++row) {
      reply.data.push_back(DataLine(
          "row", {std::to_string(row + 1),
                  std::string(TrimmedRow(display.Row(row)))}));
    }
    reply.data.push_back(DataLine(
        "state", {OnOff(display.display_on()), OnOff(display.cursor_on()),
                  OnOff(display.blink_on())}));
    reply.data.push_back(
        DataLine("cursor", {std::to_string(display.cursor_row() + 1),
                            std::to_string(display.cursor_column() + 1)}));
  });
  return reply;
}

namespace {

// "entry HH NAME [ARGUMENT [cut]]" for one recorded command.
Line EntryLine(const DeviceCommand& command) {
  char hex[4];
  snprintf(hex, sizeof hex, "%02X", command.command);
  Line entry = DataLine("entry", {hex, std::string(DeviceCommandName(command.command))});
  const bool takes_argument = command.command == qdv::keyboard::kMsrSetTracks ||
                              command.command == qdv::keyboard::kBarcodeConfig ||
                              command.command == qdv::keyboard::kBarcodeData;
  if (takes_argument) {
    const std::span<const uint8_t> argument = command.Argument();
    entry.fields.emplace_back(argument.begin(), argument.end());
    if (command.argument_cut) entry.fields.emplace_back("cut");
  }
  return entry;
}

std::optional<uint64_t> NumberOf(const std::string& field) {
  uint64_t number = 0;
  const auto [end, ec] =
      std::from_chars(field.data(), field.data() + field.size(), number);
  if (ec != std::errc() || end != field.data() + field.size() || field.empty())
    return std::nullopt;
  return number;
}

}  // namespace

Reply ControlCommands::Log(const Line& line) {
  const bool clear = !line.fields.empty() && line.fields[0] == "clear";
  const size_t number_at = clear ? 1 : 0;
  std::optional<uint64_t> number;
  if (line.fields.size() == number_at + 1) number = NumberOf(line.fields[number_at]);
  if (line.fields.size() > number_at + 1 ||
      (line.fields.size() == number_at + 1 && !number) || (clear && !number))
    return Reply::Error(
        "log takes no field, a number N (the entries from N on), or \"clear\" "
        "and a number N (forgets the entries before N: the \"next\" of the "
        "last log reply)");
  if (clear) {
    keyboard_->WithFirmware(
        [&](Firmware& firmware) { firmware.ForgetDeviceCommandsBefore(*number); });
    return Reply{};
  }
  std::vector<DeviceCommand> commands;
  uint64_t first = 0;
  keyboard_->WithFirmware([&](Firmware& firmware) {
    commands = firmware.device_commands();
    first = firmware.first_device_command();
  });
  // From the one asked for, or from the oldest kept when it is gone.
  uint64_t next = std::max(number.value_or(0), first);
  const uint64_t end = first + commands.size();
  Reply reply;
  size_t bytes = 0;
  for (; next < end; ++next) {
    Line entry = EntryLine(commands[static_cast<size_t>(next - first)]);
    const size_t size = control::FormatLine(entry).size();
    if (!reply.data.empty() && bytes + size > kLogPageBytes) break;
    bytes += size;
    reply.data.push_back(std::move(entry));
  }
  reply.data.push_back(DataLine("next", {std::to_string(next)}));
  if (next < end) reply.status = "more";
  return reply;
}

}  // namespace vkbd
