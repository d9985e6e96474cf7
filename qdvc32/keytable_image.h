// The binary keytable being compiled: the header (signature, language and
// serial bytes, length, key table, tones, hotkeys), the configuration blocks
// and the size limit, and the layout of the finished image with its key
// records.
//
// The format itself (offsets, links, checksum) is common/keytable_format.h.
// The image never exceeds 65535 bytes, so its 16-bit links and length always
// address it.
#ifndef QDV_QDVC32_KEYTABLE_IMAGE_H_
#define QDV_QDVC32_KEYTABLE_IMAGE_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/keytable_format.h"
#include "qdvc32/assignment_list.h"

namespace qdvc32 {

constexpr size_t kMaxBlockData = 255;
constexpr int kDefaultSizeLimit = 8000;
constexpr int kMaxSizeLimit = 65535;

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
  std::array<uint8_t, qdv::kStandardBlocksOffset> header_;
  std::array<std::vector<uint8_t>, qdv::kBlockTypeCount> blocks_;
  int size_limit_ = kDefaultSizeLimit;
  bool large_layout_ = false;
};

// Writes `image` to `path` as a whole or not at all (platform/atomic_file.h):
// a new keytable gets mode 0666 less the umask, an existing one keeps its
// mode, and a failed write leaves an existing file untouched.
bool WriteImageFile(const std::string& path, const std::vector<uint8_t>& image);

}  // namespace qdvc32

#endif  // QDV_QDVC32_KEYTABLE_IMAGE_H_
