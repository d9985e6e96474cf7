#include "qdvc32/assignment_list.h"

namespace qdvc32 {

bool AssignmentLists::Insert(int key_code, Assignment assignment) {
  std::vector<Assignment>& list = lists_[key_code];
  const AssignmentRecord& r = assignment.record;
  for (Assignment& old : list) {
    if (old.record.mask == r.mask && old.record.value == r.value) {
      old = std::move(assignment);
      return true;
    }
  }
  auto at = list.begin();
  while (at != list.end() &&
         !(at->record.mask == r.mask && at->record.value > r.value) &&
         !(at->record.mask < r.mask)) {
    ++at;
  }
  list.insert(at, std::move(assignment));
  return false;
}

void AssignmentLists::Clear() {
  for (auto& list : lists_) list.clear();
}

}  // namespace qdvc32
