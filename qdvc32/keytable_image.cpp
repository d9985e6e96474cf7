#include "qdvc32/keytable_image.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/atomic_file.h"

namespace qdvc32 {
namespace {

using qdv::kChainEnd;
using qdv::WriteBigEndian16;

// A keytable is a normal user file: what a created file gets.
constexpr mode_t kNewKeytableMode = 0666;

// A key with this one assignment and no other is a direct key.
bool IsDirectKey(const AssignmentView& a) {
  const size_t n = a.bytes.size();
  return a.record.attributes == kAttrStandard && a.record.mask == 0 &&
         (n < 3 || (n == 4 && static_cast<uint8_t>(a.bytes[0]) == 0xE0));
}

// Records take 6 bytes at least, so no more than this many of a list can be
// laid out from `p` before one would pass `size_limit`.
size_t RecordsThatMayFit(size_t p, int size_limit) {
  const size_t limit = static_cast<size_t>(size_limit);
  return p >= limit ? 1 : (limit - p) / 6 + 1;
}

// The entry of a direct key: one make code, bit 7 marking an extended key.
uint8_t DirectEntry(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const uint8_t first = static_cast<uint8_t>(bytes[0]);
  if (first != 0xE0) return first;
  const uint8_t second = bytes.size() > 1 ? static_cast<uint8_t>(bytes[1]) : 0;
  return second | 0x80;
}

}  // namespace

void KeytableImage::Reset() {
  header_.fill(0);
  std::copy(qdv::kKeytableSignature.begin(), qdv::kKeytableSignature.end(),
            header_.begin());
  const uint8_t fields[] = {0x00, 0x00, 0x01, 0x2E};
  std::memcpy(&header_[qdv::kLanguageByteOffset], fields, sizeof fields);
  // Tones, hotkeys and the chain head, which starts out as the chain's end.
  const uint8_t tones[] = {0x55, 0x02, 0xFF, 0x14, 0x00, 0x04,
                           0x54, 0x04, 0x04, 0x54, 0x01, 0x2E};
  static_assert(qdv::kKToneOffset + sizeof tones == qdv::kStandardBlocksOffset);
  std::memcpy(&header_[qdv::kKToneOffset], tones, sizeof tones);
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
  size_t p = qdv::kStandardBlocksOffset;
  if (large_layout_) {
    WriteBigEndian16(image, qdv::kLargeMarkerOffset, kChainEnd);
    p = qdv::kLargeBlocksOffset;
  }
  size_t pending_link = qdv::kChainHeadOffset;
  for (int type = 1; type <= qdv::kBlockTypeCount; ++type) {
    const std::vector<uint8_t>& data = block(type);
    if (data.empty()) continue;
    WriteBigEndian16(image, pending_link, static_cast<unsigned>(p));
    pending_link = p;
    WriteBigEndian16(image, p, kChainEnd);
    image[p + 2] = static_cast<uint8_t>(type);
    image[p + 3] = static_cast<uint8_t>(data.size() - 1);
    std::memcpy(&image[p + qdv::kBlockHeaderSize], data.data(), data.size());
    p += qdv::kBlockHeaderSize + data.size();
  }

  const int last_code =
      large_layout_ ? qdv::kKeyCodeCount - 1 : qdv::kLastStandardKeyCode;
  for (int code = 0; code <= last_code; ++code) {
    // Never assigned: no key name gives these codes.
    if (code > qdv::kLastStandardKeyCode && code < qdv::kFirstLargeKeyCode) continue;
    if (lists.empty(code)) continue;
    const size_t fit = RecordsThatMayFit(p, size_limit_);
    // Only as many as may fit are put in order: a list longer than that
    // fails the limit within them.
    const std::vector<AssignmentView> list = lists.InSearchOrder(code, fit);
    const size_t entry = qdv::KeyEntryOffset(code);
    if (lists.size(code) == 1 && IsDirectKey(list.front())) {
      WriteBigEndian16(image, entry, DirectEntry(list.front().bytes));
      continue;
    }
    WriteBigEndian16(image, entry, static_cast<unsigned>(p));
    for (size_t i = 0; i < list.size(); ++i) {
      const AssignmentView& a = list[i];
      const size_t n = a.bytes.size();
      if (p + n + 11 > static_cast<size_t>(size_limit_)) return false;
      const bool last = i + 1 == lists.size(code);
      WriteBigEndian16(image, p, last ? 0 : static_cast<unsigned>(p + n + 6));
      image[p + 2] = a.record.value;
      image[p + 3] = a.record.mask;
      image[p + 4] = a.record.attributes;
      std::memcpy(&image[p + 5], a.bytes.data(), n);
      image[p + 5 + n] = 0;
      p += n + 6;
    }
    // Never reached with records left over: one of the first `fit` passed
    // the limit.
    if (list.size() < lists.size(code)) return false;
  }
  WriteBigEndian16(image, qdv::kLengthOffset, static_cast<unsigned>(p));
  image.resize(p);
  return true;
}

bool WriteImageFile(const std::string& path, const std::vector<uint8_t>& image) {
  return platform::WriteFileAtomically(path, image, kNewKeytableMode);
}

}  // namespace qdvc32
