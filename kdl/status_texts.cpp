#include "kdl/status_texts.h"

#include <cstdint>

namespace kdl {
namespace {

// The magnitude of a 32-bit result, in 64 bits so INT32_MIN has one too.
int64_t Magnitude(int32_t result) { return result < 0 ? -int64_t{result} : result; }

QString Hex(int64_t value) {
  return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
}

QString ErrorStatus(int32_t result, const QString& result_text) {
  return QStringLiteral(" Err: ") + result_text + QStringLiteral(" (") +
         (result < 0 ? QStringLiteral("-") : QString()) + Hex(Magnitude(result)) +
         QStringLiteral("h)");
}

}  // namespace

QString InterfaceEntryMissingStatus(const char* entry_point) {
  return QStringLiteral(" Error: QDVI32.DLL Funktion %1 !").arg(QLatin1String(entry_point));
}

// The compiler's negative codes appear as positive numbers.
QString CompileFailureStatus(int32_t result) {
  return QStringLiteral(" Error (%1)!").arg(-int64_t{result});
}

QString CompileQuestion(int32_t result) {
  return QStringLiteral("Errorcode: %1\nView error output file?").arg(-int64_t{result});
}

QString OverwriteQuestion(const QString& file_name) {
  return QStringLiteral("Overwrite '") + file_name + QStringLiteral("'?");
}

QString UploadQuestion(const QString& file_name_part) {
  return QStringLiteral(
             "This function is a beta release.\n\nKeytable of the connected Zarn "
             "keyboard\nwill be saved in \"") +
         file_name_part + QStringLiteral("\".\nDon't use keyboard or mouse at upload!\nContinue?");
}

QString UploadRefusedStatus(const QString& file_name, FileKind kind) {
  const QString what = kind == FileKind::kFolder
                           ? QStringLiteral("a folder")
                           : QStringLiteral("not a file (%1)").arg(FileKindWord(kind));
  return QStringLiteral(" Upload refused: '") + file_name + QStringLiteral("' is ") + what +
         QLatin1Char('!');
}

// A byte count or an end address is more than 301 for any valid keytable;
// the codes of failures stay below 255.
bool TransferSucceeded(int32_t result) { return result >= 255; }

QString TransferStatus(int32_t result, const QString& result_text) {
  return TransferSucceeded(result) ? result_text : ErrorStatus(result, result_text);
}

QString UploadStatus(int32_t result, const QString& result_text) {
  return TransferSucceeded(result) ? QStringLiteral(" %1 Bytes read!").arg(result)
                                   : ErrorStatus(result, result_text);
}

}  // namespace kdl
