/*
 * Turns the text of a key's value into scancode bytes while simulating the keyboard that receives
 * them. Run walks the text once; characters and key names select a state type, a list of modifier
 * actions that add only the presses and releases the simulated state still needs. Every byte goes
 * out through Append, which feeds it to Track, so the state follows the output; a byte added any
 * other way would make later actions wrong. An opening brace saves the state and its closing brace
 * returns to it. Cleanup edits the finished bytes without tracking, so it has to come last.
 */
#include "qdvc32/scancode_conversion.h"

#include <vector>

#include "common/character_tables.h"
#include "qdvc32/assignment_list.h"
#include "qdvc32/key_names.h"

namespace qdvc32 {
namespace {

using qdv::CharacterEntry;
using qdv::CharEntry;
using qdv::DeadKeySequence;
using qdv::EntryDeadKey;
using qdv::EntryMake;
using qdv::EntryStateType;
using qdv::kKeypadDigitMake;

// Modifier byte: what is held or on.
enum : uint8_t {
  kRightShift = 0x01, kLeftShift = 0x02, kCtrl = 0x04, kAlt = 0x08,
  // Here a lock bit means that the lock is on. The same bit in the extended byte means that its
  // key is down, so a repeated make can be told from a new press.
  kScrollOn = 0x10, kNumOn = 0x20, kCapsOn = 0x40,
  kShiftCtrlAlt = 0x0F,
};
// Extended byte: pending prefixes and the keys of the right-hand block.
enum : uint8_t {
  // Both prefix bits together stand for a pending E2.
  kE0Pending = 0x01, kE1Pending = 0x02, kRightCtrl = 0x04, kAltGrHeld = 0x08,
  kScrollDown = 0x10, kNumDown = 0x20, kCapsDown = 0x40,
};
// Windows byte.
enum : uint8_t { kLeftWin = 0x01, kRightWin = 0x02, kE0Shift = 0x04, kApp = 0x08 };

// Make codes of the modifier and lock keys; each key's bit in the modifier
// byte (and, for the lock keys and the right-hand keys, in the extended byte)
// is the same.
uint8_t KeyBit(uint8_t code) {
  switch (code) {
    case 0x36: return 0x01;
    case 0x2A: return 0x02;
    case 0x1D: return 0x04;
    case 0x38: return 0x08;
    case 0x46: return 0x10;
    case 0x45: return 0x20;
    case 0x3A: return 0x40;
    default: return 0;
  }
}
bool IsLockCode(uint8_t code) { return code == 0x46 || code == 0x45 || code == 0x3A; }

// The modifier actions: each appends only what the current state needs.
enum Action : uint8_t {
  // Must stay 0: the unfilled tail of each kStateTypes row is zero and so reads as kEnd. The
  // longest row, type 1, has ten actions and kEnd, which fills all 11 columns.
  kEnd,
  kReleaseE0Shift, kReleaseLeftWin, kReleaseRightWin, kReleaseApp,
  kReleaseRightShift, kReleaseLeftShift, kReleaseRightCtrl, kReleaseCtrl,
  kReleaseAltGr, kReleaseAlt,
  kPressLeftShift, kPressRightShift, kPressCtrl, kPressRightCtrl, kPressAlt,
  kPressAltGr, kPressLeftWin, kPressRightWin, kPressE0Shift, kPressApp,
  kCapsOnAction,
  kLowerLetterShift,  // Shift as a lower-case letter needs it
  kUpperLetterShift,  // Shift as an upper-case letter needs it
  kKeypadShift,       // Shift as a keypad digit needs it
};

// The modifier actions of each state type, in order.
constexpr Action kStateTypes[30][11] = {
    /* 0 */ {kEnd},
    /* 1 */ {kReleaseE0Shift, kReleaseLeftWin, kReleaseRightWin, kReleaseApp,
             kReleaseRightShift, kReleaseLeftShift, kReleaseRightCtrl,
             kReleaseCtrl, kReleaseAltGr, kReleaseAlt, kEnd},
    /* 2 */ {kReleaseE0Shift, kReleaseLeftWin, kReleaseRightWin, kReleaseApp,
             kReleaseRightCtrl, kReleaseCtrl, kReleaseAltGr, kReleaseAlt,
             kPressLeftShift, kEnd},
    /* 3 */ {kReleaseE0Shift, kReleaseLeftWin, kReleaseRightWin, kReleaseApp,
             kReleaseRightShift, kReleaseLeftShift, kReleaseAltGr, kReleaseAlt,
             kPressCtrl, kEnd},
    /* 4 */ {kEnd},
    /* 5 */ {kReleaseE0Shift, kReleaseLeftWin, kReleaseRightWin, kReleaseApp,
             kReleaseRightShift, kReleaseLeftShift, kReleaseRightCtrl,
             kReleaseCtrl, kReleaseAlt, kPressAltGr, kEnd},
    /* 6 */ {kReleaseRightCtrl, kReleaseCtrl, kReleaseAlt, kReleaseAltGr,
             kLowerLetterShift, kEnd},
    /* 7 */ {kReleaseRightCtrl, kReleaseCtrl, kReleaseAlt, kReleaseAltGr,
             kUpperLetterShift, kEnd},
    /* 8 */ {kReleaseRightCtrl, kReleaseCtrl, kReleaseAlt, kReleaseAltGr,
             kKeypadShift, kEnd},
    /* 9 */ {kReleaseRightShift, kReleaseLeftShift, kReleaseRightCtrl,
             kReleaseCtrl, kReleaseAltGr, kReleaseAlt, kCapsOnAction, kEnd},
    /* 10 */ {kReleaseRightCtrl, kReleaseCtrl, kReleaseAltGr, kReleaseAlt,
              kCapsOnAction, kPressLeftShift, kEnd},
    {kEnd}, {kEnd}, {kEnd}, {kEnd}, {kEnd}, {kEnd}, {kEnd}, {kEnd}, {kEnd},
    /* 20 */ {kPressLeftShift, kEnd},
    /* 21 */ {kPressRightShift, kEnd},
    /* 22 */ {kPressCtrl, kEnd},
    /* 23 */ {kPressRightCtrl, kEnd},
    /* 24 */ {kPressAlt, kEnd},
    /* 25 */ {kPressAltGr, kEnd},
    /* 26 */ {kPressLeftWin, kEnd},
    /* 27 */ {kPressRightWin, kEnd},
    /* 28 */ {kPressE0Shift, kEnd},
    /* 29 */ {kPressApp, kEnd},
};

// What a character without a key of its own releases before Alt and its
// decimal code are typed on the keypad.
constexpr Action kBeforeAltNumber[] = {
    kReleaseE0Shift, kReleaseLeftWin, kReleaseRightWin, kReleaseApp,
    kReleaseLeftShift, kReleaseCtrl, kReleaseAltGr, kReleaseAlt, kPressAlt,
    kEnd};

// One snapshot of the simulated keyboard, as pushed at each opening brace. Only the modifier byte
// gets a start value from the caller; the other two begin with nothing held.
struct KeyboardState {
  uint8_t modifiers = 0;
  uint8_t extended = 0;
  uint8_t windows = 0;
};

// Serves a single conversion. It keeps references to the settings and the output string, so both
// must outlive it.
class ScancodeConverter {
 public:
  ScancodeConverter(const ConversionSettings& settings, uint8_t attributes,
                    std::string* out)
      : settings_(settings),
        make_only_((attributes & kAttrM) != 0),
        out_(*out) {}

