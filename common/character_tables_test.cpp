#include "common/character_tables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace qdv {
namespace {

constexpr int kLanguages = static_cast<int>(kLanguageCount);

std::string Hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

std::string Where(int language, int character) {
  char text[32];
  std::snprintf(text, sizeof text, "%s character 0x%02X",
                std::string(kLanguageNames[language]).c_str(), character);
  return text;
}

// Keys a character may be typed with: the typing keys of the main block.
bool IsTypingKey(int make) {
  return (make >= 0x02 && make <= 0x1C) || (make >= 0x1E && make <= 0x29) ||
         (make >= 0x2B && make <= 0x35) || make == 0x39 || make == 0x56;
}

// Characters are code page 850 codes; the glyph is there for the reader.
struct EntryCase {
  int language;
  int character;
  CharEntry entry;
  const char* glyph;
};

const EntryCase kEntryCases[] = {
    // US: letters take caps lock, control codes are the PC's Ctrl keys.
    {kUS, 'A', 0x071E, "A"},
    {kUS, 'a', 0x061E, "a"},
    {kUS, '1', 0x0102, "1"},
    {kUS, '!', 0x0202, "!"},
    {kUS, '@', 0x0203, "@"},
    {kUS, '"', 0x0228, "\""},
    {kUS, '\\', 0x012B, "\\"},
    {kUS, '~', 0x0229, "~"},
    {kUS, '?', 0x0235, "?"},
    {kUS, ' ', 0x0139, "space"},
    {kUS, 0x00, 0x0303, "Ctrl 2"},
    {kUS, 0x01, 0x031E, "Ctrl A"},
    {kUS, 0x08, 0x010E, "Backspace"},
    {kUS, 0x09, 0x010F, "Tab"},
    {kUS, 0x0A, 0x031C, "Ctrl Return"},
    {kUS, 0x0D, 0x011C, "Return"},
    {kUS, 0x1A, 0x032C, "Ctrl Z"},
    {kUS, 0x1B, 0x031A, "Ctrl ["},
    {kUS, 0x1C, 0x032B, "Ctrl \\"},
    {kUS, 0x1D, 0x031B, "Ctrl ]"},
    {kUS, 0x1E, 0x0307, "Ctrl 6"},
    {kUS, 0x1F, 0x030C, "Ctrl -"},
    {kUS, 0x7F, 0x030E, "Ctrl Backspace"},

    // German: Y and Z swapped, umlauts as letters, AltGr signs.
    {kGR, '@', 0x0510, "@"},
    {kGR, 0x84, 0x0628, "ä"},
    {kGR, 0x8E, 0x0728, "Ä"},
    {kGR, 0x94, 0x0627, "ö"},
    {kGR, 0x81, 0x061A, "ü"},
    {kGR, 0x9A, 0x071A, "Ü"},
    {kGR, 0xE1, 0x010C, "ß"},
    {kGR, 'z', 0x0615, "z"},
    {kGR, 'Z', 0x0715, "Z"},
    {kGR, 'y', 0x062C, "y"},
    {kGR, 'Y', 0x072C, "Y"},
    {kGR, 0x1A, 0x0315, "Ctrl Z"},
    {kGR, 0x19, 0x032C, "Ctrl Y"},
    {kGR, '"', 0x0203, "\""},
    {kGR, '&', 0x0207, "&"},
    {kGR, '/', 0x0208, "/"},
    {kGR, '?', 0x020C, "?"},
    {kGR, '+', 0x011B, "+"},
    {kGR, '*', 0x021B, "*"},
    {kGR, '#', 0x012B, "#"},
    {kGR, '\'', 0x022B, "'"},
    {kGR, '<', 0x0156, "<"},
    {kGR, '|', 0x0556, "|"},
    {kGR, '-', 0x0135, "-"},
    {kGR, '_', 0x0235, "_"},
    {kGR, '{', 0x0508, "{"},
    {kGR, '[', 0x0509, "["},
    {kGR, ']', 0x050A, "]"},
    {kGR, '}', 0x050B, "}"},
    {kGR, '\\', 0x050C, "\\"},
    {kGR, '~', 0x051B, "~"},
    {kGR, 0xE6, 0x0532, "µ"},
    {kGR, 0xFD, 0x0503, "²"},
    {kGR, 0xFC, 0x0504, "³"},
    {kGR, 0xF5, 0x0204, "§"},
    {kGR, 0x15, 0x0204, "§ (0x15)"},
    {kGR, 0xF8, 0x0229, "°"},
    {kGR, 0x82, 0x2612, "é"},
    {kGR, 0x90, 0x2712, "É"},
    {kGR, 0x8A, 0x1612, "è"},
    {kGR, 0x83, 0x361E, "â"},
    {kGR, 0xEC, 0x262C, "ý"},
    {kGR, '^', 0x3139, "^"},
    {kGR, '`', 0x1139, "`"},
    {kGR, 0xEF, 0x2139, "´"},
    {kGR, 0x89, 0, "ë"},
    {kGR, 0xA4, 0, "ñ"},

    // French: AZERTY letters, the number row shifts with caps lock.
    {kFR, 'a', 0x0610, "a"},
    {kFR, 'q', 0x061E, "q"},
    {kFR, 'Q', 0x071E, "Q"},
    {kFR, 'm', 0x0627, "m"},
    {kFR, 'w', 0x062C, "w"},
    {kFR, 'z', 0x0611, "z"},
    {kFR, 0x01, 0x0310, "Ctrl A"},
    {kFR, 0x11, 0x031E, "Ctrl Q"},
    {kFR, 0x17, 0x032C, "Ctrl W"},
    {kFR, 0x1A, 0x0311, "Ctrl Z"},
    {kFR, 0x84, 0x4610, "ä"},
    {kFR, 0x89, 0x4612, "ë"},
    {kFR, 0x98, 0x4615, "ÿ"},
    {kFR, 0x88, 0x3612, "ê"},
    {kFR, 0xD2, 0x3712, "Ê"},
    {kFR, '&', 0x0602, "&"},
    {kFR, '1', 0x0702, "1"},
    {kFR, 0x82, 0x0603, "é"},
    {kFR, '2', 0x0703, "2"},
    {kFR, 0x8A, 0x0608, "è"},
    {kFR, 0x87, 0x060A, "ç"},
    {kFR, 0x85, 0x060B, "à"},
    {kFR, '0', 0x070B, "0"},
    {kFR, 0x97, 0x0128, "ù"},
    {kFR, '%', 0x0228, "%"},
    {kFR, '~', 0x0503, "~"},
    {kFR, '`', 0x0508, "`"},
    {kFR, '^', 0x050A, "^"},
    {kFR, '@', 0x050B, "@"},
    {kFR, ')', 0x010C, ")"},
    {kFR, 0xF8, 0x020C, "°"},
    {kFR, '$', 0x011B, "$"},
    {kFR, 0x9C, 0x021B, "£"},
    {kFR, 0xCF, 0x051B, "¤"},
    {kFR, 0xE6, 0x022B, "µ"},
    {kFR, 0xFD, 0x0129, "²"},
    {kFR, ',', 0x0132, ","},
    {kFR, '?', 0x0232, "?"},
    {kFR, '.', 0x0233, "."},
    {kFR, '/', 0x0234, "/"},
    {kFR, '!', 0x0135, "!"},
    {kFR, 0xF5, 0x0235, "§"},
    {kFR, 0x15, 0x0235, "§ (0x15)"},
    {kFR, 0xF9, 0x4139, "¨"},
    {kFR, 0x90, 0, "É"},

    // UK.
    {kUK, '@', 0x0228, "@"},
    {kUK, '"', 0x0203, "\""},
    {kUK, '#', 0x012B, "#"},
    {kUK, '~', 0x022B, "~"},
    {kUK, 0x9C, 0x0204, "£"},
    {kUK, '\\', 0x0156, "\\"},
    {kUK, '|', 0x0256, "|"},
    {kUK, '`', 0x0129, "`"},
    {kUK, 0xAA, 0x0229, "¬"},
    {kUK, 0xDD, 0x0529, "¦"},
    {kUK, 0x1C, 0x032B, "Ctrl #"},
    {kUK, 0x82, 0, "é"},

    // Swiss German: ü ö ä plain, è é à with Shift, capitals by dead key.
    {kSG, 'z', 0x0615, "z"},
    {kSG, 'y', 0x062C, "y"},
    {kSG, 0x1A, 0x0315, "Ctrl Z"},
    {kSG, 0x81, 0x011A, "ü"},
    {kSG, 0x8A, 0x021A, "è"},
    {kSG, 0x94, 0x0127, "ö"},
    {kSG, 0x82, 0x0227, "é"},
    {kSG, 0x84, 0x0128, "ä"},
    {kSG, 0x85, 0x0228, "à"},
    {kSG, 0x9A, 0x4716, "Ü"},
    {kSG, 0x8E, 0x471E, "Ä"},
    {kSG, 0xD4, 0x1712, "È"},
    {kSG, 0x90, 0x2712, "É"},
    {kSG, 0xA0, 0x261E, "á"},
    {kSG, 0x88, 0x3612, "ê"},
    {kSG, 0xA4, 0x5631, "ñ"},
    {kSG, 0xA5, 0x5731, "Ñ"},
    {kSG, '+', 0x0202, "+"},
    {kSG, '*', 0x0204, "*"},
    {kSG, '\'', 0x010C, "'"},
    {kSG, '!', 0x021B, "!"},
    {kSG, '@', 0x0503, "@"},
    {kSG, '#', 0x0504, "#"},
    {kSG, '[', 0x051A, "["},
    {kSG, '{', 0x0528, "{"},
    {kSG, '\\', 0x0556, "\\"},
    {kSG, 0x87, 0x0205, "ç"},
    {kSG, 0xF5, 0x0129, "§"},
    {kSG, 0x15, 0x0129, "§ (0x15)"},
    {kSG, 0xBD, 0x0509, "¢"},
    {kSG, 0x9C, 0x022B, "£"},
    {kSG, 0xDD, 0x0502, "¦"},
    {kSG, '~', 0x5139, "~"},
    {kSG, '^', 0x3139, "^"},
    {kSG, '`', 0x1139, "`"},
    {kSG, 0xEF, 0x2139, "´"},
    {kSG, 0xF9, 0x4139, "¨"},
    {kSG, 0x80, 0, "Ç"},

    // Swiss French: è é à plain, ü ö ä with Shift.
    {kSF, 'z', 0x0615, "z"},
    {kSF, 0x8A, 0x011A, "è"},
    {kSF, 0x81, 0x021A, "ü"},
    {kSF, 0x82, 0x0127, "é"},
    {kSF, 0x94, 0x0227, "ö"},
    {kSF, 0x85, 0x0128, "à"},
    {kSF, 0x84, 0x0228, "ä"},
    {kSF, 0x9A, 0x4716, "Ü"},
    {kSF, 0x90, 0x2712, "É"},
    {kSF, 0xB7, 0x171E, "À"},
    {kSF, '$', 0x012B, "$"},

    // Italian: accented keys of their own, no dead keys.
    {kIT, 'z', 0x062C, "z"},
    {kIT, 0x85, 0x0128, "à"},
    {kIT, 0x8A, 0x011A, "è"},
    {kIT, 0x82, 0x021A, "é"},
    {kIT, 0x8D, 0x010D, "ì"},
    {kIT, 0x95, 0x0127, "ò"},
    {kIT, 0x97, 0x012B, "ù"},
    {kIT, 0x87, 0x0227, "ç"},
    {kIT, 0xF8, 0x0228, "°"},
    {kIT, 0xF5, 0x022B, "§"},
    {kIT, 0x15, 0x022B, "§ (0x15)"},
    {kIT, 0x9C, 0x0204, "£"},
    {kIT, '@', 0x0527, "@"},
    {kIT, '#', 0x0528, "#"},
    {kIT, '^', 0x020D, "^"},
    {kIT, '[', 0x051A, "["},
    {kIT, ']', 0x051B, "]"},
    {kIT, '\\', 0x0129, "\\"},
    {kIT, '|', 0x0229, "|"},
    {kIT, '{', 0, "{"},
    {kIT, '}', 0, "}"},
    {kIT, '~', 0, "~"},
    {kIT, '`', 0, "`"},
    {kIT, 0x83, 0, "â"},

    // Spanish.
    {kSP, 'z', 0x062C, "z"},
    {kSP, 0xA4, 0x0627, "ñ"},
    {kSP, 0xA5, 0x0727, "Ñ"},
    {kSP, 0x87, 0x062B, "ç"},
    {kSP, 0x80, 0x072B, "Ç"},
    {kSP, 0xAD, 0x010D, "¡"},
    {kSP, 0xA8, 0x020D, "¿"},
    {kSP, 0xA7, 0x0129, "º"},
    {kSP, 0xA6, 0x0229, "ª"},
    {kSP, 0xFA, 0x0204, "·"},
    {kSP, 0xAA, 0x0507, "¬"},
    {kSP, '@', 0x0503, "@"},
    {kSP, '#', 0x0504, "#"},
    {kSP, '\\', 0x0529, "\\"},
    {kSP, '|', 0x0502, "|"},
    {kSP, 0xA0, 0x261E, "á"},
    {kSP, 0xB5, 0x271E, "Á"},
    {kSP, 0x85, 0x161E, "à"},
    {kSP, 0x83, 0x361E, "â"},
    {kSP, 0x84, 0x461E, "ä"},
    {kSP, 0x81, 0x4616, "ü"},
    {kSP, 0x9A, 0x4716, "Ü"},
    {kSP, '`', 0x1139, "`"},
    {kSP, '^', 0x3139, "^"},
    {kSP, 0xEF, 0x2139, "´"},
    {kSP, 0xF9, 0x4139, "¨"},
    {kSP, 0x15, 0x0316, "Ctrl U"},
    {kSP, '~', 0, "~"},
};

TEST(CharacterTables, EntriesOfKnownKeys) {
  for (const EntryCase& c : kEntryCases) {
    EXPECT_EQ(Hex(CharacterEntry(c.language, static_cast<uint8_t>(c.character))),
              Hex(c.entry))
        << Where(c.language, c.character) << " (" << c.glyph << ")";
  }
}

TEST(CharacterTables, UnknownLanguageHasNothing) {
  for (int language : {-1, kLanguages, 255}) {
    EXPECT_EQ(CharacterEntry(language, 'a'), 0u) << language;
    EXPECT_EQ(DeadKeySequence(language, 1), nullptr) << language;
  }
}

std::vector<uint8_t> SequenceBytes(const uint8_t* sequence) {
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 8 && sequence[i] != 0; ++i) bytes.push_back(sequence[i]);
  return bytes;
}

