// The caller's record of the interface library: a 260-byte buffer, as the
// window program uses, that carries the interface text in and the library's
// result text out.
//
// The window program passes the text of its interface box followed by
// " check", so every command asks the library to probe the keyboard again;
// qdv does the same unless told not to.
#ifndef QDV_CLI_INTERFACE_RECORD_H_
#define QDV_CLI_INTERFACE_RECORD_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace qdv {

inline constexpr size_t kRecordSize = 260;
inline constexpr char kCheckSuffix[] = " check";

// The interface the user chose, as given on the command line.
struct InterfaceChoice {
  std::string text = "AT";  // "AT", "USB", "COM1".."COM9", "COM2:19200,N,8"
  bool check = true;        // append " check"
};

// The longest interface text a record takes with the suffix and the NUL.
inline constexpr size_t kMaxInterfaceText = kRecordSize - sizeof(kCheckSuffix);

class InterfaceRecord {
 public:
  // The record filled with `text`, and " check" when `check`. `text` must be
  // at most kMaxInterfaceText bytes (ValidInterfaceText); a longer one is cut
  // so the record stays terminated.
  InterfaceRecord(std::string_view text, bool check);
  explicit InterfaceRecord(const InterfaceChoice& choice)
      : InterfaceRecord(choice.text, choice.check) {}

  char* data() { return bytes_.data(); }

  // What the library left in the record: the text up to the first NUL, or
  // the whole buffer should the library have left it unterminated.
  std::string text() const;

 private:
  std::array<char, kRecordSize> bytes_{};
};

// Whether `text` fits a record and holds no NUL; `error` says why not.
bool ValidInterfaceText(std::string_view text, std::string* error);

}  // namespace qdv

#endif  // QDV_CLI_INTERFACE_RECORD_H_
