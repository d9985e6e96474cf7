// The buffers kdl hands to the interface library: the caller's record (the
// interface text in, the library's result text out) and the way texts of
// the libraries become window texts.
//
// The record is 260 bytes, as it always was. It carries the interface box's
// text unchanged, followed by " check" where the command asks the library to
// probe the keyboard again; a text too long for the record is cut so that
// the suffix and the terminator still fit. After the call the record is read
// up to its first NUL, or to its end should the library have left none.
//
// The libraries write their texts in the Windows Western code page ("Can´t"
// with byte B4) but may quote a Linux file name in UTF-8: a text that is
// valid UTF-8 is read as such, any other as Windows-1252.
//
// Thread: an InterfaceRecord belongs to the one command that made it.
#ifndef QDV_KDL_LIBRARY_RECORD_H_
#define QDV_KDL_LIBRARY_RECORD_H_

#include <QString>
#include <array>
#include <string_view>

namespace kdl {

inline constexpr size_t kRecordSize = 260;

class InterfaceRecord {
 public:
  InterfaceRecord(const QString& interface_text, bool check);

  char* data() { return bytes_.data(); }
  // The library's result text.
  QString text() const;

 private:
  std::array<char, kRecordSize> bytes_{};
};

// A library's text as the window shows it.
QString LibraryText(std::string_view bytes);

}  // namespace kdl

#endif  // QDV_KDL_LIBRARY_RECORD_H_