TEST(CharacterTables, DeadKeySequences) {
  // State type, then make codes; languages and numbers not listed have none.
  const std::map<std::pair<int, int>, std::vector<uint8_t>> expected = {
      {{kGR, 1}, {2, 0x0D}}, {{kGR, 2}, {1, 0x0D}}, {{kGR, 3}, {1, 0x29}},
      {{kFR, 3}, {1, 0x1A}}, {{kFR, 4}, {2, 0x1A}},
      {{kSG, 1}, {2, 0x0D}}, {{kSG, 2}, {5, 0x0C}}, {{kSG, 3}, {1, 0x0D}},
      {{kSG, 4}, {1, 0x1B}}, {{kSG, 5}, {5, 0x0D}},
      {{kSF, 1}, {2, 0x0D}}, {{kSF, 2}, {5, 0x0C}}, {{kSF, 3}, {1, 0x0D}},
      {{kSF, 4}, {1, 0x1B}}, {{kSF, 5}, {5, 0x0D}},
      {{kSP, 1}, {1, 0x1A}}, {{kSP, 2}, {1, 0x28}}, {{kSP, 3}, {2, 0x1A}},
      {{kSP, 4}, {2, 0x28}},
  };
  for (int language = 0; language < kLanguages; ++language) {
    for (int number = -1; number <= 8; ++number) {
      const uint8_t* sequence = DeadKeySequence(language, number);
      const auto it = expected.find({language, number});
      if (it == expected.end()) {
        EXPECT_EQ(sequence, nullptr) << kLanguageNames[language] << " " << number;
      } else {
        ASSERT_NE(sequence, nullptr) << kLanguageNames[language] << " " << number;
        EXPECT_EQ(SequenceBytes(sequence), it->second)
            << kLanguageNames[language] << " " << number;
      }
    }
  }
}

