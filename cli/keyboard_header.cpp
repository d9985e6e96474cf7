#include "cli/keyboard_header.h"
#include "platform/string_format.h"

#include <iterator>


namespace qdv {

using platform::Format;
namespace {

// The names the dialog knows, indexed by the high nibble of header byte 4;
// the ninth is empty. The nibbles 9 to F have no entry of their own: they
// show the empty name too, rather than a name read from beyond the table.
constexpr const char* kLanguageNames[] = {"US", "GR", "FR", "UK", "SG", "SF", "IT", "SP", ""};
static_assert(std::size(kLanguageNames) == 9, "eight languages and the empty name");
constexpr size_t kEmptyName = 8;

}  // namespace

const char* HeaderLanguageName(uint8_t byte4) {
  const size_t index = byte4 >> 4;
  return kLanguageNames[index < std::size(kLanguageNames) ? index : kEmptyName];
}

HeaderTexts DecodeHeader(const HeaderRecord& h) {
  HeaderTexts texts;
  texts.firmware_id = Format("%02X%02Xh", h[0], h[1]);
  texts.checksum = Format("%02X%02Xh", h[2], h[3]);
  texts.language = Format("%s (%02X%02Xh)", HeaderLanguageName(h[4]), h[4], h[5]);
  texts.length = Format("%u Byte", static_cast<unsigned>(h[6]) * 256u + h[7]);
  return texts;
}

}  // namespace qdv
