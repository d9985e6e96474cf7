// The "File Info" group of the information dialog: the length and byte sum
// of the binary keytable named in the main window's file field.
//
// For a name that is no existing file, the name field reads "not
// available!". Otherwise it shows the name as given; a file that cannot be
// opened gives "can't open!" in the length field, a file shorter than 302
// bytes or not beginning with "Zarn" gives "fileformat invalid!". A sound
// file shows "<length> Byte" and its checksum: the bytes from offset 4 to
// the end summed as unsigned values into 32 bits, in upper-case hexadecimal
// of at least 4 digits followed by "h" (302 bytes of FF after the tag give
// "128D6h": a sum above FFFF shows every digit, unlike the keyboard's 16-bit
// checksum). Fields not mentioned keep "-". The file is read in blocks, so
// any length is summed; it is closed on every path.
//
// Thread: any thread.
#ifndef QDV_KDL_KEYTABLE_FILE_INFO_H_
#define QDV_KDL_KEYTABLE_FILE_INFO_H_

#include <QString>

namespace kdl {

inline constexpr QStringView kNotAvailable = u"not available!";
inline constexpr QStringView kCantOpen = u"can't open!";
inline constexpr QStringView kFileFormatInvalid = u"fileformat invalid!";

struct KeytableFileInfo {
  QString file_name = QStringLiteral("-");
  QString length = QStringLiteral("-");
  QString checksum = QStringLiteral("-");
};

KeytableFileInfo ReadKeytableFileInfo(const QString& name);

}  // namespace kdl

#endif  // QDV_KDL_KEYTABLE_FILE_INFO_H_
