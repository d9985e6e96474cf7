// The "File Info" group of the information dialog: the length and byte sum
// of the binary keytable named in the main window's file field.
//
// For a name that is no existing file (or a folder), the name field reads
// "not available!". Otherwise it shows the name as given. Only a regular
// file is read: a FIFO, a device or a socket is named but not opened (a
// FIFO would wait for a writer, /dev/zero never end), and the length field
// says why: "not a file (FIFO)!", "not a file (device)!". A file that cannot
// be opened gives "can't open!" in the length field, a file shorter than 302
// bytes or not beginning with "Zarn" gives "fileformat invalid!". A sound
// file shows "<length> Byte" and its checksum: the bytes from offset 4 to
// the end summed as unsigned values into 32 bits, in upper-case hexadecimal
// of at least 4 digits followed by "h" (302 bytes of FF after the tag give
// "128D6h": a sum above FFFF shows every digit, unlike the keyboard's 16-bit
// checksum). Fields not mentioned keep "-".
//
// The length is the file's as the system tells it when it is opened; the
// file is read in blocks up to that length (a file that grows meanwhile is
// read no further), opened without waiting and closed on every path.
//
// Thread: any thread.
#ifndef QDV_KDL_KEYTABLE_FILE_INFO_H_
#define QDV_KDL_KEYTABLE_FILE_INFO_H_

#include <QByteArray>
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

// The facts of the file `path` (the bytes of its name on disk), shown under
// the name `name`.
KeytableFileInfo ReadKeytableFileInfo(const QString& name, const QByteArray& path);

// "not a file (FIFO)!": the length field's reason for a name that is no
// regular file.
QString NotAFileText(const QString& kind_word);

}  // namespace kdl

#endif  // QDV_KDL_KEYTABLE_FILE_INFO_H_
