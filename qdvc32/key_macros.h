// Predefined key macros: a key line that names one (KEY-LEFT, K-FN5, ...)
// gets several assignments at once, one per row of the macro table, so the
// key behaves like its PC keyboard counterpart in every keyboard state.
#ifndef QDV_QDVC32_KEY_MACROS_H_
#define QDV_QDVC32_KEY_MACROS_H_

#include <string>

#include "qdvc32/compile_session.h"

namespace qdvc32 {

struct MacroRow {
  const char* name;
  const char* condition;  // layer and attribute items
  const char* value;      // the value text, without its quotes
};

extern const MacroRow kFirstMacroTable[104];
extern const MacroRow kSecondMacroTable[16];

// Compiles the rows of every macro named in `rest` (the rest of the line as
// read) for `key_code`. Returns false when the rest names no macro.
bool ExpandMacros(CompileSession& session, int key_code, const std::string& rest);

}  // namespace qdvc32

#endif  // QDV_QDVC32_KEY_MACROS_H_