TEST(CharacterTables, LettersTakeCapsLockOnOneKeyAndCtrl) {
  for (int language = 0; language < kLanguages; ++language) {
    std::set<int> keys;
    for (int i = 0; i < 26; ++i) {
      const CharEntry lower = CharacterEntry(language, 'a' + i);
      const CharEntry upper = CharacterEntry(language, 'A' + i);
      const std::string where = Where(language, 'a' + i);
      EXPECT_EQ(EntryStateType(lower), kLowerLetter) << where;
      EXPECT_EQ(EntryStateType(upper), kUpperLetter) << where;
      EXPECT_EQ(EntryDeadKey(lower), 0) << where;
      EXPECT_EQ(EntryMake(upper), EntryMake(lower)) << where;
      keys.insert(EntryMake(lower));

      // Ctrl and the letter's key, unless the code is Backspace, Tab or
      // Return, or 0x15 typed as the § it shows as.
      const int control = 0x01 + i;
      if (control == 0x08 || control == 0x09 || control == 0x0A ||
          control == 0x0D) {
        continue;
      }
      const CharEntry entry = CharacterEntry(language, control);
      if (control == 0x15 && entry == CharacterEntry(language, 0xF5)) continue;
      EXPECT_EQ(Hex(entry), Hex(0x0300 | EntryMake(lower)))
          << Where(language, control);
    }
    EXPECT_EQ(keys.size(), 26u) << kLanguageNames[language];
  }
}

