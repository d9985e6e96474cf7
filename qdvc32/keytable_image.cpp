#include "qdvc32/keytable_image.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qdvc32 {
namespace {

void Put16(std::vector<uint8_t>& image, size_t offset, unsigned value) {
  image[offset] = static_cast<uint8_t>(value >> 8);
  image[offset + 1] = static_cast<uint8_t>(value);
}

bool IsDirectKey(const AssignmentList& list) {
  if (list.size() != 1) return false;
  const Assignment& a = list.begin()->second;
  const size_t n = a.bytes.size();
  return a.record.attributes == kAttrStandard && a.record.mask == 0 &&
         (n < 3 || (n == 4 && static_cast<uint8_t>(a.bytes[0]) == 0xE0));
}

// The entry of a direct key: one make code, bit 7 marking an extended key.
uint8_t DirectEntry(const std::string& bytes) {
  if (bytes.empty()) return 0;
  const uint8_t first = static_cast<uint8_t>(bytes[0]);
  if (first != 0xE0) return first;
  const uint8_t second = bytes.size() > 1 ? static_cast<uint8_t>(bytes[1]) : 0;
  return second | 0x80;
}

}  // namespace

int KeyEntryOffset(int code) {
  return code < 142 ? kKeyTable + 2 * code : 2 * code - 12;
}

void KeytableImage::Reset() {
  header_.fill(0);
  std::memcpy(header_.data(), "Zarn", 4);
  const uint8_t fields[] = {0x00, 0x00, 0x01, 0x2E};
  std::memcpy(&header_[kLanguageByte], fields, sizeof fields);
  const uint8_t tones[] = {0x55, 0x02, 0xFF, 0x14, 0x00, 0x04,
                           0x54, 0x04, 0x04, 0x54, 0x01, 0x2E};
  std::memcpy(&header_[kKTone], tones, sizeof tones);
  for (auto& b : blocks_) b.clear();
  block(1) = {0x01, 0xBF, 0x00, 0x00};
  block(2) = {0x2C};
  size_limit_ = kDefaultSizeLimit;
  large_layout_ = false;
}

bool KeytableImage::Build(const AssignmentLists& lists,
                          std::vector<uint8_t>* out) const {
  std::vector<uint8_t>& image = *out;
  // Blocks hold at most 8 * 259 bytes, records stop at the size limit.
  image.assign(kMaxSizeLimit + 1, 0);
  std::memcpy(image.data(), header_.data(), header_.size());
  size_t p = kStandardBlocks;
  if (large_layout_) {
    Put16(image, kLargeMarker, kChainEnd);
    p = kLargeBlocks;
  }
  size_t pending_link = kChainHead;
  for (int type = 1; type <= kBlockTypes; ++type) {
    const std::vector<uint8_t>& data = block(type);
    if (data.empty()) continue;
    Put16(image, pending_link, static_cast<unsigned>(p));
    pending_link = p;
    Put16(image, p, kChainEnd);
    image[p + 2] = static_cast<uint8_t>(type);
    image[p + 3] = static_cast<uint8_t>(data.size() - 1);
    std::memcpy(&image[p + 4], data.data(), data.size());
    p += 4 + data.size();
  }

  const int last_code = large_layout_ ? kKeyCodeCount - 1 : 141;
  for (int code = 0; code <= last_code; ++code) {
    if (code >= 142 && code < 158) continue;  // never assigned
    const AssignmentList& list = lists.List(code);
    if (list.empty()) continue;
    const size_t entry = KeyEntryOffset(code);
    if (IsDirectKey(list)) {
      Put16(image, entry, DirectEntry(list.begin()->second.bytes));
      continue;
    }
    Put16(image, entry, static_cast<unsigned>(p));
    for (auto it = list.begin(); it != list.end(); ++it) {
      const Assignment& a = it->second;
      const size_t n = a.bytes.size();
      if (p + n + 11 > static_cast<size_t>(size_limit_)) return false;
      const bool last = std::next(it) == list.end();
      Put16(image, p, last ? 0 : static_cast<unsigned>(p + n + 6));
      image[p + 2] = a.record.value;
      image[p + 3] = a.record.mask;
      image[p + 4] = a.record.attributes;
      std::memcpy(&image[p + 5], a.bytes.data(), n);
      image[p + 5 + n] = 0;
      p += n + 6;
    }
  }
  Put16(image, kLengthField, static_cast<unsigned>(p));
  image.resize(p);
  return true;
}

bool WriteImageFile(const std::string& path, const std::vector<uint8_t>& image) {
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = true;
  size_t done = 0;
  while (ok && done < image.size()) {
    const ssize_t n = ::write(fd, image.data() + done, image.size() - done);
    if (n > 0) done += static_cast<size_t>(n);
    else ok = false;
  }
  // A keytable is a normal user file: readable by all, as a created file is.
  const mode_t mask = umask(0);
  umask(mask);
  ok = ok && fchmod(fd, 0666 & ~mask) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(temp.c_str());
  return ok;
}

}  // namespace qdvc32
