// What a name in the file field stands for on disk, as kdl decides whether
// to read or write it: nothing, a regular file, a folder, or something that
// is no file to read or write: a FIFO (opening it waits for a writer), a
// device (reading it may never end, writing it changes the device), a
// socket. Links are followed, as opening the name would follow them.
//
// Pure apart from asking the file system; any thread.
#ifndef QDV_KDL_FILE_KIND_H_
#define QDV_KDL_FILE_KIND_H_

#include <sys/types.h>

#include <QByteArray>
#include <QString>

namespace kdl {

enum class FileKind { kMissing, kRegular, kFolder, kFifo, kDevice, kSocket };

FileKind KindOfMode(mode_t mode);

// The kind of what `path` (the bytes of the name) names; kMissing when it
// cannot be looked at (no such name, no right to the folder).
FileKind KindOfFile(const QByteArray& path);

// "folder", "FIFO", "device", "socket": how a message names a kind that is
// not a regular file; empty for kMissing and kRegular.
QString FileKindWord(FileKind kind);

}  // namespace kdl

#endif  // QDV_KDL_FILE_KIND_H_
