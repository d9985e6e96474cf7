// The keyboard's header record (its first 8 memory bytes, read by
// get_qdv_header) shown as the information dialog shows it:
//
//   Firmware-ID: 1234h          bytes 0, 1
//   Checksum: ABCDh             bytes 2, 3
//   Language: GR (1502h)        the name chosen by byte 4's high nibble,
//                               then bytes 4 and 5
//   Length: 302 Byte            byte 6 x 256 + byte 7
//
// Pure functions.
#ifndef QDV_CLI_KEYBOARD_HEADER_H_
#define QDV_CLI_KEYBOARD_HEADER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/keytable_format.h"

namespace qdv {

// The four values of the dialog's keyboard fields.
struct HeaderTexts {
  std::string firmware_id;
  std::string checksum;
  std::string language;
  std::string length;
};

HeaderTexts DecodeHeader(const HeaderRecord& header);

// The language name of a header byte 4: "US" ... "SP" for the high nibbles
// 0-7, and the dialog's empty name for 8 to F.
std::string_view HeaderLanguageName(uint8_t byte4);

}  // namespace qdv

#endif  // QDV_CLI_KEYBOARD_HEADER_H_
