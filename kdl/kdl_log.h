// "kdl.log": the information dialog's facts written as a text file of 20
// lines in a fixed layout, for a technician to send in:
//
//    1 KDL Logfile - <local date and time>
//    2 (empty)
//    3 KDL Version Info --------------
//  4-8 Kdl.exe: / Qdvc32.dll: / Qdvi32.dll: / QdvFunc.dll: / QdvUsb.dll:
//    9 Keyboard Info -----------------
// 10-13 Firmware-ID: / Checksum: / Language: / Length:
//   14 Version String:
//   15 " " and the version string (the memo's text, line breaks included)
//   16 File Info ---------------------
// 17-19 Filename: / Checksum: / Length:  (checksum before length, unlike
//      the dialog)
//   20 End ---------------------------
//
// Each line ends with a line feed (the Linux line end; on Windows it was
// CR LF) and the file is UTF-8. The four ruled lines are 31 characters
// long. The date and time are the user's short date format, a blank and the
// long time format of the system locale.
//
// Thread: any thread; one writer of the file at a time.
#ifndef QDV_KDL_KDL_LOG_H_
#define QDV_KDL_KDL_LOG_H_

#include <QString>

namespace kdl {

inline constexpr char kLogFileName[] = "kdl.log";
inline constexpr QStringView kCantCreateLog = u"Can't create kdl.log.";

struct KdlLogFields {
  QString date_time;
  QString kdl_version, qdvc32_version, qdvi32_version, qdvfunc_version, qdvusb_version;
  QString firmware_id, checksum, language, length;
  QString version_string;
  QString file_name, file_checksum, file_length;
};

// "dd.MM.yy hh:mm:ss" as the system locale writes a short date and a long time.
QString LogDateTime();

// The 20 lines, each ending with "\n".
QString KdlLogText(const KdlLogFields& fields);

// Creates or empties `path` and writes `text` as UTF-8; false when the file
// can't be created or written.
bool WriteKdlLog(const QString& path, const QString& text);

}  // namespace kdl

#endif  // QDV_KDL_KDL_LOG_H_
