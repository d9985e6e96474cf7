// The character conversion: keeps a value text as character codes (for keys
// with the C attribute), with a few names in braces for control characters:
// {SHIFT+c}, {CTRL+c}, {BS}, {ESC}, {TAB}, {RETURN}, {LF}, {DEL}.
#ifndef QDV_QDVC32_CHARACTER_CONVERSION_H_
#define QDV_QDVC32_CHARACTER_CONVERSION_H_

#include <string>
#include <string_view>

namespace qdvc32 {

// Converts `text`; false on an unknown name or a SHIFT/CTRL name not followed
// by exactly one character ("{}" is unknown too). `out` then holds what was
// converted before the failure. At most 240 bytes; a zero is never stored.
bool ConvertCharacters(std::string_view text, std::string* out);

}  // namespace qdvc32

#endif  // QDV_QDVC32_CHARACTER_CONVERSION_H_