  bool Run(std::string_view text, uint8_t start_modifiers);

 private:
  // kFailed makes Run return false. kStop ends with success at once, skipping the closing PopAll
  // and Cleanup.
  enum class Step { kGoOn, kFailed, kStop };

  Step WalkBraced(std::string_view text, size_t& i);
  Step Backslash(std::string_view text, size_t& i, int depth);
  Step Name(std::string_view text, size_t& i);
  void KeyNameRow(int row, bool before_close);

  void ConvertCharacter(uint8_t c, bool setup);
  void DeadKey(int number);
  void ApplyStateType(int type);
  void Do(Action action);
  void Append(uint8_t byte);
  void Track(uint8_t byte);
  void LockMake(uint8_t bit);
  void Push() { stack_.push_back(state_); }
  void Pop();
  void Restore(const KeyboardState& saved);
  void PopAll() { while (!stack_.empty()) Pop(); }
  void Cleanup();

  bool Held(uint8_t bit) const { return (state_.modifiers & bit) != 0; }
  // With shift_lock set, Caps on stands for a held Shift, and the next Shift make ends it (see
  // Track).
  bool ShiftLocked() const { return settings_.shift_lock && Held(kCapsOn); }

  const ConversionSettings& settings_;
  const bool make_only_;
  std::string& out_;
  KeyboardState state_;
  std::vector<KeyboardState> stack_;
  // Set when the text starts with "{\". State types and restoring are then switched off, so
  // escaped bytes go out without modifier codes around them.
  bool raw_ = false;
  bool caps_switched_ = false;
  // True until a key name or a one-character name has been handled; KeyNameRow uses it to release
  // held modifiers once.
  bool first_ = true;
};

// Example: "b" with left Shift held at the start (0x02) gives AA 30 B0 2A. The state type of a
// lower-case letter releases Shift, the letter is typed, and the last Pop presses Shift again.
bool ScancodeConverter::Run(std::string_view text, uint8_t start_modifiers) {
  state_.modifiers = start_modifiers;
  raw_ = text.size() >= 2 && text[0] == '{' && text[1] == '\\';
  // The bottom entry is the state the user holds the keys in; popping it at the end hands the
  // keyboard back that way.
  Push();
  if (!text.empty() && text[0] == '{') ApplyStateType(1);
  int depth = 0;
  size_t i = 0;
  while (i < text.size()) {
    const char ch = text[i];
    Step step = Step::kGoOn;
    if (ch == '{') {
      // Has to come before Push, so that the saved state is the released one and the closing brace
      // returns to it, not to the modifiers held at the start.
      if (depth == 0) ApplyStateType(1);
      Push();
      ++depth;
      ++i;
    } else if (ch == '}' && depth > 0) {
      // Outside braces '}' and '+' fail these depth tests and are typed as plain characters
      // further down.
      Pop();
      --depth;
      ++i;
    } else if (ch == '+' && depth > 0) {
      // A separator; "++" types the plus sign as a held modifier would.
      if (i + 1 < text.size() && text[i + 1] == '+') {
        ConvertCharacter('+', false);
        i += 2;
      } else {
        ++i;
      }
    } else if (ch == '\\') {
      step = Backslash(text, i, depth);
    } else if (depth == 0) {
      ConvertCharacter(static_cast<uint8_t>(ch), true);
      ++i;
    } else {
      // The branches above took '}', '+' and '\', so Name gets at least one character and the loop
      // moves on.
      step = Name(text, i);
    }
    if (step == Step::kFailed) {
      PopAll();
      return false;
    }
    // No PopAll here: for EMPTY it could append restoring codes to an output that must stay empty,
    // and a backslash at the end has already popped everything.
    if (step == Step::kStop) return true;
  }
  // Also closes braces the text left open, then returns to the start state.
  PopAll();
  Cleanup();
  return true;
}

ScancodeConverter::Step ScancodeConverter::Backslash(std::string_view text,
                                                     size_t& i, int depth) {
  const bool at_end = i + 1 >= text.size();
  const char next = at_end ? '\0' : text[i + 1];
  const bool escaped = next == '{' || next == '}' || next == '+' || next == '\\';
  if (depth == 0) {
    if (at_end) {
      ConvertCharacter('\\', true);
      ++i;
    } else {
      // Outside braces an unknown escape keeps its backslash: "\n" types both characters, "\{"
      // only the brace.
      if (!escaped) ConvertCharacter('\\', true);
      ConvertCharacter(static_cast<uint8_t>(next), true);
      i += 2;
    }
    return Step::kGoOn;
  }
  if (at_end) {  // the open braces close and the conversion ends here
    PopAll();
    return Step::kStop;
  }
  if (escaped) {
    // Inside braces an escaped character is typed like a one-character name.
    const bool setup = state_.modifiers == 0 && state_.extended != kAltGrHeld;
    ConvertCharacter(static_cast<uint8_t>(next), setup);
    first_ = false;
    i += 2;
    return Step::kGoOn;
  }
  // Inside braces the only other escape is a hex byte; anything else fails the whole conversion.
  if (next != 'x' && next != 'X') return Step::kFailed;
  i += 2;
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  int digits = 0;
  int value = 0;
  // Takes two digits at most: "\x1E5" reads 1E and leaves the 5 for the next step. With a single
  // digit, that digit is consumed and no byte is added.
  while (digits < 2 && i < text.size() && hex(text[i]) >= 0) {
    value = value * 16 + hex(text[i]);
    ++digits;
    ++i;
  }
  // Only a complete two-digit escape adds its byte, unconverted.
  if (digits == 2) Append(static_cast<uint8_t>(value));
  return Step::kGoOn;
}

ScancodeConverter::Step ScancodeConverter::Name(std::string_view text,
                                                size_t& i) {
  size_t end = i;
  while (end < text.size() && text[end] != '}' && text[end] != '+') ++end;
  std::string name(text.substr(i, end - i));
  i = end;
  if (name.size() > 19) return Step::kFailed;
  // FindKeyName compares exactly and expects upper case. Only ASCII letters are changed, whatever
  // the locale.
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (name.size() == 1) {
    // Setup is left out when a modifier is already held or a lock is on, so in a combination the
    // state type of the character does not release the other keys.
    const bool setup = state_.modifiers == 0 && state_.extended != kAltGrHeld;
    ConvertCharacter(static_cast<uint8_t>(name[0]), setup);
    first_ = false;
    return Step::kGoOn;
  }
  int row = FindKeyName(name);
  // The row is swapped before its bytes are looked up, since Pause sends other codes while Ctrl is
  // held.
  if (row == kPauseRow && Held(kCtrl)) row = kBreakRow;
  if (row == kEmptyRow) {
    // Drops everything converted so far, not just this name.
    out_.clear();
    return Step::kStop;
  }
  if (row >= 0) {
    KeyNameRow(row, end < text.size() && text[end] == '}');
    return Step::kGoOn;
  }
  // Reached only when the table has no such name. {ALT65} gives 38, make and break of the keypad
  // digits 6 and 5, then B8. The digits are checked first, so a bad name fails before adding a
  // byte.
  if (name.size() > 3 && name.compare(0, 3, "ALT") == 0) {
    for (size_t k = 3; k < name.size(); ++k) {
      if (name[k] < '0' || name[k] > '9') return Step::kFailed;
    }
    Append(0x38);
    for (size_t k = 3; k < name.size(); ++k) {
      const uint8_t make = kKeypadDigitMake[name[k] - '0'];
      Append(make);
      Append(make | 0x80);
    }
    Append(0xB8);
    return Step::kGoOn;
  }
  return Step::kFailed;
}

void ScancodeConverter::KeyNameRow(int row, bool before_close) {
  if (!make_only_ || row == kE0ShiftRow) {
    int type = kKeyNames[row].state_type;
    // A plain key that comes first releases whatever is held. After a modifier name first_ is
    // false, so a row of type 0 keeps that modifier pressed.
    if (row >= kNormalRow && type == 0 && first_) type = 1;
    ApplyStateType(type);
  }
  // In make-only mode a modifier name that closes its braces becomes its
  // make string, so the modifier stays pressed.
  if (make_only_ && row <= kLastModifierRow && before_close) row += kMakeRowOffset;
  const KeyName& key = kKeyNames[row];
  // Make-only mode keeps makes and the prefixes in front of them: from E0 4B E0 CB only E0 4B
  // remains, because the second E0 is followed by a break.
  for (int k = 0; k < key.length; ++k) {
    const uint8_t b = key.bytes[k];
    const uint8_t next = k + 1 < key.length ? key.bytes[k + 1] : 0;
    if (!make_only_ || b < 0x80 || (b >= 0xE0 && next != 0 && next < 0x80)) {
      Append(b);
    }
  }
  first_ = false;
}

// With setup the modifiers are brought to exactly what the character's state type asks for.
// Without it, a missing Shift or AltGr is added to what is held.
void ScancodeConverter::ConvertCharacter(uint8_t c, bool setup) {
  const CharEntry entry = CharacterEntry(settings_.language, c);
  if (entry == 0) {
    for (const Action* a = kBeforeAltNumber; *a != kEnd; ++a) Do(*a);
    // Always three digits, leading zeros included: 228 gives 2, 2, 8 and 65 gives 0, 6, 5. Alt was
    // pressed by the last action before this and is released after the loop, which completes the
    // code.
    const int digits[3] = {c / 100, c / 10 % 10, c % 10};
    for (int d : digits) {
      Append(kKeypadDigitMake[d]);
      Append(kKeypadDigitMake[d] | 0x80);
    }
    Do(kReleaseAlt);
    return;
  }
  const int type = EntryStateType(entry);
  if (setup) {
    // The dead key is typed first and may need other modifiers than the character, so the
    // character's own state type is applied after it.
    DeadKey(EntryDeadKey(entry));
    if (!make_only_) ApplyStateType(type);
  } else if (!make_only_) {
    if (type == qdv::kShifted || type == qdv::kUpperLetter) {
      DeadKey(EntryDeadKey(entry));
      Do(kPressLeftShift);
    } else if (type == qdv::kAltGr) {
      Do(kPressAltGr);
    }
  }
  Append(EntryMake(entry));
  if (!make_only_) Append(EntryMake(entry) | 0x80);
}

// The first byte of a sequence is a state type, with 0 leaving the modifiers alone; the make codes
// after it run up to a 0 byte.
void ScancodeConverter::DeadKey(int number) {
  if (number == 0) return;
  const uint8_t* sequence = DeadKeySequence(settings_.language, number);
  if (sequence == nullptr) return;
  if (sequence[0] != 0 && !make_only_) ApplyStateType(sequence[0]);
  for (const uint8_t* code = sequence + 1; *code != 0; ++code) {
    Append(*code);
    Append(*code | 0x80);
  }
}

void ScancodeConverter::ApplyStateType(int type) {
  // The upper bound is the number of rows in kStateTypes.
  if (raw_ || type < 0 || type >= 30) return;
  if (type <= 5 && caps_switched_ && Held(kCapsOn) && !settings_.shift_lock) {
    caps_switched_ = false;
    Append(state_.extended & kCapsDown ? 0xBA : 0x3A);
    Append(state_.extended & kCapsDown ? 0x3A : 0xBA);
  }
  for (const Action* a = kStateTypes[type]; *a != kEnd; ++a) Do(*a);
}

void ScancodeConverter::Do(Action action) {
  // Copies taken before any byte goes out. Append changes state_ through Track, and the Caps
  // action must know for both of its bytes whether the key was down at the start.
  const uint8_t ext = state_.extended;
  const uint8_t win = state_.windows;
  auto e0 = [this](uint8_t code) { Append(0xE0); Append(code); };
  switch (action) {
    case kEnd: break;
    case kReleaseE0Shift: if (win & kE0Shift) e0(0xAA); break;
    case kReleaseLeftWin: if (win & kLeftWin) e0(0xDB); break;
    case kReleaseRightWin: if (win & kRightWin) e0(0xDC); break;
    case kReleaseApp: if (win & kApp) e0(0xDD); break;
    case kReleaseRightShift:
      if (Held(kRightShift)) Append(0xB6);
      // Under shift lock a tap of Shift ends the lock, because its make clears Caps in Track.
      // Where both Shift releases are listed, the second one then finds nothing locked.
      if (ShiftLocked()) { Append(0x36); Append(0xB6); }
      break;
    case kReleaseLeftShift:
      if (Held(kLeftShift)) Append(0xAA);
      if (ShiftLocked()) { Append(0x2A); Append(0xAA); }
      break;
    case kReleaseRightCtrl: if (ext & kRightCtrl) e0(0x9D); break;
    case kReleaseCtrl: if (Held(kCtrl)) Append(0x9D); break;
    case kReleaseAltGr: if (ext & kAltGrHeld) e0(0xB8); break;
    case kReleaseAlt: if (Held(kAlt)) Append(0xB8); break;
    case kPressLeftShift:
      // A locked Shift already counts as pressed, and a further make would end the lock.
      if (!Held(kLeftShift) && !ShiftLocked()) Append(0x2A);
      break;
    case kPressRightShift:
      if (!Held(kRightShift) && !ShiftLocked()) Append(0x36);
      break;
    case kPressCtrl: if (!Held(kCtrl)) Append(0x1D); break;
    case kPressRightCtrl: if (!(ext & kRightCtrl)) e0(0x1D); break;
    case kPressAlt: if (!Held(kAlt)) Append(0x38); break;
    case kPressAltGr: if (!(ext & kAltGrHeld)) e0(0x38); break;
    case kPressLeftWin: if (!(win & kLeftWin)) e0(0x5B); break;
    case kPressRightWin: if (!(win & kRightWin)) e0(0x5C); break;
    case kPressE0Shift: if (!(win & kE0Shift)) e0(0x2A); break;
    case kPressApp: if (!(win & kApp)) e0(0x5D); break;
    case kCapsOnAction:
      // LockMake ignores lock keys while Ctrl is held; state types 9 and 10 therefore release Ctrl
      // before this action. If Caps is down it is released first, so that the press counts as a
      // new one.
      if (!settings_.shift_lock && !Held(kCapsOn)) {
        caps_switched_ = true;
        Append(ext & kCapsDown ? 0xBA : 0x3A);
        Append(ext & kCapsDown ? 0x3A : 0xBA);
      }
      break;
    case kLowerLetterShift:
      // Caps on reverses the case of letters, so a lower-case letter then needs Shift;
      // kUpperLetterShift is the mirror image. With shift lock Caps acts as Shift and is simply
      // released.
      if (!settings_.shift_lock && Held(kCapsOn)) {
        Do(kPressLeftShift);
      } else {
        Do(kReleaseRightShift);
        Do(kReleaseLeftShift);
      }
      break;
    case kUpperLetterShift:
      if (!settings_.shift_lock && Held(kCapsOn)) {
        Do(kReleaseRightShift);
        Do(kReleaseLeftShift);
      } else {
        Do(kPressLeftShift);
      }
      break;
    case kKeypadShift:
      // Num Lock on gives digits without Shift; with it off, Shift selects them.
      if (Held(kNumOn)) {
        Do(kReleaseRightShift);
        Do(kReleaseLeftShift);
      } else {
        Do(kPressLeftShift);
      }
      break;
  }
}

void ScancodeConverter::Append(uint8_t byte) {
  // A 0 byte would end the value early in the stored record. Bytes beyond kMaxConverted are
  // dropped untracked, so the state still matches what was really output.
  if (byte == 0 || out_.size() >= kMaxConverted) return;
  out_.push_back(static_cast<char>(byte));
  Track(byte);
}

void ScancodeConverter::LockMake(uint8_t bit) {
  // A lock switches once per press: in 3A 3A BA the second make finds the key already down and
  // changes nothing.
  if (Held(kCtrl) || (state_.extended & bit)) return;
  state_.extended |= bit;
  // With shift lock a second Caps press leaves the lock on; only a Shift make clears it.
  if (settings_.shift_lock && bit == kCapsOn) {
    state_.modifiers |= bit;
  } else {
    state_.modifiers ^= bit;
  }
}

// Every appended byte moves the simulated keyboard's state.
void ScancodeConverter::Track(uint8_t byte) {
  uint8_t& ext = state_.extended;
  // A prefix is only noted here; the code that follows decides what it meant.
  if (byte >= 0xE0 && byte <= 0xE2) {
    ext |= byte == 0xE0 ? kE0Pending : byte == 0xE1 ? kE1Pending
                                                    : kE0Pending | kE1Pending;
    return;
  }
  const uint8_t code = byte & 0x7F;
  const bool make = (byte & 0x80) == 0;
  const uint8_t bit = KeyBit(code);
  const uint8_t pending = ext & (kE0Pending | kE1Pending);
  if (pending == kE1Pending) {
    // Pause: its Ctrl and Num Lock codes after E1 change nothing.
    if (!(code == 0x38 || code == 0x1D || code == 0x2A || code == 0x36)) {
      // In E1 1D 45 the 1D leaves the prefix pending and the 45 ends it, so neither Ctrl nor Num
      // Lock moves.
      ext &= ~kE1Pending;
    }
    return;
  }
  ext &= ~(kE0Pending | kE1Pending);
  // The one code after E2 is swallowed without effect.
  if (pending == (kE0Pending | kE1Pending)) return;
  if (pending == kE0Pending) {
    uint8_t win_bit = 0;
    // Must be caught before the KeyBit branch: the bits of these two codes, 0x01 and 0x02, mean a
    // pending prefix in the extended byte.
    if (code == 0x2A || code == 0x36) win_bit = kE0Shift;
    else if (code == 0x5B) win_bit = kLeftWin;
    else if (code == 0x5C) win_bit = kRightWin;
    else if (code == 0x5D) win_bit = kApp;
    if (win_bit != 0) {
      state_.windows = make ? state_.windows | win_bit : state_.windows & ~win_bit;
    } else if (bit != 0) {
      if (!make) ext &= ~bit;
      else if (IsLockCode(code)) LockMake(bit);
      else ext |= bit;  // right Ctrl or AltGr
    }
    return;
  }
  if (IsLockCode(code)) {
    // The break of a lock key only marks it as up; the lock itself stays as the make left it.
    if (make) LockMake(bit);
    else ext &= ~bit;
  } else if (bit != 0) {
    if (!make) {
      state_.modifiers &= ~bit;
    } else {
      state_.modifiers |= bit;
      if (settings_.shift_lock && (bit & (kLeftShift | kRightShift))) {
        state_.modifiers &= ~kCapsOn;
      }
    }
  }
}

void ScancodeConverter::Pop() {
  // A copy, since pop_back destroys the entry.
  const KeyboardState saved = stack_.back();
  stack_.pop_back();
  // In make-only and raw conversions the entry is dropped without output, so a modifier made
  // inside the braces stays pressed.
  if (!make_only_ && !raw_) Restore(saved);
}

void ScancodeConverter::Restore(const KeyboardState& saved) {
  auto differs = [&](uint8_t current, uint8_t then, uint8_t bit) {
    return ((current ^ then) & bit) != 0;
  };
  if (differs(state_.modifiers, saved.modifiers, kShiftCtrlAlt)) {
    static constexpr uint8_t kOrder[][2] = {
        {kRightShift, 0x36}, {kLeftShift, 0x2A}, {kCtrl, 0x1D}, {kAlt, 0x38}};
    for (const auto& [bit, code] : kOrder) {
      if (differs(state_.modifiers, saved.modifiers, bit)) {
        // The saved state decides the direction: Ctrl held then and up now gives 1D, the reverse
        // 9D.
        Append(saved.modifiers & bit ? code : code | 0x80);
      }
    }
    static constexpr uint8_t kLocks[][2] = {{kScrollOn, 0x46}, {kNumOn, 0x45}};
    for (const auto& [bit, code] : kLocks) {
      if (!differs(state_.modifiers, saved.modifiers, bit)) continue;
      // Read once, because the first Append below already changes the bit.
      const bool down = state_.extended & bit;
      Append(down ? code | 0x80 : code);
      Append(down ? code : code | 0x80);
    }
    if (differs(state_.modifiers, saved.modifiers, kCapsOn)) {
      if (ShiftLocked()) {
        // A Caps press cannot end a shift lock, but a Shift make does. If left Shift is down it is
        // released and pressed again, so it ends as it began.
        const bool left = Held(kLeftShift);
        Append(left ? 0xAA : 0x2A);
        Append(left ? 0x2A : 0xAA);
      } else {
        const bool down = state_.extended & kCapsDown;
        Append(down ? 0xBA : 0x3A);
        Append(down ? 0x3A : 0xBA);
      }
    }
  }
  // Right Ctrl and AltGr share their codes with the left keys and differ by the E0 in front.
  static constexpr uint8_t kRight[][2] = {{kRightCtrl, 0x1D}, {kAltGrHeld, 0x38}};
  for (const auto& [bit, code] : kRight) {
    if (differs(state_.extended, saved.extended, bit)) {
      Append(0xE0);
      Append(saved.extended & bit ? code : code | 0x80);
    }
  }
  static constexpr uint8_t kWindows[][2] = {
      {kLeftWin, 0x5B}, {kRightWin, 0x5C}, {kApp, 0x5D}, {kE0Shift, 0x2A}};
  for (const auto& [bit, code] : kWindows) {
    if (differs(state_.windows, saved.windows, bit)) {
      Append(0xE0);
      Append(saved.windows & bit ? code : code | 0x80);
    }
  }
}

// Alt is not among these codes, so Cleanup keeps a pair such as 38 B8.
bool IsModifierCode(uint8_t b) {
  return b == 0x1D || b == 0x2A || b == 0x36 || b == 0x9D || b == 0xAA || b == 0xB6;
}

// Removes a modifier pressed and at once released (or released and at once
// pressed again) at the start of each run of Shift and Ctrl codes.
void ScancodeConverter::Cleanup() {
  std::string kept;
  kept.reserve(out_.size());
  size_t i = 0;
  while (i < out_.size()) {
    const uint8_t b = static_cast<uint8_t>(out_[i]);
    // After E0 the same value belongs to another key, such as E0 1D for right Ctrl, and must stay
    // with its prefix.
    const bool after_e0 = i > 0 && static_cast<uint8_t>(out_[i - 1]) == 0xE0;
    if (!IsModifierCode(b) || after_e0) {
      kept.push_back(out_[i++]);
      continue;
    }
    size_t end = i;
    while (end < out_.size() && IsModifierCode(static_cast<uint8_t>(out_[end]))) ++end;
    size_t from = i;
    // Flipping bit 7 turns a make into its break and back, so 2A AA and AA 2A both match. At most
    // one pair goes per run: 2A AA 1D becomes 1D, while 1D 2A AA stays whole.
    if (end - i >= 2 && static_cast<uint8_t>(out_[i + 1]) == (b ^ 0x80)) from = i + 2;
    kept.append(out_, from, end - from);
    i = end;
  }
  out_ = std::move(kept);
}

}  // namespace

bool ConvertScancodes(std::string_view text, uint8_t start_modifiers,
                      uint8_t attributes, const ConversionSettings& settings,
                      std::string* out) {
  // The text must not be a view of *out, which is emptied before it is read. After a false result
  // *out may hold the bytes converted up to the failure.
  out->clear();
  ScancodeConverter converter(settings, attributes, out);
  return converter.Run(text, start_modifiers);
}

}  // namespace qdvc32
