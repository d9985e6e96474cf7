// The binary keytable being compiled: the header (signature, language and
// serial bytes, length, key table, tones, hotkeys), the configuration blocks
// and the size limit, and the layout of the finished image with its key
// records.
//
// All numbers in the image are big-endian; file offsets are keyboard memory
// addresses. The image never exceeds 65535 bytes, so its 16-bit links and
// length always address it.
#ifndef QDV_QDVC32_KEYTABLE_IMAGE_H_
#define QDV_QDVC32_KEYTABLE_IMAGE_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "qdvc32/assignment_list.h"

namespace qdvc32 {

// Offsets of the header fields.
enum ImageOffset : int {
  kLanguageByte = 4,
  kSerialByte = 5,
  kLengthField = 6,
  kKeyTable = 8,
  kKTone = 292,          // volume, then duration
  kATone = 294,
  kHotkey0 = 296,        // value, mask, key
  kHotkey1 = 299,
  kChainHead = 302,
  kStandardBlocks = 304,
  kLargeMarker = 398,
  kLargeBlocks = 400,
};

constexpr int kBlockTypes = 8;
constexpr size_t kMaxBlockData = 255;
constexpr int kDefaultSizeLimit = 8000;
constexpr int kMaxSizeLimit = 65535;
constexpr uint16_t kChainEnd = 0x012E;  // the chain head's own offset

class KeytableImage {
 public:
  KeytableImage() { Reset(); }

  // The defaults of a new compilation.
  void Reset();

  uint8_t& header(int offset) { return header_[offset]; }
  uint8_t header(int offset) const { return header_[offset]; }

  // Data of configuration block `type` (1..8).
  std::vector<uint8_t>& block(int type) { return blocks_[type - 1]; }
  const std::vector<uint8_t>& block(int type) const { return blocks_[type - 1]; }

  int size_limit() const { return size_limit_; }
  void set_size_limit(int limit) {
    size_limit_ = limit > kMaxSizeLimit ? kMaxSizeLimit : limit;
  }
  void set_large_layout() { large_layout_ = true; }
  bool large_layout() const { return large_layout_; }

  // Lays out the blocks and the key records of `lists`. False when a record
  // would come within 5 bytes of the size limit.
  bool Build(const AssignmentLists& lists, std::vector<uint8_t>* image) const;

 private:
  std::array<uint8_t, kStandardBlocks> header_;
  std::array<std::vector<uint8_t>, kBlockTypes> blocks_;
  int size_limit_ = kDefaultSizeLimit;
  bool large_layout_ = false;
};

// The offset of key code `code`'s entry in the image.
int KeyEntryOffset(int code);

// Writes `image` to `path` through a temporary file in the same folder and a
// rename, so a failed write leaves an existing file untouched.
bool WriteImageFile(const std::string& path, const std::vector<uint8_t>& image);

}  // namespace qdvc32

#endif  // QDV_QDVC32_KEYTABLE_IMAGE_H_
