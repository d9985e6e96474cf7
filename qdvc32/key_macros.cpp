#include "qdvc32/key_macros.h"

#include <iterator>
#include <string_view>

#include "qdvc32/key_assignment.h"

namespace qdvc32 {

// The table used unless VERSION selects the second one.
constexpr MacroRow kFirstMacroTable[104] = {
    // Cursor and editing keys: plain, with num lock (E0 Shift), and with
    // num lock when the K layer is off.
    {"KEY-LEFT", "+K/A/P/M/R:", "{Left}"},
    {"KEY-LEFT", "+NL-C-S/A/P/M/R:", "{E0Shift+Left}"},
    {"KEY-LEFT", "+NL-C-S-K/P/M/R:", "{\\xE0}{\\x4B}{\\xE0}{\\xAA}"},
    {"KEY-RIGHT", "+K/A/P/M/R:", "{Right}"},
    {"KEY-RIGHT", "+NL-C-S/A/P/M/R:", "{E0Shift+Right}"},
    {"KEY-RIGHT", "+NL-C-S-K/P/M/R:", "{\\xE0}{\\x4D}{\\xE0}{\\xAA}"},
    {"KEY-UP", "+K/A/P/M/R:", "{Up}"},
    {"KEY-UP", "+NL-C-S/A/P/M/R:", "{E0Shift+Up}"},
    {"KEY-UP", "+NL-C-S-K/P/M/R:", "{\\xE0}{\\x48}{\\xE0}{\\xAA}"},
    {"KEY-DOWN", "+K/A/P/M/R:", "{Down}"},
    {"KEY-DOWN", "+NL-C-S/A/P/M/R:", "{E0Shift+Down}"},
    {"KEY-DOWN", "+NL-C-S-K/P/M/R:", "{\\xE0}{\\x50}{\\xE0}{\\xAA}"},
    {"KEY-DEL", "+K/A/P/M/R:", "{Del}"},
    {"KEY-DEL", "+NL-C-S/A/P/M/R:", "{E0Shift+Del}"},
    {"KEY-DEL", "+NL-C-S-K/P/M/R:", "{\\xE0}{\\x53}{\\xE0}{\\xAA}"},
    {"KEY-END", "+K/A/P/M/R:", "{End}"},
    {"KEY-END", "+NL-C-S/A/P/M/R:", "{E0Shift+End}"},
    {"KEY-END", "+NL-C-S-K/P/M/R:", "{\\xE0}{\\x4F}{\\xE0}{\\xAA}"},
    {"KEY-INS", "+K/A/P/M/R:", "{Ins}"},
    {"KEY-INS", "+NL-C-S/A/P/M/R:", "{E0Shift+Ins}"},
    {"KEY-INS", "+NL-C-S-K/P/M/R:", "{\\xE0}{\\x52}{\\xE0}{\\xAA}"},
    {"KEY-HOME", "+K/A/P/M/R:", "{Home}"},
    {"KEY-HOME", "+NL-C-S/A/P/M/R:", "{E0Shift+Home}"},
    {"KEY-HOME", "+NL-C-S-K/P/M/R:", "{\\xE0}{\\x47}{\\xE0}{\\xAA}"},
    {"KEY-PGDN", "+K/A/P/M/R:", "{PgDn}"},
    {"KEY-PGDN", "+NL-C-S/A/P/M/R:", "{E0Shift+PgDn}"},
    {"KEY-PGDN", "+NL-C-S-K/P/M/R:", "{\\xE0}{\\x51}{\\xE0}{\\xAA}"},
    {"KEY-PGUP", "+K/A/P/M/R:", "{PgUp}"},
    {"KEY-PGUP", "+NL-C-S/A/P/M/R:", "{E0Shift+PgUp}"},
    {"KEY-PGUP", "+NL-C-S-K/P/M/R:", "{\\xE0}{\\x49}{\\xE0}{\\xAA}"},
    // Print screen, the double zero and pause.
    {"KEY-PRTSC", "-C-S-A/A/P/R:", "{\\xE0}{\\x2A}{\\xE0}{\\x37}"},
    {"KEY-PRTSC", "-K-C-S-A/A/P/R:", "{\\xE0}{\\xB7}{\\xE0}{\\xAA}"},
    {"KEY-PRTSC", "+K+S/A/P/M/R", "{\\xE0}{\\x37}"},
    {"KEY-PRTSC", "+K+C/A/P/M/R", "{\\xE0}{\\x37}"},
    {"KEY-PRTSC", "+K/A/P/M/R:", "{\\x54}"},
    {"KEY-N00", "-S+NL/P/R:", "{N0}{N0}"},
    {"KEY-N00", "+S-NL/P/R:", "{Shift+N0+N0}"},
    {"KEY-PAUSE", "+C/P/R:", "{Break}"},
    {"KEY-PAUSE", "/P/R:", "{Pause}"},
    // Keys of the function layer: a POS code, the keypad key with num lock
    // and without the L layer, and the same with the L layer and no num lock.
    {"K-FN0", "+K/A/P/M/R:", "{\\x32}"},
    {"K-FN0", "+NL-L+K/A/P/M/R:", "{N0}"},
    {"K-FN0", "-NL+L+K/A/P/M/R:", "{N0}"},
    {"K-FN.", "+K/A/P/M/R:", "{\\x34}"},
    {"K-FN.", "+NL-L+K/A/P/M/R:", "{N.}"},
    {"K-FN.", "-NL+L+K/A/P/M/R:", "{N.}"},
    {"K-FNDIV", "+K/A/P/M/R:", "{\\x35}"},
    {"K-FNDIV", "+NL-L+K/A/P/M/R:", "{DIV}"},
    {"K-FNDIV", "-NL+L+K/A/P/M/R:", "{DIV}"},
    {"K-FN1", "+K/A/P/M/R:", "{\\x24}"},
    {"K-FN1", "+NL-L+K/A/P/M/R:", "{N1}"},
    {"K-FN1", "-NL+L+K/A/P/M/R:", "{N1}"},
    {"K-FN2", "+K/A/P/M/R:", "{\\x25}"},
    {"K-FN2", "+NL-L+K/A/P/M/R:", "{N2}"},
    {"K-FN2", "-NL+L+K/A/P/M/R:", "{N2}"},
    {"K-FN3", "+K/A/P/M/R:", "{\\x26}"},
    {"K-FN3", "+NL-L+K/A/P/M/R:", "{N3}"},
    {"K-FN3", "-NL+L+K/A/P/M/R:", "{N3}"},
    {"K-FNPLUS", "+K/A/P/M/R:", "{\\x27}"},
    {"K-FNPLUS", "+NL-L+K/A/P/M/R:", "{PLUS}"},
    {"K-FNPLUS", "-NL+L+K/A/P/M/R:", "{PLUS}"},
    {"K-FNENTER", "+K/A/P/M/R:", "{Return}"},
    {"K-FNENTER", "+NL-L+K/A/P/M/R:", "{Enter}"},
    {"K-FNENTER", "-NL+L+K/A/P/M/R:", "{Enter}"},
    {"K-FN4", "+K/A/P/M/R:", "{\\x16}"},
    {"K-FN4", "+NL-L+K/A/P/M/R:", "{N4}"},
    {"K-FN4", "-NL+L+K/A/P/M/R:", "{N4}"},
    {"K-FN5", "+K/A/P/M/R:", "{\\x17}"},
    {"K-FN5", "+NL-L+K/A/P/M/R:", "{N5}"},
    {"K-FN5", "-NL+L+K/A/P/M/R:", "{N5}"},
    {"K-FN6", "+K/A/P/M/R:", "{\\x18}"},
    {"K-FN6", "+NL-L+K/A/P/M/R:", "{N6}"},
    {"K-FN6", "-NL+L+K/A/P/M/R:", "{N6}"},
    {"K-FNMINUS", "+K/A/P/M/R:", "{\\x19}"},
    {"K-FNMINUS", "+NL-L+K/A/P/M/R:", "{MINUS}"},
    {"K-FNMINUS", "-NL+L+K/A/P/M/R:", "{MINUS}"},
    {"K-FN7", "+K/A/P/M/R:", "{\\x08}"},
    {"K-FN7", "+NL-L+K/A/P/M/R:", "{N7}"},
    {"K-FN7", "-NL+L+K/A/P/M/R:", "{N7}"},
    {"K-FN8", "+K/A/P/M/R:", "{\\x09}"},
    {"K-FN8", "+NL-L+K/A/P/M/R:", "{N8}"},
    {"K-FN8", "-NL+L+K/A/P/M/R:", "{N8}"},
    {"K-FN9", "+K/A/P/M/R:", "{\\x0A}"},
    {"K-FN9", "+NL-L+K/A/P/M/R:", "{N9}"},
    {"K-FN9", "-NL+L+K/A/P/M/R:", "{N9}"},
    {"K-FNMUL", "+K/A/P/M/R:", "{\\x0B}"},
    {"K-FNMUL", "+NL-L+K/A/P/M/R:", "{MUL}"},
    {"K-FNMUL", "-NL+L+K/A/P/M/R:", "{MUL}"},
    // Lock, print screen, delete and function layer keys.
    {"K-FNNUMSCROLL", "+K/P/M/R:", "{MakeNum}"},
    {"K-FNNUMSCROLL", "+L+K/P/M/R:", "{MakeScroll}"},
    {"K-FNPRTSCPAUSE", "+K/A/P/M/R:", "{\\x54}"},
    {"K-FNPRTSCPAUSE", "-L-C-S-A/A/P/R:", "{\\xE0\\x2A\\xE0\\x37}"},
    {"K-FNPRTSCPAUSE", "-L-K-C-S-A/P/R:", "{\\xE0\\xB7\\xE0\\xAA}"},
    {"K-FNPRTSCPAUSE", "-L+K+S/A/P/M/R:", "{\\xE0\\x37}"},
    {"K-FNPRTSCPAUSE", "-L+K+C/A/P/M/R:", "{\\xE0\\x37}"},
    {"K-FNPRTSCPAUSE", "+L/P/R:", "{Pause}"},
    {"K-FNPRTSCPAUSE", "+L+C/P/R:", "{Break}"},
    {"K-FNDELINS", "+K/A/P/M/R:", "{Del}"},
    {"K-FNDELINS", "+NL-C-S/A/P/M/R:", "{E0Shift+Del}"},
    {"K-FNDELINS", "+NL-C-S-K/P/M/R:", "{\\xE0\\x53\\xE0\\xAA}"},
    {"K-FNDELINS", "+L+K/A/P/M/R:", "{Ins}"},
    {"K-FNDELINS", "+L+NL-C-S/A/P/M/R:", "{E0Shift+Ins}"},
    {"K-FNDELINS", "+L+NL-C-S-K/P/M/R:", "{\\xE0\\x52\\xE0\\xAA}"},
    {"KEY-FN", "-K/P/R:", "{FN_OFF}"},
    {"KEY-FN", "/P/R:", "{FN_ON}"},
};

// The table VERSION selects: one plain row per key.
constexpr MacroRow kSecondMacroTable[16] = {
    {"KEY-LEFT", "+K/A/M/R:", "{Left}"},
    {"KEY-RIGHT", "+K/A/M/R:", "{Right}"},
    {"KEY-UP", "+K/A/M/R:", "{Up}"},
    {"KEY-DOWN", "+K/A/M/R:", "{Down}"},
    {"KEY-DEL", "+K/A/M/R:", "{Del}"},
    {"KEY-END", "+K/A/M/R:", "{End}"},
    {"KEY-INS", "+K/A/M/R:", "{Ins}"},
    {"KEY-HOME", "+K/A/M/R:", "{Home}"},
    {"KEY-PGDN", "+K/A/M/R:", "{PgDn}"},
    {"KEY-PGUP", "+K/A/M/R:", "{PgUp}"},
    {"KEY-PRTSC", "+K/A/M/R:", "{PrtSc}"},
    {"KEY-N00", "-S+NL/P/R:", "{N0}{N0}"},
    {"KEY-N00", "+S-NL/P/R:", "{Shift+N0+N0}"},
    {"KEY-PAUSE", "+K/A/M/R:", "{Break}"},
    {"KEY-FN", "-K/P/R:", "{FN_OFF}"},
    {"KEY-FN", "/P/R:", "{FN_ON}"},
};

namespace {

// Every macro name starts with one of these, so a line that holds neither
// names no macro and is spared the search for each row's name.
constexpr std::string_view kNameStarts[] = {"KEY-", "K-FN"};
static_assert(std::size(kNameStarts) == 2);

template <size_t N>
constexpr bool AllNamesStartKnown(const MacroRow (&rows)[N]) {
  for (const MacroRow& row : rows) {
    const std::string_view name = row.name;
    bool known = false;
    for (std::string_view start : kNameStarts) known = known || name.starts_with(start);
    if (!known) return false;
  }
  return true;
}
static_assert(AllNamesStartKnown(kFirstMacroTable) && AllNamesStartKnown(kSecondMacroTable));

bool MayNameAMacro(const std::string& upper) {
  for (std::string_view start : kNameStarts) {
    if (upper.find(start) != std::string::npos) return true;
  }
  return false;
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

bool ExpandMacros(CompileSession& s, int key_code, const std::string& rest) {
  const std::string upper = Upper(rest);
  if (!MayNameAMacro(upper)) return false;
  // "/K" anywhere on the line adds the K attribute to every row.
  const std::string prefix = rest.find("/K") != std::string::npos ? "/K" : "";
  bool matched = false;
  auto expand = [&](const MacroRow* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      if (upper.find(rows[i].name) == std::string::npos) continue;
      matched = true;
      std::string text = prefix + rows[i].condition + '"' + rows[i].value + '"';
      CompileAssignment(s, key_code, std::move(text), "multiple defined key");
    }
  };
  if (s.second_macro_table) {
    expand(kSecondMacroTable, std::size(kSecondMacroTable));
  } else {
    expand(kFirstMacroTable, std::size(kFirstMacroTable));
  }
  return matched;
}

}  // namespace qdvc32
