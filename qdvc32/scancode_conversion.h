// The scancode conversion: plays a value text on a simulated PC keyboard of
// the chosen language and records every make and break code it takes,
// including the modifier keys it must press and release on the way and the
// restoring of the keyboard state at every closing brace.
//
// Text syntax: characters are typed as they stand; "{NAME}" presses a named
// key (F1, SHIFT, POSKEY012, ALT065 ...); "+" separates names inside braces;
// "\{", "\}", "\+" and "\\" type the character; inside braces "\xHH" adds a
// raw byte. The result holds at most kMaxConverted bytes and never 0x00.
#ifndef QDV_QDVC32_SCANCODE_CONVERSION_H_
#define QDV_QDVC32_SCANCODE_CONVERSION_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace qdvc32 {

constexpr size_t kMaxConverted = 240;

struct ConversionSettings {
  int language = 0;         // character table and dead keys
  bool shift_lock = false;  // the keyboard's caps lock key acts as shift lock
};

// Converts `text` starting from the modifier state `start_modifiers` (layer
// bits S, C, A, SL, NL, CL and K) with the attribute byte `attributes` (only
// M, make-only mode, matters here). Returns false on a malformed text; `out`
// then holds what was produced up to the failure.
bool ConvertScancodes(std::string_view text, uint8_t start_modifiers,
                      uint8_t attributes, const ConversionSettings& settings,
                      std::string* out);

}  // namespace qdvc32

#endif  // QDV_QDVC32_SCANCODE_CONVERSION_H_
