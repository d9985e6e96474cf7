#include "cli/keyboard_io_commands.h"

#include <algorithm>
#include <array>
#include <string>

#include "cli/exit_status.h"
#include "cli/interface_library.h"
#include "cli/keyboard_header.h"
#include "cli/library_result.h"
#include "cli/typed_text.h"
#include "cli/usb_setup.h"
#include "common/interface_text.h"
#include "common/keyboard_commands.h"
#include "platform/msgloop.h"
#include "platform/string_format.h"

namespace qdv {

using platform::Appendf;
namespace {

using CommandBuffer = std::array<uint8_t, QDVI32_COMMAND_BUFFER_SIZE>;

constexpr uint8_t kVersionCommand[] = {keyboard::kCommandPrefix,
                                       keyboard::kVersionString};
constexpr uint8_t kEnableKeyboard = keyboard::kEnable;

// The paths by interface number (qdv_get_interface).
constexpr const char* kInterfaceNames[] = {
    "no interface chosen",
    "interface 1, the keyboard controller ports (Windows 95/98)",
    "interface 2, the keyboard device \\\\.\\KEYBOARD (NT 4.0)",
    "interface 3, the filter driver \\\\.\\ZarnQdvDrv (Windows 2000/XP)",
    "interface 4, USB",
};
static_assert(std::size(kInterfaceNames) == 5, "interface numbers 0 to 4");
constexpr uint8_t kFilterDriverInterface = 3;
constexpr uint8_t kUsbInterface = 4;

const char* InterfaceName(uint8_t number) {
  return number < std::size(kInterfaceNames) ? kInterfaceNames[number] : "an unknown interface";
}

// Bytes the keyboard answered on a serial port, readable on one line.
std::string Printable(const uint8_t* bytes, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] >= 0x20 && bytes[i] < 0x7F && bytes[i] != '\\') {
      text.push_back(static_cast<char>(bytes[i]));
    } else {
      Appendf(&text, "\\x%02X", bytes[i]);
    }
  }
  return text;
}

// Typed text as one value: trailing line breaks and blanks dropped, inner
// ones kept.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Keystrokes left over from an earlier call are not part of the next reply.
void DropQueuedKeystrokes() {
  while (platform::PumpOne()) {
  }
}

// One qdv_snd_cmd call. The answer count comes back in *count; it is bounded
// here as well, since the buffer is ours.
int32_t SendCommand(const InterfaceLibrary& library, const uint8_t* bytes, size_t size,
                    char* record, CommandBuffer* buffer, size_t* answered) {
  buffer->fill(0);
  std::copy(bytes, bytes + size, buffer->begin());
  int32_t count = static_cast<int32_t>(size);
  const int32_t result = library.qdv_snd_cmd(&count, buffer->data(), record);
  *answered = count > 0 ? std::min<size_t>(static_cast<size_t>(count), buffer->size()) : 0;
  return result;
}

// get_qdv_header's result for the outcome: its record holds no result text.
LibraryCall HeaderCall(int32_t result, const InterfaceRecord& record) {
  return {"get_qdv_header", result, CallResultText(result, record.text())};
}

// The first half of `qdv info`: the header record. Returns the call's result.
int32_t ShowHeader(const InterfaceLibrary& library, const InterfaceChoice& choice,
                   std::FILE* out, std::FILE* err, CommandOutcome* outcome) {
  HeaderRecord header{};
  InterfaceRecord record(choice);
  const int32_t result = library.get_qdv_header(header.data(), record.data());
  outcome->result = HeaderCall(result, record);
  if (result == 0) {
    outcome->header = header;
    const HeaderTexts texts = DecodeHeader(header);
    std::fprintf(out, "Firmware-ID: %s\nChecksum: %s\nLanguage: %s\nLength: %s\n",
                 texts.firmware_id.c_str(), texts.checksum.c_str(), texts.language.c_str(),
                 texts.length.c_str());
  } else {
    std::fprintf(out, "Firmware-ID:  not possible!\nChecksum:  not possible!\n"
                      "Language: -\nLength: -\n");
    ReportFailure(err, "the keyboard's header could not be read: " + CallFailure(result, record.text()),
                  result);
  }
  std::fflush(out);
  return result;
}

// The second half: the version string. Returns the call's result.
int32_t ShowVersion(const InterfaceLibrary& library, const InterfaceChoice& choice,
                    std::FILE* out, std::FILE* err, CommandOutcome* outcome) {
  DropQueuedKeystrokes();
  TypedText typed;
  InterfaceRecord record(choice);
  CommandBuffer buffer;
  size_t answered = 0;
  const int32_t result = SendCommand(library, kVersionCommand, std::size(kVersionCommand),
                                     record.data(), &buffer, &answered);
  if (result != 0) {
    std::fprintf(out, "Version String: -\n");
    ReportFailure(err, "the version string could not be asked for: " +
                  CallFailure(result, record.text()), result);
    return result;
  }
  std::string version = answered > 0 ? Printable(buffer.data(), answered)
                                     : Trimmed(typed.Collect());
  if (version.empty()) {
    version = "-";
    std::fprintf(err, "qdv: warning: the keyboard did not answer with a version string\n");
  } else {
    outcome->version_string = version;
  }
  std::fprintf(out, "Version String: %s\n", version.c_str());
  return result;
}

