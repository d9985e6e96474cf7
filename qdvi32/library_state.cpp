#include "qdvi32/library_state.h"

#include <string.h>

#include <algorithm>

namespace qdvi32 {

// The record is at least this long by contract (the window program's is
// 260 bytes); the text is cut so its NUL still fits.
constexpr size_t kRecordSize = 256;

LibraryState g_library_state;

void CopyResultToRecord() {
  LibraryState& state = State();
  if (state.record == nullptr) return;
  size_t length = std::min(state.result_text.size(), kRecordSize - 1);
  memcpy(state.record, state.result_text.data(), length);
  state.record[length] = '\0';
}

}  // namespace qdvi32
