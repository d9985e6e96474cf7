// Texts kdl is handed as bytes, as the window shows them, and file names
// shown in the window turned back into the bytes the file has on disk.
//
// Bytes come from the libraries (their result texts and message boxes),
// from kdl.ini, from the command line and from the file system. The
// libraries write their own texts in Windows-1252 ("Can´t" with byte B4)
// but may quote a Linux file name in UTF-8; an old kdl.ini, written on
// Windows, holds its names in Windows-1252; this system's names are UTF-8.
// So bytes that are valid UTF-8 as a whole are read as UTF-8, any others as
// Windows-1252 (common/code_page_1252.h). Where the code page leaves a byte
// unassigned, the text has the C1 control of the same number, as Windows
// itself reads it, so that the byte comes back.
//
// A text read from bytes keeps the spelling it was read in: a name given as
// "K\xFChl.qdf" shows as "Kühl.qdf" and, written back in Windows-1252, names
// the same file again. A text with a character Windows-1252 lacks is
// written in UTF-8 whatever its spelling.
//
// Pure functions; any thread.
#ifndef QDV_KDL_BYTE_TEXT_H_
#define QDV_KDL_BYTE_TEXT_H_

#include <QByteArray>
#include <QString>
#include <string_view>

namespace kdl {

enum class TextSpelling { kUtf8, kWindows1252 };

struct ByteText {
  QString text;
  TextSpelling spelling = TextSpelling::kUtf8;
};

ByteText DecodeByteText(std::string_view bytes);

// A library's text as the window shows it: DecodeByteText(bytes).text.
QString LibraryText(std::string_view bytes);

// `text` as the bytes of `spelling`.
QByteArray EncodeByteText(const QString& text, TextSpelling spelling);

}  // namespace kdl

#endif  // QDV_KDL_BYTE_TEXT_H_
