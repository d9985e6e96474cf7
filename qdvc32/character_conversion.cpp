/*
 * Converts a value text to character codes in one pass from left to right. ConvertCharacters
 * decides at each position between a doubled brace, a braced name, a backslash escape and a plain
 * character; BracedName moves the shared index past the closing brace only when it succeeds. Put
 * does all the appending, so the size limit and the ban on zero bytes hold on every path.
 */
#include "qdvc32/character_conversion.h"

#include "qdvc32/scancode_conversion.h"

namespace qdvc32 {
namespace {

struct ControlName {
  std::string_view name;
  char code;
};

constexpr ControlName kControlNames[] = {
    {"BACKSPACE", 0x08}, {"BS", 0x08},     {"ESC", 0x1B},    {"TAB", 0x09},
    {"HT", 0x09},        {"RETURN", 0x0D}, {"ENTER", 0x0D},  {"CR", 0x0D},
    {"LINEFEED", 0x0A},  {"LF", 0x0A},     {"DEL", 0x7F},
};

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Characters past the limit are dropped without an error and the scan goes on, so a bad name
// further along still makes the conversion fail.
void Put(std::string* out, char c) {
  if (c != 0 && out->size() < kMaxConverted) out->push_back(c);
}

// Converts the braced name at text[i] (the opening brace); false on failure.
bool BracedName(std::string_view text, size_t& i, std::string* out) {
  size_t end = i + 1;
  while (end < text.size() && text[end] != '}' && text[end] != '+') ++end;
  std::string name(text.substr(i + 1, end - i - 1));
  if (name.empty() || name.size() > 19) return false;
  for (char& c : name) c = Upper(c);
  if (name == "SHIFT" || name == "CTRL") {
    // The separator, then exactly one character before the closing brace.
    if (end + 2 >= text.size() || text[end] != '+' || text[end + 1] == '}' ||
        text[end + 2] != '}') {
      return false;
    }
    const char c = text[end + 1];
    // CTRL keeps the low five bits: c is 0x63 and gives 0x03, while @ is 0x40 and gives 0, which
    // Put drops.
    Put(out, name == "SHIFT" ? Upper(c) : static_cast<char>(c & 0x1F));
    i = end + 3;
    return true;
  }
  if (end >= text.size() || text[end] != '}') return false;
  for (const ControlName& control : kControlNames) {
    if (name == control.name) {
      Put(out, control.code);
      i = end + 1;
      return true;
    }
  }
  return false;
}

}  // namespace

bool ConvertCharacters(std::string_view text, std::string* out) {
  out->clear();
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '{' && i + 1 < text.size() && text[i + 1] == '{') {
      Put(out, '{');
      i += 2;
    } else if (c == '{') {
      // A backslash at the very end has nothing to escape and is kept as itself by the last
      // branch.
      if (!BracedName(text, i, out)) return false;
    } else if (c == '\\' && i + 1 < text.size()) {
      Put(out, text[i + 1]);
      i += 2;
    } else {
      Put(out, c);
      ++i;
    }
  }
  return true;
}

}  // namespace qdvc32
