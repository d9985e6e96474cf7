// What each key does: one list of assignments per key code, each assignment
// a layer condition (value and mask bytes), an attribute byte and the byte
// string the keyboard sends. A list is read in the order the keyboard
// searches it: by mask byte, highest first, then by value byte, lowest
// first.
//
// Cost: an insertion takes constant time however long the lists grow (an
// append, and a look at one bit of the list's set of conditions), and the
// search order is made only when a list is read, for as many assignments
// as the reader asks for; so a source of a million key lines compiles in
// time linear in its length. The byte strings of all lists share one
// buffer.
#ifndef QDV_QDVC32_ASSIGNMENT_LIST_H_
#define QDV_QDVC32_ASSIGNMENT_LIST_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/keytable_format.h"

namespace qdvc32 {

// Layer bits of the value and mask bytes.
enum LayerBit : uint8_t {
  kLayerL = 0x01, kLayerS = 0x02, kLayerC = 0x04, kLayerA = 0x08,
  kLayerSL = 0x10, kLayerNL = 0x20, kLayerCL = 0x40, kLayerK = 0x80
};

// Attribute bits.
enum AttributeBit : uint8_t {
  kAttrK = 0x01, kAttrA = 0x02, kAttrP = 0x04, kAttrM = 0x08,
  kAttrR = 0x10, kAttrL = 0x20, kAttrC = 0x40,
  kAttrStandard = 0x1B  // /S: K, A, M and R
};

struct AssignmentRecord {
  uint8_t value = 0;
  uint8_t mask = 0;
  uint8_t attributes = 0;
};

struct Assignment {
  AssignmentRecord record;
  std::string bytes;  // never holds 0x00
};

// One assignment as a list holds it; `bytes` stays valid until the lists
// change.
struct AssignmentView {
  AssignmentRecord record;
  std::string_view bytes;
};

// The place of an assignment in its list's search order.
constexpr uint16_t SearchKey(const AssignmentRecord& r) {
  return static_cast<uint16_t>((0xFF - r.mask) << 8 | r.value);
}

class AssignmentLists {
 public:
  // Adds an assignment to the list of `key_code`; one with equal value and
  // mask bytes replaces the earlier one, and then the result is true.
  bool Insert(int key_code, Assignment assignment);

  size_t size(int key_code) const { return lists_[key_code].entries.size(); }
  bool empty(int key_code) const { return lists_[key_code].entries.empty(); }

  // The first `limit` assignments of `key_code` in search order (all of
  // them by default).
  std::vector<AssignmentView> InSearchOrder(
      int key_code, size_t limit = std::numeric_limits<size_t>::max()) const;

  void Clear();

 private:
  struct Entry {
    size_t bytes_at;  // in bytes_
    uint32_t bytes_length;
    AssignmentRecord record;
  };
  struct KeyList {
    std::vector<Entry> entries;
    // Which conditions the list holds, one bit per search key; made once
    // the list is too long to scan.
    std::vector<uint64_t> present;
    // Search key to entry, made at the list's first replacement of a long
    // list: a valid source replaces nothing, and never needs it.
    std::unordered_map<uint16_t, uint32_t> positions;
  };

  // The entry of `key` in `list`, or null.
  Entry* Find(KeyList& list, uint16_t key);
  void Append(KeyList& list, uint16_t key, const Entry& entry);

  std::array<KeyList, qdv::kKeyCodeCount> lists_;
  std::string bytes_;
};

}  // namespace qdvc32

#endif  // QDV_QDVC32_ASSIGNMENT_LIST_H_
