/*
 * Turns the dialog's facts into the log text and writes it to disk. The layout is a table of line
 * templates, each with at most one field, that KdlLogText walks from top to bottom. WriteKdlLog
 * knows nothing of the layout: it opens the target through the platform layer, hands the
 * descriptor to a QFile and reports success only after the flush.
 */
#include "kdl/kdl_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <iterator>

#include "platform/write_target.h"

namespace kdl {
namespace {

struct Line {
  const char* format;            // "%s" marks the field
  // A pointer to member lets the constant table name a field before any KdlLogFields exists.
  QString KdlLogFields::*field;  // null: the line has none
};

// The layout, line by line.
const Line kLines[] = {
    {"KDL Logfile - %s", &KdlLogFields::date_time},
    {"", nullptr},
    {"KDL Version Info --------------", nullptr},
    {"Kdl.exe: %s", &KdlLogFields::kdl_version},
    {"Qdvc32.dll: %s", &KdlLogFields::qdvc32_version},
    {"Qdvi32.dll: %s", &KdlLogFields::qdvi32_version},
    {"QdvFunc.dll: %s", &KdlLogFields::qdvfunc_version},
    {"QdvUsb.dll: %s", &KdlLogFields::qdvusb_version},
    {"Keyboard Info -----------------", nullptr},
    {"Firmware-ID: %s", &KdlLogFields::firmware_id},
    {"Checksum: %s", &KdlLogFields::checksum},
    {"Language: %s", &KdlLogFields::language},
    {"Length: %s", &KdlLogFields::length},
    {"Version String:", nullptr},
    {" %s", &KdlLogFields::version_string},
    {"File Info ---------------------", nullptr},
    {"Filename: %s", &KdlLogFields::file_name},
    {"Checksum: %s", &KdlLogFields::file_checksum},
    {"Length: %s", &KdlLogFields::file_length},
    {"End ---------------------------", nullptr},
};
static_assert(std::size(kLines) == 20);

}  // namespace

QString LogDateTime() {
  const QLocale locale = QLocale::system();
  // Both formats are joined first, so date and time come from one reading of the clock.
  return QDateTime::currentDateTime().toString(locale.dateFormat(QLocale::ShortFormat) +
                                               QLatin1Char(' ') +
                                               locale.timeFormat(QLocale::LongFormat));
}

QString KdlLogText(const KdlLogFields& fields) {
  QString text;
  for (const Line& line : kLines) {
    QString out = QString::fromLatin1(line.format);
    // Only the template is searched: a "%s" inside the field's own text stays as it is.
    if (line.field != nullptr) out.replace(QLatin1String("%s"), fields.*line.field);
    text += out + QLatin1Char('\n');
  }
  return text;
}

bool WriteKdlLog(const QString& path, const QString& text) {
  // Opened by the host layer's rules: no link another user planted, no
  // FIFO or device in place of the log.
  std::string why;
  const int fd = platform::OpenWriteTarget(QFile::encodeName(path).toStdString(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0666,
                                           platform::LinkRule::kProtected, &why);
  if (fd < 0) return false;
  QFile file;
  // Once open succeeds, the QFile owns the descriptor and closes it on destruction; if it fails,
  // ownership stays here.
  if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
  const QByteArray bytes = text.toUtf8();
  // write may only fill QFile's buffer, so a full disk can show up as late as the flush; both must
  // succeed.
  return file.write(bytes) == bytes.size() && file.flush();
}

}  // namespace kdl
