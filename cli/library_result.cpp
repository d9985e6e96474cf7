/*
 * Turns the interface library's code and record text into the messages and exit status of qdv.
 * Record text is trimmed and converted in ResultText, the CallFailure functions choose the wording
 * from the sign of the code, and the ReportFailure overloads write the result to the caller's
 * stream. The one state kept here between calls is the flag for the USB advice.
 */
#include "cli/library_result.h"

#include "cli/exit_status.h"
#include "cli/usb_setup.h"
#include "cli/library_text.h"
#include "common/keytable_format.h"
#include "common/qdvi32.h"
#include "platform/serial.h"
#include "platform/string_format.h"

namespace qdv {

using platform::Format;

std::string ResultText(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const size_t first = text.find_first_not_of(kSpace);
  // A blank text must leave here: substr throws when its start is npos.
  if (first == std::string_view::npos) return std::string();
  const size_t last = text.find_last_not_of(kSpace);
  // For " 302 bytes sent" first is 1 and last is 14, so 14 characters are kept. Blanks inside the
  // text stay.
  return LibraryTextToUtf8(text.substr(first, last - first + 1));
}

std::string ResultMessage(std::string_view text) {
  std::string message = ResultText(text);
  return message.empty() ? "no message" : message;
}

std::string CodeText(int32_t code) {
  // Widened first, so the most negative code has a magnitude as well.
  const int64_t value = code;
  // The sign is written apart from the magnitude, since %X would print a negative value as its
  // two's complement: -31 gives "(-1Fh)".
  return value < 0 ? Format("(-%02llXh)", static_cast<unsigned long long>(-value))
                   : Format("(%02llXh)", static_cast<unsigned long long>(value));
}

std::string CallFailureText(int32_t code, std::string_view record_text) {
  // Tested before the general negative case, which would otherwise take this code too.
  if (code == QDVI32_UNKNOWN_INTERFACE) return "Unknown interface!";
  if (code < 0) return "the interface " + ResultMessage(record_text) + " could not be opened";
  return ResultMessage(record_text);
}

std::string CallResultText(int32_t code, std::string_view record_text) {
  // The code decides first, because the record can still hold the interface text after a success.
  // A negative code passes on even with an empty record.
  if (code == 0 || (code > 0 && ResultText(record_text).empty())) return std::string();
  return CallFailureText(code, record_text);
}

std::string CallFailure(int32_t code, std::string_view record_text) {
  return CallFailureText(code, record_text) + " " + CodeText(code);
}

int FailureExitStatus(int32_t code) {
  // The default takes 0 as well, so ask only about a call that failed.
  switch (code) {
    case QDVI32_NO_FILE:
    case QDVI32_FILE_NOT_FOUND:
    case QDVI32_UNKNOWN_INTERFACE:
      return kExitUsage;
    default:
      return kExitErrors;
  }
}

void ReportFailure(std::FILE* err, const std::string& message) {
  std::fprintf(err, "qdv: error: %s\n", message.c_str());
  const std::string why = platform::LastSerialOpenFailure();
  if (!why.empty()) std::fprintf(err, "qdv: %s\n", why.c_str());
}

void ReportFailure(std::FILE* err, const std::string& message, int32_t code) {
  ReportFailure(err, message);
  static bool usb_advice_given = false;
  // Another code returns with the flag still unset, so the advice remains available for a later
  // USB failure.
  if (code != QDVI32_USB_UNAVAILABLE || usb_advice_given) return;
  usb_advice_given = true;
  ReportLines(err, UsbSetupAdvice());
}

void ReportLines(std::FILE* err, const std::string& text) {
  // For "a\nb" start goes 0, 2, 4 and stops beyond the size of 3. Because the bound includes the
  // size, an empty text still gives one bare "qdv: " line, and so does a final line break.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::fprintf(err, "qdv: %s\n", text.substr(start, end - start).c_str());
    start = end + 1;
  }
}

std::string ShortUploadWarning(int32_t length) {
  return Format(
      "the keyboard reported a keytable of %d bytes, shorter than any valid "
      "keytable (%zu bytes): the file holds what was read, but a download "
      "will refuse it",
      length, kMinKeytableSize);
}

}  // namespace qdv
