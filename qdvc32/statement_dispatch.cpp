#include "qdvc32/statement_dispatch.h"

#include <string_view>

#include "qdvc32/header_statements.h"
#include "qdvc32/key_assignment.h"

namespace qdvc32 {
namespace {

struct Statement {
  std::string_view keyword;
  void (*handler)(CompileSession&);
  bool reads_own_colon;  // the hotkeys read their layer items before a colon
};

// Searched in this order for the first keyword inside the first word, so
// SNDA finds SND, HOTKEY1 finds KEY and LANGUAGE finds LANG.
constexpr Statement kStatements[] = {
    {"TYPE", TypeStatement, false},       {"LANG", LanguageStatement, false},
    {"KBID", LanguageStatement, false},   {"INTER", InterfaceStatement, false},
    {"KBCI", InterfaceStatement, false},  {"SOUND", SoundStatement, false},
    {"SND", ToneStatement, false},        {"DEF", DefStatement, false},
    {"KEY", HotkeyStatement, true},       {"HK", HotkeyStatement, true},
    {"MOD", ModStatement, false},         {"RATE", RateStatement, false},
    {"BASE", BaseStatement, false},       {"MSR", MsrStatement, false},
    {"PORT", PortStatement, false},       {"CONV", ConvStatement, false},
    {"PARA", ParaStatement, false},       {"MEMORY", MemoryStatement, false},
    {"VERSION", VersionStatement, false},
};

bool IsKeyLine(const std::string& word) {
  if (word.size() != 3) return false;
  const char last = word[2];
  return last == 'H' || last == 'T' || (last >= '0' && last <= '9');
}

}  // namespace

void ProcessLine(CompileSession& s) {
  const std::string& word = s.line.first_word;
  if (IsKeyLine(word)) {
    KeyAssignmentLine(s);
    return;
  }
  if (word.empty()) return;
  for (const Statement& statement : kStatements) {
    if (word.find(statement.keyword) == std::string::npos) continue;
    s.cursor = TextCursor(s.line.rest);
    if (!statement.reads_own_colon && s.cursor.Peek() == ':') s.cursor.Advance();
    statement.handler(s);
    return;
  }
  s.Error("unknown command");
}

}  // namespace qdvc32
