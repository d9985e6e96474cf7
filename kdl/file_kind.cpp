/*
 * Asks the file system for a name's mode, sorts it into a kind and gives the word for that kind.
 */
#include "kdl/file_kind.h"

#include <sys/stat.h>

#include <iterator>

namespace kdl {
namespace {

struct KindWord {
  FileKind kind;
  const char* word;
};

constexpr KindWord kKindWords[] = {
    {FileKind::kFolder, "folder"},
    {FileKind::kFifo, "FIFO"},
    {FileKind::kDevice, "device"},
    {FileKind::kSocket, "socket"},
};
static_assert(std::size(kKindWords) == 4);

}  // namespace

FileKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISDIR(mode)) return FileKind::kFolder;
  if (S_ISFIFO(mode)) return FileKind::kFifo;
  if (S_ISSOCK(mode)) return FileKind::kSocket;
  // Reached only when the four tests above fail. A link does not get here from KindOfFile, since
  // stat reports its target.
  return FileKind::kDevice;  // character and block devices
}

FileKind KindOfFile(const QByteArray& path) {
  struct stat info;
  // info is filled only when stat succeeds, so the mode is read after this test. A link whose
  // target is gone fails here too.
  if (path.isEmpty() || ::stat(path.constData(), &info) != 0) return FileKind::kMissing;
  return KindOfMode(info.st_mode);
}

QString FileKindWord(FileKind kind) {
  for (const KindWord& entry : kKindWords) {
    if (entry.kind == kind) return QLatin1String(entry.word);
  }
  return QString();
}

}  // namespace kdl
