#include "vkbd/peripherals.h"

#include "common/keyboard_commands.h"

namespace vkbd {
namespace {

enum class Action : uint8_t { kAutomaticOn, kAutomaticOff, kRead, kForget };

struct ReaderCommand {
  uint8_t command;
  uint8_t reader;  // index of Peripherals::Reader
  Action action;
};

// The reader commands after EF: auto input on, off, read data for the card
// reader, the function card reader, the key lock and the barcode input, then
// the card reader's delete data and cancel read.
namespace kb = qdv::keyboard;
constexpr ReaderCommand kReaderCommands[] = {
    {kb::kMsrAutoinputOn, 0, Action::kAutomaticOn},
    {kb::kMsrAutoinputOn + 1, 0, Action::kAutomaticOff},
    {kb::kMsrAutoinputOn + 2, 0, Action::kRead},
    {kb::kFunctionCardAutoinputOn, 1, Action::kAutomaticOn},
    {kb::kFunctionCardAutoinputOn + 1, 1, Action::kAutomaticOff},
    {kb::kFunctionCardAutoinputOn + 2, 1, Action::kRead},
    {kb::kKeyLockAutoinputOn, 2, Action::kAutomaticOn},
    {kb::kKeyLockAutoinputOn + 1, 2, Action::kAutomaticOff},
    {kb::kKeyLockAutoinputOn + 2, 2, Action::kRead},
    {kb::kBarcodeAutoinputOn, 3, Action::kAutomaticOn},
    {kb::kBarcodeAutoinputOn + 1, 3, Action::kAutomaticOff},
    {kb::kBarcodeAutoinputOn + 2, 3, Action::kRead},
    {kb::kMsrDeleteData, 0, Action::kForget},
    {kb::kMsrCancelRead, 0, Action::kForget},
};
static_assert(sizeof(kReaderCommands) / sizeof(kReaderCommands[0]) == 14);

size_t IndexOf(PeripheralData type) { return static_cast<size_t>(type) - 1; }

bool AppendFrameKeys(const FrameKeys& keys, uint8_t language,
                     ReplyBuffer* typed) {
  if (keys.kind == FrameKeys::Kind::kCharacters) {
    const std::span<const uint8_t> bytes = keys.Bytes();
    return AppendTypedText(
        std::string_view(reinterpret_cast<const char*>(bytes.data()),
                         bytes.size()),
        language, typed);
  }
  return typed->Append(keys.Bytes());
}

}  // namespace

bool AppendFrame(PeripheralData type, std::string_view data,
                 const ReaderSetup& setup, uint8_t language,
                 ReplyBuffer* typed) {
  size_t start = typed->size();
  if (AppendFrameKeys(setup.header(type), language, typed) &&
      AppendTypedText(data, language, typed) &&
      AppendFrameKeys(setup.trailer(type), language, typed))
    return true;
  typed->Truncate(start);
  return false;
}

Peripherals::Reader Peripherals::ReaderOf(PeripheralData type) {
  switch (type) {
    case PeripheralData::kTrack1:
    case PeripheralData::kTrack2:
    case PeripheralData::kTrack3:
      return Reader::kCard;
    case PeripheralData::kBarcode:
      return Reader::kBarcode;
    case PeripheralData::kKeyLock:
      return Reader::kKeyLock;
    case PeripheralData::kFunctionCard:
      break;
  }
  return Reader::kFunctionCard;
}

bool Peripherals::Command(uint8_t command, const ReaderSetup& setup,
                          uint8_t language, ReplyBuffer* typed) {
  for (const ReaderCommand& entry : kReaderCommands) {
    if (entry.command != command) continue;
    auto reader = static_cast<Reader>(entry.reader);
    switch (entry.action) {
      case Action::kAutomaticOn:
        automatic_[entry.reader] = true;
        break;
      case Action::kAutomaticOff:
        automatic_[entry.reader] = false;
        break;
      case Action::kRead:
        TypeHeld(reader, setup, language, typed);
        break;
      case Action::kForget:
        Forget(reader);
        break;
    }
    return true;
  }
  return false;
}

bool Peripherals::Reads(PeripheralData type, const ReaderSetup& setup) const {
  const size_t index = IndexOf(type);
  const bool selected =
      ReaderOf(type) != Reader::kCard || (selected_tracks_ >> index) & 1;
  return setup.TrackOn(type) && selected;
}

Presented Peripherals::Present(PeripheralData type, std::string_view data,
                               const ReaderSetup& setup, uint8_t language,
                               ReplyBuffer* typed) {
  size_t index = IndexOf(type);
  if (index >= kPeripheralDataTypes) return Presented::kReaderOff;
  if (!setup.ReaderOn(type)) return Presented::kReaderOff;
  if (!Reads(type, setup)) return Presented::kTrackOff;
  if (automatic_[static_cast<size_t>(ReaderOf(type))]) {
    return AppendFrame(type, data, setup, language, typed) ? Presented::kTyped
                                                           : Presented::kNoRoom;
  }
  Held& held = held_[index];
  held.present = true;
  held.length = static_cast<uint8_t>(
      data.size() < kMaxPeripheralData ? data.size() : kMaxPeripheralData);
  data.copy(held.data.data(), held.length);
  return Presented::kHeld;
}

void Peripherals::TypeHeld(Reader reader, const ReaderSetup& setup,
                           uint8_t language, ReplyBuffer* typed) {
  for (size_t i = 0; i < kPeripheralDataTypes; ++i) {
    auto type = static_cast<PeripheralData>(i + 1);
    Held& held = held_[i];
    if (ReaderOf(type) != reader || !held.present) continue;
    AppendFrame(type, std::string_view(held.data.data(), held.length), setup,
                language, typed);
    held = Held{};
  }
}

void Peripherals::Forget(Reader reader) {
  for (size_t i = 0; i < kPeripheralDataTypes; ++i)
    if (ReaderOf(static_cast<PeripheralData>(i + 1)) == reader) held_[i] = Held{};
}

bool Peripherals::automatic_input(PeripheralData type) const {
  return automatic_[static_cast<size_t>(ReaderOf(type))];
}

bool Peripherals::holds(PeripheralData type) const {
  size_t index = IndexOf(type);
  return index < kPeripheralDataTypes && held_[index].present;
}

}  // namespace vkbd
