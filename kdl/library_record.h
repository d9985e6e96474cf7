// The buffer kdl hands to the interface library for every call: the
// caller's record (the interface text in, the library's result text out).
//
// The record is 260 bytes, as it always was. It carries the interface box's
// text unchanged, followed by " check" where the command asks the library to
// probe the keyboard again; a text too long for the record is cut so that
// the suffix and the terminator still fit. After the call the record is read
// up to its first NUL, or to its end should the library have left none,
// and decoded as every library text is (byte_text.h).
//
// Thread: an InterfaceRecord belongs to the one command that made it.
#ifndef QDV_KDL_LIBRARY_RECORD_H_
#define QDV_KDL_LIBRARY_RECORD_H_

#include <QString>
#include <array>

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

}  // namespace kdl

#endif  // QDV_KDL_LIBRARY_RECORD_H_
