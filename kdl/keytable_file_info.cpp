#include "kdl/keytable_file_info.h"

#include <QFile>
#include <QFileInfo>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>

#include "common/keytable_format.h"

namespace kdl {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

KeytableFileInfo ReadKeytableFileInfo(const QString& name) {
  KeytableFileInfo info;
  const QFileInfo file_info(name);
  if (name.isEmpty() || !file_info.exists() || file_info.isDir()) {
    info.file_name = kNotAvailable.toString();
    return info;
  }
  info.file_name = name;
  const File file(std::fopen(QFile::encodeName(name).constData(), "rb"));
  if (!file) {
    info.length = kCantOpen.toString();
    return info;
  }
  // Read in blocks: the field may name a file of any size. A regular file
  // fills every block but its last, so the first holds the signature.
  std::array<uint8_t, 4096> block;
  uint64_t length = 0;
  uint32_t sum = 0;
  bool signed_by_tag = false;
  for (;;) {
    const size_t n = std::fread(block.data(), 1, block.size(), file.get());
    if (n == 0) break;
    const std::span<const uint8_t> bytes(block.data(), n);
    if (length == 0) {
      signed_by_tag = qdv::HasKeytableSignature(bytes);
      sum = qdv::KeytableByteSum(bytes);
    } else {
      sum = qdv::AddByteSum(sum, bytes);
    }
    length += n;
  }
  if (length < qdv::kMinKeytableSize || !signed_by_tag) {
    info.length = kFileFormatInvalid.toString();
    return info;
  }
  info.length = QStringLiteral("%1 Byte").arg(length);
  info.checksum =
      QStringLiteral("%1").arg(sum, 4, 16, QLatin1Char('0')).toUpper() + QStringLiteral("h");
  return info;
}

}  // namespace kdl
