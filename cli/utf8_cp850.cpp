#include "cli/utf8_cp850.h"

#include <array>

namespace qdv {
namespace {

// Code page 850, bytes 0x80 to 0xFF, as Unicode code points.
constexpr auto kCp850Upper = std::to_array<uint16_t>({
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // B0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // D0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // D8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // E0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // E8
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // F0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // F8
});
static_assert(kCp850Upper.size() == 0x100 - 0x80);

bool StartsWithByteOrderMark(std::string_view text) {
  return text.substr(0, 3) == "\xEF\xBB\xBF";
}

}  // namespace

bool DecodeUtf8(std::string_view text, size_t pos, uint32_t* code_point,
                size_t* length) {
  *length = 1;
  const uint8_t lead = static_cast<uint8_t>(text[pos]);
  if (lead < 0x80) {
    *code_point = lead;
    return true;
  }
  size_t n;
  uint32_t cp;
  uint32_t smallest;
  if ((lead & 0xE0) == 0xC0) {
    n = 2, cp = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    n = 3, cp = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    n = 4, cp = lead & 0x07, smallest = 0x10000;
  } else {
    return false;
  }
  if (text.size() - pos < n) return false;
  for (size_t i = 1; i < n; ++i) {
    const uint8_t c = static_cast<uint8_t>(text[pos + i]);
    if ((c & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (c & 0x3F);
  }
  if (cp < smallest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return false;
  }
  *code_point = cp;
  *length = n;
  return true;
}

uint32_t Cp850ToUnicode(uint8_t byte) {
  return byte < 0x80 ? byte : kCp850Upper[byte - 0x80];
}

int UnicodeToCp850(uint32_t code_point) {
  if (code_point < 0x80) return static_cast<int>(code_point);
  for (size_t i = 0; i < kCp850Upper.size(); ++i) {
    if (kCp850Upper[i] == code_point) return static_cast<int>(0x80 + i);
  }
  return -1;
}

EncodingScan ScanEncoding(std::string_view text) {
  EncodingScan scan;
  int line = 1;
  for (size_t pos = 0; pos < text.size();) {
    uint32_t cp;
    size_t length;
    if (!DecodeUtf8(text, pos, &cp, &length)) {
      return {TextEncoding::kNotUtf8, line};
    }
    if (cp == '\n') ++line;
    if (cp >= 0x80 && scan.encoding == TextEncoding::kAscii) {
      scan = {TextEncoding::kUtf8, line};
    }
    pos += length;
  }
  return scan;
}

bool Utf8ToCp850(std::string_view text, std::string* out,
                 std::vector<ConversionProblem>* problems) {
  out->clear();
  problems->clear();
  if (StartsWithByteOrderMark(text)) text.remove_prefix(3);
  int line = 1;
  for (size_t pos = 0; pos < text.size();) {
    uint32_t cp;
    size_t length;
    const bool decoded = DecodeUtf8(text, pos, &cp, &length);
    const int byte = decoded ? UnicodeToCp850(cp) : -1;
    if (byte >= 0) {
      out->push_back(static_cast<char>(byte));
    } else if (problems->empty() || problems->back().line != line) {
      problems->push_back({line, decoded ? cp : 0});
    }
    if (decoded && cp == '\n') ++line;
    pos += length;
  }
  return problems->empty();
}

std::string Cp850ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) AppendUtf8(Cp850ToUnicode(static_cast<uint8_t>(c)), &out);
  return out;
}

void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace qdv