TEST(CharacterTables, UsHasNothingAboveAscii) {
  for (int c = 0x80; c <= 0xFF; ++c) {
    EXPECT_EQ(CharacterEntry(kUS, c), 0u) << Where(kUS, c);
  }
}

TEST(CharacterTables, EveryLayoutTypesAsciiAndControlCodes) {
  // The ASCII characters a layout has no key for.
  const std::map<int, std::string> missing = {{kIT, "`{}~"}, {kSP, "~"}};
  for (int language = 0; language < kLanguages; ++language) {
    const auto it = missing.find(language);
    const std::string none = it == missing.end() ? "" : it->second;
    for (int c = 0x00; c <= 0x7F; ++c) {
      const bool expected = none.find(static_cast<char>(c)) == std::string::npos;
      EXPECT_EQ(CharacterEntry(language, c) != 0, expected) << Where(language, c);
    }
  }
}

TEST(CharacterTables, EntriesAreWellFormed) {
  for (int language = 0; language < kLanguages; ++language) {
    std::set<int> letter_keys;
    for (int c = 'a'; c <= 'z'; ++c) {
      letter_keys.insert(EntryMake(CharacterEntry(language, c)));
    }
    for (int c = 0; c <= 0xFF; ++c) {
      const CharEntry entry = CharacterEntry(language, c);
      if (entry == 0) continue;
      const std::string where = Where(language, c) + " " + Hex(entry);
      EXPECT_EQ(entry >> 16, 0u) << where;
      EXPECT_TRUE(IsTypingKey(EntryMake(entry))) << where;
      const int type = EntryStateType(entry);
      EXPECT_TRUE(type == 1 || type == 2 || type == 3 || type == 5 ||
                  type == 6 || type == 7 || type == 9 || type == 10)
          << where;
      const int dead = EntryDeadKey(entry);
      if (dead == 0) continue;
      // After a dead key comes a letter (for an accented letter) or the
      // space bar (for the accent itself).
      EXPECT_NE(DeadKeySequence(language, dead), nullptr) << where;
      if (EntryMake(entry) == 0x39) {
        EXPECT_EQ(type, kPlain) << where;
      } else {
        EXPECT_TRUE(letter_keys.count(EntryMake(entry))) << where;
        EXPECT_TRUE(type == kLowerLetter || type == kUpperLetter) << where;
      }
    }
  }
}

