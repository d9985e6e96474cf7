#include "qdvc32/assignment_list.h"

#include <algorithm>

namespace qdvc32 {
namespace {

// Lists up to this long are searched entry by entry: most keys have a few
// assignments, and need no set of their own.
constexpr size_t kScannedEntries = 16;
constexpr size_t kSearchKeys = 1 << 16;

bool Has(const std::vector<uint64_t>& present, uint16_t key) {
  return (present[key >> 6] >> (key & 63) & 1) != 0;
}

void Mark(std::vector<uint64_t>& present, uint16_t key) {
  present[key >> 6] |= uint64_t{1} << (key & 63);
}

}  // namespace

AssignmentLists::Entry* AssignmentLists::Find(KeyList& list, uint16_t key) {
  std::vector<Entry>& entries = list.entries;
  if (list.present.empty()) {
    for (Entry& entry : entries) {
      if (SearchKey(entry.record) == key) return &entry;
    }
    return nullptr;
  }
  if (!Has(list.present, key)) return nullptr;
  if (list.positions.empty()) {
    for (size_t i = 0; i < entries.size(); ++i) {
      list.positions.emplace(SearchKey(entries[i].record), static_cast<uint32_t>(i));
    }
  }
  return &entries[list.positions.at(key)];
}

void AssignmentLists::Append(KeyList& list, uint16_t key, const Entry& entry) {
  std::vector<Entry>& entries = list.entries;
  if (!list.positions.empty()) list.positions.emplace(key, static_cast<uint32_t>(entries.size()));
  entries.push_back(entry);
  if (!list.present.empty()) {
    Mark(list.present, key);
  } else if (entries.size() > kScannedEntries) {
    list.present.assign(kSearchKeys / 64, 0);
    for (const Entry& e : entries) Mark(list.present, SearchKey(e.record));
  }
}

bool AssignmentLists::Insert(int key_code, Assignment assignment) {
  KeyList& list = lists_[key_code];
  const uint16_t key = SearchKey(assignment.record);
  const Entry entry{bytes_.size(), static_cast<uint32_t>(assignment.bytes.size()),
                    assignment.record};
  bytes_ += assignment.bytes;
  if (Entry* earlier = Find(list, key)) {
    // The replaced bytes stay in the buffer unused: a replacement is rare,
    // and the buffer never outgrows the source.
    *earlier = entry;
    return true;
  }
  Append(list, key, entry);
  return false;
}

std::vector<AssignmentView> AssignmentLists::InSearchOrder(int key_code,
                                                           size_t limit) const {
  const std::vector<Entry>& entries = lists_[key_code].entries;
  std::vector<const Entry*> order;
  order.reserve(entries.size());
  for (const Entry& entry : entries) order.push_back(&entry);
  auto before = [](const Entry* a, const Entry* b) {
    return SearchKey(a->record) < SearchKey(b->record);
  };
  if (limit < order.size()) {
    // Only the first `limit` need their order: linear in the list's length.
    std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(limit),
                     order.end(), before);
    order.resize(limit);
  }
  std::sort(order.begin(), order.end(), before);
  std::vector<AssignmentView> views;
  views.reserve(order.size());
  for (const Entry* entry : order) {
    views.push_back({entry->record, std::string_view(bytes_).substr(entry->bytes_at,
                                                                    entry->bytes_length)});
  }
  return views;
}

void AssignmentLists::Clear() {
  for (KeyList& list : lists_) list = KeyList();
  bytes_.clear();
}

}  // namespace qdvc32
