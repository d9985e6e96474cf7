/*
 * Turns the outcome of a finished command into one line of JSON. Opening writes the leading
 * fields, the command's own fields follow, and AddMessages closes with the error and the warnings
 * it sorts out of the stderr text; Written then serialises the object. The order of the
 * assignments is the order of the output, so moving one changes what a reader sees. Usage errors
 * skip the sorting, as their message is given directly.
 */
#include "cli/json_report.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

#include "common/keyboard_language.h"
#include "platform/string_format.h"

namespace qdv {
namespace {

// Fields keep the order they are written in, as the README lists them.
using Json = nlohmann::ordered_json;
using platform::Format;

constexpr std::string_view kPrefix = "qdv: ";
// This prefix and the next begin with kPrefix, so SortDiagnostics must test them before the plain
// one.
constexpr std::string_view kErrorPrefix = "qdv: error: ";
constexpr std::string_view kWarningPrefix = "qdv: warning: ";

// substr cuts at the end of `text`, so a text shorter than `start` compares unequal and is not
// read past its end.
bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// What the command wrote to stderr, sorted. A "qdv:" line belongs to the
// error or warning before it; one that follows neither is kept apart.
struct Messages {
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  std::vector<std::string> loose;
};

void Continue(std::string* paragraph, std::string_view line) {
  paragraph->append("\n").append(line);
}

// Goes line by line with `last` on the newest error or warning. For "qdv: error: A", "qdv: B",
// "qdv: warning: C" the result is one error "A\nB" and one warning "C".
Messages SortDiagnostics(std::string_view text) {
  Messages messages;
  std::string* last = nullptr;  // the paragraph a "qdv:" line continues
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // Without a final line break the rest is the last line, and the emptied `text` ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (StartsWith(line, kErrorPrefix)) {
      messages.errors.emplace_back(line.substr(kErrorPrefix.size()));
      // Growing a vector can move its strings, so `last` is set again after each insertion into
      // errors or warnings.
      last = &messages.errors.back();
    } else if (StartsWith(line, kWarningPrefix)) {
      messages.warnings.emplace_back(line.substr(kWarningPrefix.size()));
      last = &messages.warnings.back();
    } else if (line.empty()) {
      // A blank line is dropped but does not end the paragraph: the line after it still continues
      // `last`.
      continue;
    } else {
      const std::string_view rest =
          StartsWith(line, kPrefix) ? line.substr(kPrefix.size()) : line;
      if (last != nullptr) {
        Continue(last, rest);
      } else {
        // Reached only before the first error or warning, since `last` never goes back to null.
        messages.loose.emplace_back(rest);
      }
    }
  }
  return messages;
}

// Empty parts are skipped, so an empty failure text adds no blank line.
std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!text.empty()) text += "\n";
    text += part;
  }
  return text;
}

// "ok", "exit_status", and last "error" and "warnings", around the fields
// of the command.
Json Opening(const std::string& command, int exit_status) {
  Json object;
  object["command"] = command.empty() ? Json(nullptr) : Json(command);
  object["ok"] = exit_status == 0;
  object["exit_status"] = exit_status;
  return object;
}

// On a non-zero status the error reads: error lines from stderr, then `failure`, then the loose
// lines as advice. On status 0 `failure` is ignored and the loose lines join the end of the
// warnings.
void AddMessages(const RunEnd& end, const std::string& failure, Json* object) {
  Messages messages = SortDiagnostics(end.diagnostics);
  std::vector<std::string> error_parts = std::move(messages.errors);
  if (end.exit_status != 0) {
    error_parts.push_back(failure);
    for (std::string& line : messages.loose) error_parts.push_back(std::move(line));
  } else {
    for (std::string& line : messages.loose) messages.warnings.push_back(std::move(line));
  }
  std::string error = Joined(error_parts);
  // A failed command always gets some error text, so a reader need not handle a null one together
  // with "ok": false.
  if (end.exit_status != 0 && error.empty()) error = Format("exit status %d", end.exit_status);
  (*object)["error"] = error.empty() ? Json(nullptr) : Json(error);
  (*object)["warnings"] = messages.warnings;
}

// Masked to 16 bits, so the result is always four digits: 0x299 gives "0299".
std::string Hex4(unsigned value) { return Format("%04X", value & 0xFFFFu); }

// The fields a download writes into the header, decoded as `qdv info`
// shows them.
Json KeytableFields(const HeaderFields& fields) {
  Json object;
  object["checksum"] = Hex4(fields.checksum);
  object["length"] = fields.length;
  const unsigned number = LanguageNibble(fields.language_byte);
  // The number is written even when it has no name, so an unknown language can still be told from
  // the output.
  object["language"] =
      IsLanguage(number) ? Json(std::string(LanguageName(number))) : Json(nullptr);
  object["language_number"] = number;
  // The shift binds tighter than the "or": bytes 0x02 and 0x99 make 0x0299, written as "0299".
  object["language_code"] = Hex4(fields.language_byte << 8 | fields.serial_byte);
  return object;
}

