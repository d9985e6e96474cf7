/*
 * Compiles the lines that bind keys: key assignments, the DEF line that sets their default record,
 * and the two hotkeys. They share ParseLayerAndAttributes, which reads the signs in front of a
 * value from the session's cursor into a record; ReadValueExpression then continues at the same
 * cursor. Assignments go into the session's lists, hotkeys straight into the image header.
 */
#include "qdvc32/key_assignment.h"

#include "common/key_positions.h"
#include "qdvc32/key_macros.h"
#include "qdvc32/value_expression.h"

namespace qdvc32 {
namespace {

struct Letter {
  std::string_view name;
  uint8_t bit;
};

// Searched by prefix in this order, so the two-letter layers win.
constexpr Letter kLayers[] = {{"K", kLayerK},   {"CL", kLayerCL}, {"NL", kLayerNL},
                              {"SL", kLayerSL}, {"A", kLayerA},   {"C", kLayerC},
                              {"S", kLayerS},   {"L", kLayerL}};
constexpr Letter kAttributes[] = {{"K", kAttrK}, {"A", kAttrA}, {"P", kAttrP},
                                  {"M", kAttrM}, {"R", kAttrR}, {"L", kAttrL},
                                  {"C", kAttrC}, {"S", kAttrStandard}};

template <size_t N>
const Letter* FindPrefix(const Letter (&letters)[N], std::string_view text) {
  for (const Letter& letter : letters) {
    if (text.substr(0, letter.name.size()) == letter.name) return &letter;
  }
  return nullptr;
}

void ApplyAttribute(const Letter& letter, AssignmentRecord& record) {
  if (letter.name == "S") {
    // Drops the attributes collected so far except P, so /A/P/S leaves P and S, while /S/A has
    // both S and A.
    record.attributes = (record.attributes & kAttrP) | kAttrStandard;
    record.value &= ~kLayerK;
    record.mask &= ~kLayerK;
  } else {
    record.attributes |= letter.bit;
  }
}

void ApplyLayer(const Letter& letter, char sign, AssignmentRecord& record) {
  if (letter.bit == kLayerK) {
    // "+K": the K bit is not tested; "-K": it must be on.
    if (sign == '+') record.mask &= ~kLayerK;
    else record.value |= kLayerK;
    return;
  }
  // A layer named with either sign is tested; only '+' sets the value bit that asks for it to be
  // on.
  record.mask |= letter.bit;
  if (sign == '+') record.value |= letter.bit;
}

}  // namespace

// Edits the record as it goes, so after a false return the letters read before the error are still
// in it.
bool ParseLayerAndAttributes(CompileSession& s, AssignmentRecord& record) {
  TextCursor& cursor = s.cursor;
  for (char sign = cursor.Peek(); sign == '/' || sign == '+' || sign == '-';
       sign = cursor.Peek()) {
    std::string_view after = cursor.Remaining().substr(1);
    const bool attribute = sign == '/';
    const Letter* letter = FindPrefix(attribute ? kAttributes : kLayers, after);
    if (letter == nullptr) {
      s.Error(attribute ? "unknown attribut" : "unknown layer chracter");
      cursor.SkipToEnd();
      return false;
    }
    if (attribute) ApplyAttribute(*letter, record);
    else ApplyLayer(*letter, sign, record);
    cursor.Advance(1 + letter->name.size());
  }
  const char next = cursor.Peek();
  if (!cursor.AtEnd() && next != '"' && next != ':' &&
      static_cast<uint8_t>(next) != 0xFF) {
    s.Error("unknown sign. '/+-' expected");
    return false;
  }
  return true;
}

void CompileAssignment(CompileSession& s, int key_code, std::string text,
                       std::string_view duplicate_message) {
  // Each assignment starts from the DEF record, so signs on one key line do not carry over to the
  // next.
  s.current_record = s.default_record;
  s.cursor = TextCursor(std::move(text));
  if (!ParseLayerAndAttributes(s, s.current_record)) return;
  std::string bytes = ReadValueExpression(s);
  if (s.lists.Insert(key_code, Assignment{s.current_record, std::move(bytes)})) {
    s.Error(duplicate_message);
  }
}

void KeyAssignmentLine(CompileSession& s) {
  // A key line of the large types lays the image out large, whether or not
  // it names a key.
  if (qdv::IsLargeKeyboardType(s.keyboard_type)) s.image.set_large_layout();
  const int code = qdv::KeyCodeOf(s.line.first_word, s.keyboard_type);
  if (code < 0) {
    s.Error("unknown keycode");
    return;
  }
  // True means the macros have dealt with the line, and no plain assignment follows.
  if (ExpandMacros(s, code, s.line.rest)) return;
  CompileAssignment(s, code, s.line.rest, "multiple keyassignment");
}

void DefStatement(CompileSession& s) {
  // Starts from the initial record, so a new DEF replaces the previous one instead of adding to
  // it.
  s.default_record = kInitialDefaultRecord;
  ParseLayerAndAttributes(s, s.default_record);
}

void HotkeyStatement(CompileSession& s) {
  const char which = s.line.first_word.back();
  if (which != '0' && which != '1') {
    s.Error("wrong hotkeycode");
    return;
  }
  AssignmentRecord& record = s.current_record;
  // Layers set by DEF do not reach a hotkey.
  record.value = record.mask = 0;
  if (!ParseLayerAndAttributes(s, record)) return;
  record.mask &= ~kLayerK;
  const std::string bytes = ReadValueExpression(s);
  // The modifiers the hotkey's string presses become its condition; the
  // first other make code is its key.
  uint8_t value = record.value;
  uint8_t mask = record.mask;
  uint8_t key = 0;
  // The bytes 1D 2A 3B give the layers C and S and the key 0x3B. E0 53 gives 0x80 | 0x53 = 0xD3.
  // In E0 1D the modifier clears the 0x80 again, so the prefix does not stick to the next key.
  // Other bytes from 0x80 up are skipped, and a string of modifiers alone leaves key 0.
  for (char c : bytes) {
    const uint8_t b = static_cast<uint8_t>(c);
    uint8_t layer = 0;
    if (b == 0x2A || b == 0x36) layer = kLayerS;
    else if (b == 0x1D) layer = kLayerC;
    else if (b == 0x38) layer = kLayerA;
    if (layer != 0) {
      value |= layer;
      mask |= layer;
      key = 0;
    } else if (b == 0xE0) {
      key = 0x80;
    } else if (b < 0x80) {
      key |= b;
      break;
    }
  }
  const int at = which == '0' ? qdv::kHotkey0Offset : qdv::kHotkey1Offset;
  // Written last, so a line rejected above leaves the hotkey's three header bytes as they were.
  s.image.header(at) = value;
  s.image.header(at + 1) = mask;
  s.image.header(at + 2) = key;
}

}  // namespace qdvc32
