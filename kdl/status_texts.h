// The texts the main window shows in its status bar and message boxes, and
// the decisions behind the computed ones: a compiler result is zero or not,
// shown negated in decimal; an interface library result of 255 or more is a
// success (a byte count, or the end address of a transfer), anything below
// is an error shown in hexadecimal, with a minus sign before the digits of a
// negative code.
//
// Status texts begin with one blank. The "´" in "Can´t" is the acute accent
// (U+00B4), not an apostrophe.
//
// Pure functions and constants; any thread.
#ifndef QDV_KDL_STATUS_TEXTS_H_
#define QDV_KDL_STATUS_TEXTS_H_

#include <QString>
#include <QStringView>
#include <cstdint>

#include "kdl/file_kind.h"

namespace kdl {

// Status bar.
inline constexpr QStringView kReadIniStatus = u" Read INI file";
inline constexpr QStringView kCompilingStatus = u" Compiling...";
inline constexpr QStringView kInvalidQdfStatus = u" Invalid QDF filename!";
inline constexpr QStringView kCompilerMissingStatus = u" Error: Can\u00B4t load QDVC32.DLL !";
inline constexpr QStringView kCompilerEntryMissingStatus = u" Error: QDVC32.DLL Funktion !";
inline constexpr QStringView kNoErrorsStatus = u" No errors!";
inline constexpr QStringView kDownloadingStatus = u" Downloading...";
inline constexpr QStringView kUploadingStatus = u" Uploading...";
inline constexpr QStringView kInvalidQdvStatus = u" Invalid QDV filename!";
inline constexpr QStringView kInterfaceMissingStatus = u" Error: Can\u00B4t load QDVI32.DLL !";
inline constexpr QStringView kDownloadAbortedStatus = u" Download aborted!";
inline constexpr QStringView kUploadAbortedStatus = u" Upload aborted!";

// Message boxes.
inline constexpr QStringView kCompilerErrorCaption = u"Compiler error(s)";
inline constexpr QStringView kErrorCaption = u"Error";
inline constexpr QStringView kViewerMissingText = u"Notepad not found!";
inline constexpr QStringView kDownloadCaption = u"Download keytable";
inline constexpr QStringView kDownloadQuestion =
    u"Don't use mouse or keyboard at download!\n\nDownload overwrites the actual key "
    u"assignment\ntable. Continue ?";
inline constexpr QStringView kRefreshCaption = u"Refresh keytable";
inline constexpr QStringView kRefreshQuestion =
    u"Don't use mouse or keyboard at refresh!\n\nRefresh overwrites the actual key "
    u"assignment\ntable. Continue ?";
inline constexpr QStringView kFileExistsCaption = u"File exist";
inline constexpr QStringView kUploadCaption = u"Upload ketable";

// " Error: QDVI32.DLL Funktion qdv_download !": the interface library lacks
// the entry point of the command.
QString InterfaceEntryMissingStatus(const char* entry_point);

// " Error (3)!" for a compiler result of -3.
QString CompileFailureStatus(int32_t result);
// "Errorcode: 3\nView error output file?"
QString CompileQuestion(int32_t result);

// "Overwrite 'keys.qdv'?"
QString OverwriteQuestion(const QString& file_name);
// The upload's warning, with the file-name part between double quotes.
QString UploadQuestion(const QString& file_name_part);

// " Upload refused: 'keys.qdv' is a folder!", or for another kind that is
// no regular file " Upload refused: 'pipe.qdv' is not a file (FIFO)!".
QString UploadRefusedStatus(const QString& file_name, FileKind kind);

bool TransferSucceeded(int32_t result);
// Download and refresh: the library's result text on success, else
// " Err: <text> (12h)" or " Err: <text> (-07h)".
QString TransferStatus(int32_t result, const QString& result_text);
// Upload: " 4096 Bytes read!" on success, else as TransferStatus.
QString UploadStatus(int32_t result, const QString& result_text);

}  // namespace kdl

#endif  // QDV_KDL_STATUS_TEXTS_H_
