// The keyboard's language, read from its header record: the interface
// library "qdvi32.dll" is loaded by name for the one call of its
// get_qdv_header (the keyboard's first 8 memory bytes, read over the
// interface the text names: "AT", "USB", "COM1", ...) and released again.
// The language is bits 4-7 of the record's byte 4.
//
// Runs on the calling thread and pumps its messages while the keyboard
// answers (the interface library's wait). Not thread-safe.
#ifndef QDV_POS_HEADER_LANGUAGE_H_
#define QDV_POS_HEADER_LANGUAGE_H_

#include <stdint.h>

#include <string>
#include <string_view>

namespace qdvpos {

// The language 0-7; false with *error (the library's own result text among
// it) when the header cannot be read or names no language.
bool ReadHeaderLanguage(std::string_view interface_text, uint8_t* language,
                        std::string* error);

}  // namespace qdvpos

#endif  // QDV_POS_HEADER_LANGUAGE_H_
