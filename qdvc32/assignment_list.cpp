#include "qdvc32/assignment_list.h"

namespace qdvc32 {

bool AssignmentLists::Insert(int key_code, Assignment assignment) {
  const uint16_t key = SearchKey(assignment.record);
  auto [at, inserted] = lists_[key_code].try_emplace(key, std::move(assignment));
  if (!inserted) at->second = std::move(assignment);
  return !inserted;
}

void AssignmentLists::Clear() {
  for (auto& list : lists_) list.clear();
}

}  // namespace qdvc32
