// The value expression reader: quoted texts, "#" character codes and "%" raw
// bytes, converted with the current assignment record into the byte string a
// key sends.
#ifndef QDV_QDVC32_VALUE_EXPRESSION_H_
#define QDV_QDVC32_VALUE_EXPRESSION_H_

#include <string>

#include "qdvc32/compile_session.h"

namespace qdvc32 {

// Reads the value expression at the session's cursor and returns its bytes
// (at most 239, never 0x00). Conversion failures and overlong results are
// reported; what could be converted is kept. May add the C attribute to the
// current record when the GCA option is on.
std::string ReadValueExpression(CompileSession& session);

}  // namespace qdvc32

#endif  // QDV_QDVC32_VALUE_EXPRESSION_H_
