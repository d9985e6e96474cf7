// The interface text a caller hands the interface library ("AT", "AT / PS2",
// "USB", "COM2:19200,N,8", each maybe followed by " check" or " nocheck"):
// which path it names and what it says about the mode probe. One reading
// for every program: the interface library chooses its path by it, the
// PS/2 port is held only when it names the PS/2 path, and `qdv` tells the
// paths apart by it, so none of them can disagree with the library.
//
// The rules, on the text with ASCII letters upper-cased:
//   - "USB" anywhere selects USB ("NOCHECK USB" as "USB NOCHECK");
//   - otherwise a text that opens with "COM" is a serial port, one that
//     opens with "AT" the PS/2 path ("AT0" too: direct sending); nothing is
//     trimmed, so " AT" names no path, as the library refuses it;
//   - "CHECK" anywhere asks for the mode probe, "NOCHECK" anywhere (which
//     holds "CHECK") forbids it; neither leaves it as it was.
// Pure functions on text; header only.
#ifndef QDV_COMMON_INTERFACE_TEXT_H_
#define QDV_COMMON_INTERFACE_TEXT_H_

#include <optional>
#include <string>
#include <string_view>

namespace qdv {

enum class InterfaceKind { kUsb, kSerial, kPs2, kUnknown };

struct InterfaceRequest {
  InterfaceKind kind = InterfaceKind::kUnknown;
  // The new value of the library's `probe pending`, when the text says one.
  std::optional<bool> probe;
};

namespace interface_text_internal {

inline std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace interface_text_internal

inline InterfaceRequest ReadInterfaceText(std::string_view text) {
  const std::string upper = interface_text_internal::Upper(text);
  const std::string_view t = upper;
  InterfaceRequest request;
  if (t.find("CHECK") != std::string_view::npos) request.probe = true;
  // After "CHECK": a text with "NOCHECK" holds both and means no probe.
  if (t.find("NOCHECK") != std::string_view::npos) request.probe = false;
  if (t.find("USB") != std::string_view::npos) {
    request.kind = InterfaceKind::kUsb;
  } else if (t.starts_with("COM")) {
    request.kind = InterfaceKind::kSerial;
  } else if (t.starts_with("AT")) {
    request.kind = InterfaceKind::kPs2;
  }
  return request;
}

inline InterfaceKind InterfaceKindOf(std::string_view text) {
  return ReadInterfaceText(text).kind;
}

}  // namespace qdv

#endif  // QDV_COMMON_INTERFACE_TEXT_H_
