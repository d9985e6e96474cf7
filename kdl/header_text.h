// The keyboard's header record as the information dialog shows it:
// "1234h" (firmware ID, bytes 0 and 1), "ABCDh" (checksum, bytes 2 and 3),
// "GR (1502h)" (language, chosen by the high four bits of byte 4, with
// bytes 4 and 5 in hexadecimal) and "302 Byte" (length, bytes 6 and 7).
// Every byte is two upper-case hexadecimal digits. The high four bits 8 to F
// name no language: the text then begins with the blank of " (".
//
// Pure functions; any thread.
#ifndef QDV_KDL_HEADER_TEXT_H_
#define QDV_KDL_HEADER_TEXT_H_

#include <QString>

#include "common/keytable_format.h"

namespace kdl {

struct HeaderTexts {
  QString firmware_id;
  QString checksum;
  QString language;
  QString length;
};

HeaderTexts DecodeHeaderTexts(const qdv::HeaderRecord& header);

}  // namespace kdl

#endif  // QDV_KDL_HEADER_TEXT_H_
