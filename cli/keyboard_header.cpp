#include "cli/keyboard_header.h"

#include "common/keyboard_language.h"
#include "platform/string_format.h"

namespace qdv {

using platform::Format;

std::string_view HeaderLanguageName(uint8_t byte4) {
  return LanguageName(LanguageNibble(byte4));
}

HeaderTexts DecodeHeader(const HeaderRecord& header) {
  const HeaderFields f = DecodeHeaderRecord(header);
  HeaderTexts texts;
  texts.firmware_id = Format("%04Xh", f.firmware_id);
  texts.checksum = Format("%04Xh", f.checksum);
  texts.language = std::string(HeaderLanguageName(f.language_byte)) +
                   Format(" (%02X%02Xh)", f.language_byte, f.serial_byte);
  texts.length = Format("%u Byte", static_cast<unsigned>(f.length));
  return texts;
}

}  // namespace qdv
