// Version records: what a Windows version resource was to the tool set, and
// the GetFileVersionInfo/VerQueryValue pair that reads it.
//
// Every program and library of the tool set carries one record, written at
// build time by qdv_version_record() (cmake/version_record.cmake) into an ELF
// section named ".qdv_version". A record holds an ordered list of
// translations, each a language and a code page (the first is German, 0x0407,
// with code page 0x04E4, or 0x04B0 for the USB library), and for each
// translation a table of named strings: "FileVersion", "ProductVersion",
// "FileDescription", "OriginalFilename", "InternalName", "ProductName" and any
// others the build adds.
//
// The record on disk is the section's bytes, a run of NUL-terminated strings:
//
//   "QDV-VERSION-1"          the magic, always first
//   "Translation=LLLLCCCC"   opens the table of one translation: language and
//                            code page as 4 hex digits each
//   "Name=Value"             one string of the translation opened last; Name
//                            is not empty and holds no '='
//   ""                       the empty string ends the record; any bytes
//                            after it (section padding) are ignored
//
// for example "QDV-VERSION-1\0Translation=040704E4\0FileVersion=1.0.0.0\0\0".
// A record has at least one translation, no translation twice and no name
// twice in one table. Values are UTF-8 whatever the code page: the code page
// only names the translation, as it did on Windows.
//
// Reading trusts nothing in the file. A missing or unreadable file, a file
// that is not ELF, a truncated or inconsistent ELF file, a section that
// points outside the file and a malformed record are all returned as
// failures with a text; a sound ELF file without the section is "no record".
// The reader only reads within the file and within fixed limits, so any
// input is safe.
//
// Thread: the functions keep no state; a VersionRecord is a plain value
// (safe to read from several threads, not to change while read).
#ifndef QDV_PLATFORM_VERSION_H_
#define QDV_PLATFORM_VERSION_H_

#include <stdint.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/calling_convention.h"

namespace platform {

// The name of the ELF section that holds the record.
inline constexpr char kVersionSection[] = ".qdv_version";

struct Translation {
  uint16_t language = 0;   // e.g. 0x0407, German (Germany)
  uint16_t code_page = 0;  // e.g. 0x04E4 (Windows-1252) or 0x04B0 (Unicode)
  friend bool operator==(const Translation&, const Translation&) = default;
};

// "040704E4": the 8 upper-case hex digits that name a translation's table.
QDV_EXPORT std::string TranslationKey(Translation translation);

class QDV_EXPORT VersionRecord {
 public:
  // Parses the bytes of a ".qdv_version" section into |record| (which may be
  // null to check only). On failure |record| is unchanged and |error|, if
  // given, says what is wrong.
  static bool Parse(std::string_view bytes, VersionRecord* record,
                    std::string* error = nullptr);

  // The translations in record order; never empty in a parsed record.
  std::vector<Translation> translations() const;

  // The string |name| of |translation| (names compare ignoring ASCII case),
  // or nullptr. The pointer lives as long as this record is not changed.
  const std::string* String(Translation translation,
                            std::string_view name) const;

  // VerQueryValue: "\\StringFileInfo\\040704E4\\FileVersion" gives that
  // string; "\\VarFileInfo\\Translation" gives the translation list as
  // Windows lays it out, 4 bytes per translation (language, then code page,
  // each 16-bit little-endian). Separators may repeat, names and hex digits
  // ignore case. Returns false (|value| unchanged) for anything else.
  bool Query(std::string_view sub_block, std::string* value) const;

 private:
  struct Table {
    Translation translation;
    std::vector<std::pair<std::string, std::string>> strings;
  };
  std::vector<Table> tables_;  // in record order
};

enum class VersionStatus {
  kFound,     // the file has a sound record
  kNoRecord,  // a sound ELF file without a ".qdv_version" section
  kError,     // no file, not ELF, corrupt ELF or a malformed record
};

// GetFileVersionInfo: reads the record of the ELF file at |path| (64- or
// 32-bit, either byte order). Only on kFound is |record| (may be null) set;
// on kError |error|, if given, reads "path: what is wrong".
QDV_EXPORT VersionStatus ReadVersionRecord(const std::string& path,
                                           VersionRecord* record,
                                           std::string* error = nullptr);

// The first half of ReadVersionRecord, for a reader that tells a file it
// cannot read from a record it cannot decode (as GetFileVersionInfo and
// VerQueryValue failed apart): the section's bytes, not parsed. kFound sets
// |bytes| (may be null) even when they are no sound record; kError is a
// file that cannot be read as ELF, with |error| as above.
QDV_EXPORT VersionStatus ReadVersionSection(const std::string& path,
                                            std::string* bytes,
                                            std::string* error = nullptr);

}  // namespace platform

#endif  // QDV_PLATFORM_VERSION_H_
