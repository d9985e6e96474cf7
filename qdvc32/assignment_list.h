// What each key does: one list of assignments per key code, each assignment
// a layer condition (value and mask bytes), an attribute byte and the byte
// string the keyboard sends. Lists stay sorted the way the keyboard searches
// them: by mask byte, highest first, then by value byte, lowest first.
#ifndef QDV_QDVC32_ASSIGNMENT_LIST_H_
#define QDV_QDVC32_ASSIGNMENT_LIST_H_

#include <array>
#include <cstdint>
#include <map>
#include <string>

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

// The assignments of one key, iterated in search order. Keyed by
// SearchKey(), so inserting stays cheap however long a list grows.
using AssignmentList = std::map<uint16_t, Assignment>;

constexpr uint16_t SearchKey(const AssignmentRecord& r) {
  return static_cast<uint16_t>((0xFF - r.mask) << 8 | r.value);
}

class AssignmentLists {
 public:
  // Inserts in search order; an assignment with equal value and mask bytes
  // replaces the earlier one, and then the result is true.
  bool Insert(int key_code, Assignment assignment);

  const AssignmentList& List(int key_code) const { return lists_[key_code]; }
  void Clear();

 private:
  std::array<AssignmentList, qdv::kKeyCodeCount> lists_;
};

}  // namespace qdvc32

#endif  // QDV_QDVC32_ASSIGNMENT_LIST_H_
