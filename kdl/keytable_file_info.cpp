/*
 * Works out the length and checksum texts of one file. The path's kind is checked by name first,
 * then again on the opened descriptor, so the bytes summed belong to the same file that passed the
 * second check. SumBytes gathers length, sum, signature and read error in one pass, and
 * ReadKeytableFileInfo turns that result into text.
 */
#include "kdl/keytable_file_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <span>

#include "common/keytable_format.h"
#include "kdl/file_kind.h"

namespace kdl {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Two owners would close the same number twice, and by then it could belong to another open
  // file.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

struct ByteSum {
  uint64_t length = 0;
  uint32_t sum = 0;
  bool signed_by_tag = false;
  bool failed = false;  // a read error before the end
};

// Reads at most `limit` bytes of `fd` in blocks; a regular file fills every
// block but its last, so the first holds the signature.
ByteSum SumBytes(int fd, uint64_t limit) {
  std::array<uint8_t, 4096> block;
  ByteSum result;
  while (result.length < limit) {
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>(block.size(), limit - result.length));
    const ssize_t n = ::read(fd, block.data(), want);
    // A signal that arrives before any byte was read is no failure, so the same block is asked for
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) result.failed = true;
    // Zero before the limit means the file shrank after fstat; the length then counts the bytes
    // really read.
    if (n <= 0) break;
    const std::span<const uint8_t> bytes(block.data(), static_cast<size_t>(n));
    // Only the first block can hold the tag, which the sum leaves out; for later blocks every byte
    // is added to the running sum.
    if (result.length == 0) {
      result.signed_by_tag = qdv::HasKeytableSignature(bytes);
      result.sum = qdv::KeytableByteSum(bytes);
    } else {
      result.sum = qdv::AddByteSum(result.sum, bytes);
    }
    result.length += static_cast<uint64_t>(n);
  }
  return result;
}

}  // namespace

QString NotAFileText(const QString& kind_word) {
  return QStringLiteral("not a file (%1)!").arg(kind_word);
}

KeytableFileInfo ReadKeytableFileInfo(const QString& name, const QByteArray& path) {
  KeytableFileInfo info;
  const FileKind kind = KindOfFile(path);
  if (name.isEmpty() || kind == FileKind::kMissing || kind == FileKind::kFolder) {
    info.file_name = kNotAvailable.toString();
    return info;
  }
  info.file_name = name;
  if (kind != FileKind::kRegular) {
    info.length = NotAFileText(FileKindWord(kind));
    return info;
  }
  // Without waiting: the name may have become a FIFO since it was looked at.
  const Descriptor file(::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat opened;
  if (file.get() < 0 || ::fstat(file.get(), &opened) != 0) {
    info.length = kCantOpen.toString();
    return info;
  }
  if (!S_ISREG(opened.st_mode)) {
    info.length = NotAFileText(FileKindWord(KindOfMode(opened.st_mode)));
    return info;
  }
  const ByteSum read = SumBytes(file.get(), static_cast<uint64_t>(opened.st_size));
  if (read.failed) {
    info.length = kCantOpen.toString();
    return info;
  }
  if (read.length < qdv::kMinKeytableSize || !read.signed_by_tag) {
    info.length = kFileFormatInvalid.toString();
    return info;
  }
  info.length = QStringLiteral("%1 Byte").arg(read.length);
  // Upper-casing comes before the suffix is added, so the "h" stays small: a sum of 11 gives
  // "000Bh".
  info.checksum =
      QStringLiteral("%1").arg(read.sum, 4, 16, QLatin1Char('0')).toUpper() + QStringLiteral("h");
  return info;
}

}  // namespace kdl
