// Reading Windows profile files (INI files such as the window program's
// "kdl.ini"), with the rules of GetPrivateProfileInt/GetPrivateProfileString
// as the VCL's TIniFile applies them. Read-only: nothing here writes a file.
//
// Every read opens the file, reads at most kMaxFileBytes of it and closes it
// again, so a read sees the file as it is at that moment. A missing or
// unreadable file reads as empty: every read gives its default.
//
// The file, line by line (CR before the line feed and a UTF-8 byte order mark
// at the start are ignored; blanks and tabs around names and values drop):
//   - "[name]" starts a section; text after the ']' is ignored; a line that
//     begins with '[' but has no ']' is ignored.
//   - "key=value" (split at the first '=') is a key of the current section.
//   - Everything else is ignored: blank lines, comments (first character ';'),
//     lines without '=', a line "=value" (no name), keys before the first
//     section. None of these is a key.
// Section and key names compare ignoring ASCII case. Sections of the same
// name add up; when a key repeats in a section, the first one counts. A
// section exists when it holds at least one key.
//
// Text values (ReadString): a value of two or more characters that begins
// and ends with the same quote mark (" or ') loses both marks; the result is
// cut to kMaxStringLength bytes (the 2048-byte buffer of TIniFile, less its
// terminator). Without the key the default is returned, with its trailing
// blanks removed and cut to the same length, as GetPrivateProfileString does.
//
// Integer values (ReadInteger): the text value must be, as a whole, an
// integer: optional leading blanks, an optional '+' or '-', then decimal
// digits or hexadecimal digits after "0x", "0X" or "$". Anything else (no
// digits, a trailing character, a blank after the sign, a decimal number
// outside the 32-bit signed range, a hexadecimal one above 0xFFFFFFFF)
// gives the default, as TIniFile's ReadInteger does. Hexadecimal values fill
// 32 bits: "0xFFFFFFFF" is -1. A sign applies to either form: "-$10" is -16.
// Leading zeros are decimal ("010" is 10), not octal.
//
// Thread: a Profile holds only its path; any thread may read through it.
#ifndef QDV_PLATFORM_PROFILE_H_
#define QDV_PLATFORM_PROFILE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/calling_convention.h"

namespace platform {

class QDV_EXPORT Profile {
 public:
  static constexpr size_t kMaxStringLength = 2047;
  static constexpr size_t kMaxFileBytes = 1 << 20;

  // `path` is a Linux path; a relative one is taken from the current folder
  // at each read. (There is no Windows folder to fall back on.)
  explicit Profile(std::string path);

  // GetPrivateProfileString: the value of `key` in `section`, or `fallback`.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;

  // GetPrivateProfileInt as TIniFile reads it: the value as an integer, or
  // `fallback` when the key is missing or its value is not an integer.
  int32_t ReadInteger(std::string_view section, std::string_view key,
                      int32_t fallback) const;

  // True when `section` holds at least one key.
  bool SectionExists(std::string_view section) const;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The integer rules of ReadInteger applied to `text`; empty when it is not
// an integer.
QDV_EXPORT std::optional<int32_t> ParseProfileInteger(std::string_view text);

}  // namespace platform

#endif  // QDV_PLATFORM_PROFILE_H_