// The end of the dialog's query: the keyboard enabled again with F4, through
// the interface text alone. Its result does not change the outcome.
void EnableKeyboard(const InterfaceLibrary& library, const InterfaceChoice& choice,
                    std::FILE* err) {
  InterfaceRecord record(choice.text, /*check=*/false);
  CommandBuffer buffer;
  size_t answered = 0;
  const int32_t result =
      SendCommand(library, &kEnableKeyboard, 1, record.data(), &buffer, &answered);
  if (result != 0) {
    std::fprintf(err, "qdv: warning: the keyboard could not be enabled (F4): %s\n",
                 CallFailure(result, record.text()).c_str());
  }
}

// The check by header read: a keyboard that answers a memory read is there.
int CheckByHeaderRead(const InterfaceLibrary& library, const InterfaceChoice& choice,
                      const std::string& where, std::FILE* out, std::FILE* err,
                      CommandOutcome* outcome) {
  HeaderRecord header{};
  InterfaceRecord record(choice);
  const int32_t result = library.get_qdv_header(header.data(), record.data());
  outcome->result = HeaderCall(result, record);
  outcome->path = where;
  outcome->probe = "header read";
  outcome->answered = result == 0;
  if (result == 0) {
    std::fprintf(out, "a keyboard answered the header read on %s\n", where.c_str());
    return kExitOk;
  }
  if (result < 0) {
    ReportFailure(err, CallFailure(result, record.text()), result);
    return FailureExitStatus(result);
  }
  outcome->failure = "no keyboard answered the header read on " + where;
  std::fprintf(out, "%s\n", outcome->failure.c_str());
  return kExitErrors;
}

}  // namespace

int RunInfo(const InterfaceChoice& choice, std::FILE* out, std::FILE* err,
            CommandOutcome* outcome) {
  CommandOutcome scratch;
  if (outcome == nullptr) outcome = &scratch;
  InterfaceLibrary library;
  if (!LoadForCommand(choice, &library, err)) return kExitUsage;
  const int32_t header = ShowHeader(library, choice, out, err, outcome);
  // An interface text the library does not know fails every call alike.
  if (header == QDVI32_UNKNOWN_INTERFACE) return kExitUsage;
  const int32_t version = ShowVersion(library, choice, out, err, outcome);
  EnableKeyboard(library, choice, err);
  return header == 0 && version == 0 ? kExitOk : kExitErrors;
}

int RunSend(const std::vector<uint8_t>& bytes, const InterfaceChoice& choice, std::FILE* out,
            std::FILE* err) {
  InterfaceLibrary library;
  if (!LoadForCommand(choice, &library, err)) return kExitUsage;
  DropQueuedKeystrokes();
  TypedText typed;
  InterfaceRecord record(choice);
  CommandBuffer buffer;
  size_t answered = 0;
  const int32_t result =
      SendCommand(library, bytes.data(), bytes.size(), record.data(), &buffer, &answered);
  if (result != 0) {
    ReportFailure(err, "the command was not sent: " + CallFailure(result, record.text()), result);
    return FailureExitStatus(result);
  }
  std::fprintf(out, "sent %zu byte(s)\n", bytes.size());
  if (answered > 0) {
    std::fprintf(out, "answer (%zu bytes): %s\n", answered,
                 Printable(buffer.data(), answered).c_str());
  }
  const std::string text = Trimmed(typed.Collect());
  if (!text.empty()) std::fprintf(out, "typed: %s\n", text.c_str());
  return kExitOk;
}

int RunCheck(const InterfaceChoice& choice, std::FILE* out, std::FILE* err,
             CommandOutcome* outcome) {
  CommandOutcome scratch;
  if (outcome == nullptr) outcome = &scratch;
  InterfaceLibrary library;
  if (!LoadForCommand(choice, &library, err)) return kExitUsage;
  // The path as the library will read the text.
  const InterfaceKind kind = InterfaceKindOf(choice.text);
  const bool usb = kind == InterfaceKind::kUsb;
  if (kind != InterfaceKind::kUsb && kind != InterfaceKind::kPs2) {
    // A serial port (or a text the library will refuse): no probe of its own.
    return CheckByHeaderRead(library, choice, "the interface " + choice.text, out, err,
                             outcome);
  }
  const int32_t set = library.qdv_set_interface(usb ? kUsbInterface : 0);
  if (set != 0) {
    outcome->result = LibraryCall{"qdv_set_interface", set, ""};
    ReportFailure(err, "the library refused the interface choice");
    return kExitErrors;
  }
  const uint8_t chosen = library.qdv_get_interface();
  if (chosen == kFilterDriverInterface) {
    return CheckByHeaderRead(library, choice, InterfaceName(chosen), out, err, outcome);
  }
  const uint8_t probe = library.qdv_chk_interface();
  outcome->result = LibraryCall{"qdv_chk_interface", probe, ""};
  outcome->path = InterfaceName(chosen);
  outcome->probe = "mode probe";
  outcome->answered = probe == 0;
  if (probe == 0) {
    std::fprintf(out, "a keyboard answered the mode probe on %s\n", InterfaceName(chosen));
    return kExitOk;
  }
  outcome->failure = std::string("no keyboard answered the mode probe on ") + InterfaceName(chosen);
  std::fprintf(out, "%s\n", outcome->failure.c_str());
  // The probe fails alike when the USB transport cannot be opened: say
  // which it was, as a download does.
  if (usb) ReportLines(err, UsbSetupAdvice());
  return kExitErrors;
}

}  // namespace qdv
