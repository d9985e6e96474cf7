// Decides what a normalised source line is (a key assignment, a statement,
// or nothing) and hands it to its handler.
#ifndef QDV_QDVC32_STATEMENT_DISPATCH_H_
#define QDV_QDVC32_STATEMENT_DISPATCH_H_

#include "qdvc32/compile_session.h"

namespace qdvc32 {

// Compiles the session's current line. Lines with an empty first word (empty,
// comment, or starting with another character) do nothing.
void ProcessLine(CompileSession& session);

}  // namespace qdvc32

#endif  // QDV_QDVC32_STATEMENT_DISPATCH_H_
