#include "cli/library_text.h"

#include <array>

#include "cli/utf8_cp850.h"

namespace qdv {
namespace {

constexpr uint32_t kUnassigned = 0xFFFD;

// Code page 1252, bytes 0x80 to 0x9F; from 0xA0 on it is Latin-1, whose
// byte values are their code points.
constexpr auto kCp1252Controls = std::to_array<uint32_t>({
    0x20AC, kUnassigned, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, kUnassigned, 0x017D, kUnassigned,  // 88
    kUnassigned, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, kUnassigned, 0x017E, 0x0178,  // 98
});
static_assert(kCp1252Controls.size() == 0xA0 - 0x80);

}  // namespace

uint32_t Cp1252ToUnicode(uint8_t byte) {
  if (byte >= 0x80 && byte < 0xA0) return kCp1252Controls[byte - 0x80];
  return byte;
}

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
    pos += length;
  }
  return out;
}

}  // namespace qdv
