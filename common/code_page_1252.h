// Windows-1252, the Western code page of Windows: the code page the
// libraries write their own texts in ("Can\xB4t" with an acute accent for the
// apostrophe) and an old kdl.ini, written on Windows, holds its names in.
// The Unicode character of each byte and back.
//
// Below 0x80 the code page is ASCII and from 0xA0 on Latin-1, whose bytes
// are their code points; the 32 bytes between are typographic characters,
// five of them unassigned. Constant data and pure functions, usable at
// compile time; nothing here fails.
#ifndef QDV_COMMON_CODE_PAGE_1252_H_
#define QDV_COMMON_CODE_PAGE_1252_H_

#include <stddef.h>
#include <stdint.h>

#include <array>

namespace qdv {

// What an unassigned byte reads as: U+FFFD, never a C1 control code a
// terminal would act on.
inline constexpr uint32_t kCp1252Unassigned = 0xFFFD;

// The characters of the bytes 0x80-0x9F.
inline constexpr auto kCodePage1252Controls = std::to_array<uint32_t>({
    0x20AC, kCp1252Unassigned, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, kCp1252Unassigned, 0x017D, kCp1252Unassigned,  // 88
    kCp1252Unassigned, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, kCp1252Unassigned, 0x017E, 0x0178,  // 98
});
static_assert(kCodePage1252Controls.size() == 0xA0 - 0x80);

// The Unicode code point of a code page 1252 byte (kCp1252Unassigned for
// the five bytes without a character).
constexpr uint32_t Cp1252ToUnicode(uint8_t byte) {
  if (byte >= 0x80 && byte < 0xA0) return kCodePage1252Controls[byte - 0x80];
  return byte;
}

// The code page 1252 byte of a code point, or -1 when the code page has none.
constexpr int UnicodeToCp1252(uint32_t code_point) {
  if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF)) {
    return static_cast<int>(code_point);
  }
  if (code_point == kCp1252Unassigned) return -1;
  for (size_t i = 0; i < kCodePage1252Controls.size(); ++i) {
    if (kCodePage1252Controls[i] == code_point) return static_cast<int>(0x80 + i);
  }
  return -1;
}

}  // namespace qdv

#endif  // QDV_COMMON_CODE_PAGE_1252_H_