Json KeyboardHeader(const std::optional<HeaderRecord>& record) {
  if (!record) return nullptr;
  const HeaderFields fields = DecodeHeaderRecord(*record);
  Json object;
  object["firmware_id"] = Hex4(fields.firmware_id);
  // update appends the shared fields after firmware_id, which therefore stays first.
  object.update(KeytableFields(fields));
  return object;
}

Json Call(const std::optional<LibraryCall>& call) {
  if (!call) return nullptr;
  return Json{{"function", call->function}, {"code", call->code}, {"text", call->text}};
}

Json Transfer(const std::optional<TransferFacts>& transfer) {
  if (!transfer) return nullptr;
  Json object;
  object["bytes"] = transfer->bytes;
  object["end"] = transfer->end;
  object["checksum_verified"] = transfer->checksum_verified;
  // Tests whether a checksum is present and not its value, so a checksum of 0 is written as "0000"
  // and not as null.
  object["checksum"] = transfer->checksum ? Json(Hex4(*transfer->checksum)) : Json(nullptr);
  return object;
}

// Keeps "unknown" apart from a false or empty value: an optional holding false gives false, an
// unset one gives null.
template <class T>
Json Optional(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// The names must match RunEnd::command exactly. Anything but "info" and "check" is treated as a
// transfer, so a new command without a transfer needs a branch of its own.
void AddCommandFields(const std::string& command, const DeviceRequest& request,
                      const CommandOutcome& outcome, Json* object) {
  Json& o = *object;
  if (command == "info") {
    o["header"] = KeyboardHeader(outcome.header);
    o["version_string"] = Optional(outcome.version_string);
  } else if (command == "check") {
    o["answered"] = Optional(outcome.answered);
    o["path"] = outcome.path;
    o["probe"] = outcome.probe;
  } else {
    o["transfer"] = Transfer(outcome.transfer);
  }
  if (command == "download" || command == "refresh") {
    // Unlike its neighbours this is never null: a change not known to have happened is reported as
    // false.
    o["changed"] = outcome.changed.value_or(false);
  }
  if (command == "download") {
    o["if_changed"] = request.if_changed;
    o["dry_run"] = request.dry_run;
    o["keyboard"] = KeyboardHeader(outcome.header);
    o["keytable"] = outcome.keytable ? KeytableFields(*outcome.keytable) : Json(nullptr);
    o["differences"] = outcome.differences;
  }
}

std::string Written(const Json& object) {
  // A file name is the user's bytes, not always UTF-8.
  return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

const char* VerdictName(platform::Finding::Verdict verdict) {
  switch (verdict) {
    case platform::Finding::Verdict::kOk: return "ok";
    case platform::Finding::Verdict::kFail: return "fail";
    case platform::Finding::Verdict::kNote: return "note";
  }
  return "note";
}

Json DoctorEntryJson(const DoctorEntry& entry) {
  Json object;
  object["path"] = entry.path;
  object["state"] = VerdictName(entry.verdict);
  object["reason"] = entry.reason;
  object["text"] = entry.text;
  // Only entries with a file carry these two keys; for others they are left out, not null.
  if (!entry.file.empty()) {
    object["file"] = entry.file;
    object["version"] = entry.version;
  }
  return object;
}

}  // namespace

std::string DeviceCommandJson(const RunEnd& end, const DeviceRequest& request,
                              const CommandOutcome& outcome) {
  Json object = Opening(end.command, end.exit_status);
  object["interface"] = request.choice.text;
  object["check"] = request.choice.check;
  // Left out when empty, as for info and check, so a reader must test for the key.
  if (!request.file.empty()) object["file"] = request.file;
  object["result"] = Call(outcome.result);
  AddCommandFields(end.command, request, outcome, &object);
  AddMessages(end, outcome.failure, &object);
  return Written(object);
}

std::string DoctorJson(const RunEnd& end, const std::vector<DoctorEntry>& entries) {
  Json object = Opening(end.command, end.exit_status);
  Json list = Json::array();
  size_t failures = 0;
  for (const DoctorEntry& entry : entries) {
    list.push_back(DoctorEntryJson(entry));
    if (entry.verdict == platform::Finding::Verdict::kFail) ++failures;
  }
  object["entries"] = std::move(list);
  object["failures"] = failures;
  const std::string failure =
      failures == 0 ? std::string() : Format("%zu problem(s): see the entries in state fail", failures);
  AddMessages(end, failure, &object);
  return Written(object);
}

std::string UsageErrorJson(std::string_view command, int exit_status,
                           std::string_view message) {
  // An empty command becomes null in Opening.
  Json object = Opening(std::string(command), exit_status);
  object["error"] = std::string(message);
  object["warnings"] = Json::array();
  return Written(object);
}

}  // namespace qdv