TEST(CharacterTables, DeadKeySequencesAreWellFormed) {
  for (int language = 0; language < kLanguages; ++language) {
    for (int number = 1; number <= 7; ++number) {
      const uint8_t* sequence = DeadKeySequence(language, number);
      if (sequence == nullptr) continue;
      const std::string where =
          std::string(kLanguageNames[language]) + " " + std::to_string(number);
      EXPECT_TRUE(sequence[0] == kPlain || sequence[0] == kShifted ||
                  sequence[0] == kAltGr)
          << where;
      const std::vector<uint8_t> bytes = SequenceBytes(sequence);
      ASSERT_GE(bytes.size(), 2u) << where;
      ASSERT_LT(bytes.size(), 8u) << where;  // terminated
      for (size_t i = 1; i < bytes.size(); ++i) {
        EXPECT_TRUE(IsTypingKey(bytes[i])) << where;
      }
    }
  }
}

// The keystroke an entry stands for with caps lock off: letter entries are
// the plain and Shift keystrokes of their key.
std::tuple<int, int, int> Keystroke(CharEntry entry) {
  int type = EntryStateType(entry);
  if (type == kLowerLetter) type = kPlain;
  if (type == kUpperLetter) type = kShifted;
  return {EntryDeadKey(entry), type, EntryMake(entry)};
}

