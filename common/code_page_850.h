// Code page 850, the DOS code page keytable sources are written in and the
// compiler numbers characters by: the Unicode character of each byte and
// back. The national character tables are built with it, and qdv converts
// UTF-8 sources to it and shows source lines from it.
//
// Below 0x80 the code page is ASCII. Constant data and pure functions,
// usable at compile time; nothing here fails (a character the code page
// lacks gives -1).
#ifndef QDV_COMMON_CODE_PAGE_850_H_
#define QDV_COMMON_CODE_PAGE_850_H_

#include <stddef.h>
#include <stdint.h>

#include <array>

namespace qdv {

// The characters of the bytes 0x80-0xFF.
inline constexpr auto kCodePage850High = std::to_array<char16_t>({
    u'Ç', u'ü', u'é', u'â', u'ä', u'à', u'å', u'ç',  // 80-87
    u'ê', u'ë', u'è', u'ï', u'î', u'ì', u'Ä', u'Å',  // 88-8F
    u'É', u'æ', u'Æ', u'ô', u'ö', u'ò', u'û', u'ù',  // 90-97
    u'ÿ', u'Ö', u'Ü', u'ø', u'£', u'Ø', u'×', u'ƒ',  // 98-9F
    u'á', u'í', u'ó', u'ú', u'ñ', u'Ñ', u'ª', u'º',  // A0-A7
    u'¿', u'®', u'¬', u'½', u'¼', u'¡', u'«', u'»',  // A8-AF
    u'░', u'▒', u'▓', u'│', u'┤', u'Á', u'Â', u'À',  // B0-B7
    u'©', u'╣', u'║', u'╗', u'╝', u'¢', u'¥', u'┐',  // B8-BF
    u'└', u'┴', u'┬', u'├', u'─', u'┼', u'ã', u'Ã',  // C0-C7
    u'╚', u'╔', u'╩', u'╦', u'╠', u'═', u'╬', u'¤',  // C8-CF
    u'ð', u'Ð', u'Ê', u'Ë', u'È', u'ı', u'Í', u'Î',  // D0-D7
    u'Ï', u'┘', u'┌', u'█', u'▄', u'¦', u'Ì', u'▀',  // D8-DF
    u'Ó', u'ß', u'Ô', u'Ò', u'õ', u'Õ', u'µ', u'þ',  // E0-E7
    u'Þ', u'Ú', u'Û', u'Ù', u'ý', u'Ý', u'¯', u'´',  // E8-EF
    u'\u00AD', u'±', u'‗', u'¾', u'¶', u'§', u'÷', u'¸',  // F0-F7
    u'°', u'¨', u'·', u'¹', u'³', u'²', u'■', u'\u00A0',  // F8-FF
});
static_assert(kCodePage850High.size() == 0x100 - 0x80);

// The Unicode code point of a code page 850 byte.
constexpr uint32_t Cp850ToUnicode(uint8_t byte) {
  return byte < 0x80 ? byte : kCodePage850High[byte - 0x80];
}

// The code page 850 byte of a code point, or -1 when the code page has none.
constexpr int UnicodeToCp850(uint32_t code_point) {
  if (code_point < 0x80) return static_cast<int>(code_point);
  for (size_t i = 0; i < kCodePage850High.size(); ++i) {
    if (kCodePage850High[i] == code_point) return static_cast<int>(0x80 + i);
  }
  return -1;
}

}  // namespace qdv

#endif  // QDV_COMMON_CODE_PAGE_850_H_
