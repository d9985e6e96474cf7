/*
 * Builds the UTF-8 text in one pass, sequence by sequence.
 */
#include "cli/library_text.h"

#include "cli/utf8_cp850.h"

namespace qdv {

std::string LibraryTextToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    uint32_t code_point;
    size_t length;
    if (DecodeUtf8(text, pos, &code_point, &length)) {
      out.append(text.substr(pos, length));
    } else {
      AppendUtf8(Cp1252ToUnicode(static_cast<uint8_t>(text[pos])), &out);
    }
    // A failed decode advances by length too, so DecodeUtf8 must set it to 1 then.
    pos += length;
  }
  return out;
}

}  // namespace qdv