TEST(CharacterTables, NoKeystrokeGivesTwoCharacters) {
  for (int language = 0; language < kLanguages; ++language) {
    // A dead key gives no character by itself.
    std::set<std::tuple<int, int, int>> dead_keys;
    for (int number = 1; number <= 7; ++number) {
      const uint8_t* sequence = DeadKeySequence(language, number);
      if (sequence != nullptr) dead_keys.insert({0, sequence[0], sequence[1]});
    }
    std::map<std::tuple<int, int, int>, int> seen;
    for (int c = 0; c <= 0xFF; ++c) {
      const CharEntry entry = CharacterEntry(language, c);
      if (entry == 0) continue;
      const auto stroke = Keystroke(entry);
      EXPECT_FALSE(dead_keys.count(stroke))
          << Where(language, c) << " is on a dead key: " << Hex(entry);
      const auto [it, added] = seen.insert({stroke, c});
      // 0x15 shows as §, so it may share the § key.
      if (!added && !(it->second == 0x15 && c == 0xF5)) {
        ADD_FAILURE() << Where(language, c) << " and character 0x" << std::hex
                      << it->second << " share " << Hex(entry);
      }
    }
  }
}

TEST(CharacterTables, CapitalOfALetterEntryIsOnTheSameKey) {
  // Small and capital letters of code page 850.
  const int kPairs[][2] = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0xB6}, {0x84, 0x8E}, {0x85, 0xB7},
      {0x86, 0x8F}, {0x87, 0x80}, {0x88, 0xD2}, {0x89, 0xD3}, {0x8A, 0xD4},
      {0x8B, 0xD8}, {0x8C, 0xD7}, {0x8D, 0xDE}, {0x91, 0x92}, {0x93, 0xE2},
      {0x94, 0x99}, {0x95, 0xE3}, {0x96, 0xEA}, {0x97, 0xEB}, {0x9B, 0x9D},
      {0xA0, 0xB5}, {0xA1, 0xD6}, {0xA2, 0xE0}, {0xA3, 0xE9}, {0xA4, 0xA5},
      {0xC6, 0xC7}, {0xD0, 0xD1}, {0xE4, 0xE5}, {0xE7, 0xE8}, {0xEC, 0xED}};
  for (int language = 0; language < kLanguages; ++language) {
    for (const auto& pair : kPairs) {
      const CharEntry small = CharacterEntry(language, pair[0]);
      const CharEntry capital = CharacterEntry(language, pair[1]);
      if (small == 0 || capital == 0) continue;
      // A capital that has a key of its own only through its dead key may
      // go with a small letter on a key of its own (Swiss Ü and ü).
      const bool letter = EntryStateType(small) == kLowerLetter ||
                          (EntryStateType(capital) == kUpperLetter &&
                           EntryDeadKey(capital) == 0);
      if (!letter) continue;
      EXPECT_EQ(EntryStateType(small), kLowerLetter) << Where(language, pair[0]);
      EXPECT_EQ(Hex(capital), Hex(small + 0x100)) << Where(language, pair[1]);
    }
  }
}

TEST(CharacterTables, SwissLayoutsDifferOnlyInTheirNationalLetterKeys) {
  // ü è, ö é, ä à: the Swiss German letter is the Swiss French Shift
  // character on the same key, and the other way round.
  const std::set<int> swapped = {0x81, 0x8A, 0x94, 0x82, 0x84, 0x85};
  for (int c = 0; c <= 0xFF; ++c) {
    const CharEntry german = CharacterEntry(kSG, c);
    const CharEntry french = CharacterEntry(kSF, c);
    if (!swapped.count(c)) {
      EXPECT_EQ(Hex(german), Hex(french)) << Where(kSF, c);
      continue;
    }
    EXPECT_EQ(EntryMake(german), EntryMake(french)) << Where(kSF, c);
    EXPECT_EQ(EntryStateType(german) + EntryStateType(french),
              kPlain + kShifted)
        << Where(kSF, c);
  }
}

TEST(CharacterTables, KeypadDigits) {
  // Keypad 0..9: Ins End Down PgDn Left 5 Right Home Up PgUp.
  const std::vector<uint8_t> expected = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                         0x4C, 0x4D, 0x47, 0x48, 0x49};
  EXPECT_EQ(std::vector<uint8_t>(kKeypadDigitMake, kKeypadDigitMake + 10),
            expected);
}

}  // namespace
}  // namespace qdv
