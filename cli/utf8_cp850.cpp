#include "cli/utf8_cp850.h"

namespace qdv {
namespace {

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
