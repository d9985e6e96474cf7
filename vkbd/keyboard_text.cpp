#include "vkbd/keyboard_text.h"

#include <stdint.h>
#include <stdio.h>

#include "common/code_page_850.h"

namespace vkbd {
namespace {

bool ControlByte(uint32_t c) { return c < 0x20 || c == 0x7F; }

std::string CodePoint(uint32_t c) {
  char text[16];
  snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
  return text;
}

void AppendUtf8(uint32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | c >> 6));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | c >> 12));
    out->push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The next character of `utf8` at `*at` (moved past it), or -1 when the
// bytes there are not UTF-8 (overlong forms and surrogates included).
int64_t NextCharacter(std::string_view utf8, size_t* at) {
  const auto lead = static_cast<unsigned char>(utf8[*at]);
  size_t extra = 0;
  uint32_t c = 0;
  uint32_t least = 0;
  if (lead < 0x80) {
    ++*at;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, c = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, c = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, c = lead & 0x07, least = 0x10000;
  } else {
    return -1;
  }
  if (utf8.size() - *at <= extra) return -1;
  for (size_t i = 1; i <= extra; ++i) {
    const auto next = static_cast<unsigned char>(utf8[*at + i]);
    if ((next & 0xC0) != 0x80) return -1;
    c = c << 6 | (next & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
  *at += extra + 1;
  return c;
}

}  // namespace

bool TypeableText(std::string_view text, std::string* why) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (ControlByte(c)) {
      char hex[8];
      snprintf(hex, sizeof hex, "0x%02X", c);
      *why = std::string("character ") + std::to_string(i + 1) + " (" + hex +
             ") is a control character, which the keyboard cannot type";
      return false;
    }
  }
  return true;
}

bool KeyboardTextOf(std::string_view utf8, std::string* text, std::string* why) {
  text->clear();
  size_t at = 0;
  while (at < utf8.size()) {
    const size_t start = at;
    const int64_t c = NextCharacter(utf8, &at);
    if (c < 0) {
      *why = "byte " + std::to_string(start + 1) + " is not UTF-8";
      return false;
    }
    const auto point = static_cast<uint32_t>(c);
    const std::string shown(utf8.substr(start, at - start));
    if (ControlByte(point)) {
      *why = CodePoint(point) +
             " is a control character, which the keyboard cannot type";
      return false;
    }
    const int byte = qdv::UnicodeToCp850(point);
    if (byte < 0) {
      *why = "\"" + shown + "\" (" + CodePoint(point) +
             ") is not in the keyboard's code page 850";
      return false;
    }
    text->push_back(static_cast<char>(byte));
  }
  return true;
}

std::string ShownText(std::string_view text) {
  std::string shown;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (ControlByte(c)) {
      char escaped[8];
      snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    } else if (c == '\\') {
      shown += "\\\\";
    } else {
      AppendUtf8(qdv::Cp850ToUnicode(c), &shown);
    }
  }
  return shown;
}

}  // namespace vkbd
