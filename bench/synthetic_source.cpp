#include "bench/synthetic_source.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace bench {
namespace {

// Every key of a VB22 keyboard (rows A-H, columns 1-16) and the named codes:
// the keys the key lines go round.
constexpr int kPositionKeys = 8 * 16;
constexpr std::array<std::string_view, 14> kNamedCodes = {
    "M1H", "M1T", "M2H", "M2T", "M3H", "M3T", "BCH",
    "BCT", "FIH", "FIT", "FRH", "FRT", "KLH", "KLT"};
constexpr int kKeys = kPositionKeys + static_cast<int>(kNamedCodes.size());

// The layer letters; each is left out, required on ("+") or required off
// ("-") in a key line's condition, which gives 3^8 different conditions.
constexpr std::array<std::string_view, 8> kLayers = {"L", "S", "C", "A", "SL", "NL", "CL", "K"};

constexpr std::array<std::string_view, 16> kValues = {
    "\"Total{RETURN}\"",
    "\"{F5}\"",
    "\"{POSKEY012}\"",
    "\"4011{RETURN}\"",
    "\"{SHIFT+TAB}\"",
    "\"Void\", %28, %156",
    "\"{CTRL+ALT+DEL}\"",
    "\"Price\" #58 \" \"",
    "\"{N0}{N0}\"",
    "\"Cash back{RETURN}\"",
    "\"{E0SHIFT+LEFT}\"",
    "\"{BEEP}{DELAY}Call supervisor{RETURN}\"",
    "\"Disc 10%{TAB}\"",
    "\"{ALT065}\"",
    "\"{FS12}\"",
    "\"Qty\" #42",
};

constexpr std::array<std::string_view, 8> kStatements = {
    "SOUND 50,40,100,200",
    "RATE 10,500,F",
    "MOD -KVK-FCR",
    "HOTKEY0: \"{CTRL+SYS}\"",
    "CONV \"'$\" = \"{SHIFT+4}\"",
    "INTER COM:19200,N,8,H",
    "LANG US",
    "DEF",
};

// Faulty lines, as they turn up in a source under work.
constexpr std::array<std::string_view, 4> kFaults = {
    "A01: \"{RETRUN}\"                ! misspelt key name",
    "I17: \"a\"                       ! no such key on this keyboard",
    "SOUDN 50,40                      ! misspelt statement",
    "B02 +X: \"b\"                    ! no such layer",
};

std::string KeyName(int key) {
  if (key >= kPositionKeys) return std::string(kNamedCodes[key - kPositionKeys]);
  const int column = key % 16 + 1;
  std::string name(1, static_cast<char>('A' + key / 16));
  name += static_cast<char>('0' + column / 10);
  name += static_cast<char>('0' + column % 10);
  return name;
}

constexpr int kConditions = 3 * 3 * 3 * 3 * 3 * 3 * 3 * 3;
// Steps through the conditions so that the first few rounds already take
// as many layer items on average as all of them do: numbered in order, the
// early conditions are the short ones, and a longer source would have
// longer lines. The step shares no factor with 3^8, so every condition
// still comes once in 3^8 rounds.
constexpr int kConditionStep = 4055;
static_assert(kConditionStep % 3 != 0);

// Condition number n (0 .. 3^8 - 1), written out in base 3.
std::string Condition(int n) {
  std::string text;
  for (std::string_view layer : kLayers) {
    const int state = n % 3;
    n /= 3;
    if (state == 0) continue;
    text += state == 1 ? '+' : '-';
    text += layer;
  }
  return text;
}

}  // namespace

std::string SyntheticSource(int lines) {
  std::string text = "! generated keytable source for the benchmarks\nTYPE VB22\n";
  int written = 2;
  int key_lines = 0;
  for (int i = 0; written < lines; ++i, ++written) {
    switch (i % 32) {
      case 0:
        text += "! ---- section " + std::to_string(i / 32) + " ----------------------------\n";
        break;
      case 1:
        text += "\n";
        break;
      case 2:
      case 17:
        text += std::string(kStatements[(i / 16) % kStatements.size()]) + "\n";
        break;
      case 31:
        text += std::string(kFaults[(i / 32) % kFaults.size()]) + "\n";
        break;
      default: {
        // Key after key, then the next condition for all of them: a key
        // meets a condition of its own for 3^8 rounds.
        const int key = key_lines % kKeys;
        const int condition =
            static_cast<int>(int64_t{key_lines / kKeys} * kConditionStep % kConditions);
        text += KeyName(key) + " " + Condition(condition) + ": " +
                std::string(kValues[key_lines % kValues.size()]) + "\n";
        ++key_lines;
      }
    }
  }
  return text;
}

}  // namespace bench
