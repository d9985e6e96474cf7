// Key assignment lines ("A01 +S/C: "text""), the DEF statement (the default
// layer condition and attributes) and the KEY/HK hotkey statements.
#ifndef QDV_QDVC32_KEY_ASSIGNMENT_H_
#define QDV_QDVC32_KEY_ASSIGNMENT_H_

#include <string>
#include <string_view>

#include "qdvc32/compile_session.h"

namespace qdvc32 {

// Reads the layer items (+S, -NL, ...) and attribute items (/C, /S, ...) at
// the cursor into `record`. Reports and returns false on an unknown letter or
// a sign that may not follow the items.
bool ParseLayerAndAttributes(CompileSession& session, AssignmentRecord& record);

// Compiles `text` (layer items, then a value expression) as one assignment of
// `key_code`; `duplicate_message` is reported when it replaces another. A line
// whose items are malformed assigns nothing.
void CompileAssignment(CompileSession& session, int key_code, std::string text,
                       std::string_view duplicate_message);

// A line whose first word names a key (three characters).
void KeyAssignmentLine(CompileSession& session);

void DefStatement(CompileSession& session);
void HotkeyStatement(CompileSession& session);

}  // namespace qdvc32

#endif  // QDV_QDVC32_KEY_ASSIGNMENT_H_
