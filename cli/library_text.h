// The texts the tool set's libraries hand back (the interface library's
// result texts, the compiler's listing messages), made fit for a UTF-8
// terminal.
//
// The libraries write their texts in the Windows code page 1252, the
// Latin-1 of Windows ("Can\xB4t set com state of COM1." with an acute accent
// for the apostrophe). Into those texts they copy what their caller gave
// them, file names above all, which on this system are UTF-8 already. So a
// text is read as both: a valid UTF-8 sequence stands for itself, and any
// other byte above 0x7F is a code page 1252 character. The code page's five
// unassigned bytes become U+FFFD, never a C1 control code a terminal would
// act on. The code page itself is common/code_page_1252.h, which kdl reads
// its texts with too.
//
// Pure functions; nothing here fails.
#ifndef QDV_CLI_LIBRARY_TEXT_H_
#define QDV_CLI_LIBRARY_TEXT_H_

#include <string>
#include <string_view>

#include "common/code_page_1252.h"

namespace qdv {

// `text`, a library's text, as UTF-8.
std::string LibraryTextToUtf8(std::string_view text);

}  // namespace qdv

#endif  // QDV_CLI_LIBRARY_TEXT_H_
