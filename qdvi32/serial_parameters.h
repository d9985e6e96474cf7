// The serial line parameters of a "COM..." interface string: the port name
// rules, the text "BAUD,P,D" after a colon, and the 24 settings the echo
// search tries in order. Pure functions on text; the port itself is
// serial_transport.h's.
#ifndef QDV_QDVI32_SERIAL_PARAMETERS_H_
#define QDV_QDVI32_SERIAL_PARAMETERS_H_

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <string>
#include <string_view>

#include "platform/serial.h"

namespace qdvi32 {

// The interface string is kept in a copy of this many bytes, NUL included:
// a longer string is cut to its first 23 characters.
inline constexpr size_t kSerialCopySize = 24;

struct SerialParameters {
  uint32_t baud_rate = 9600;
  platform::Parity parity = platform::Parity::kOdd;
  uint8_t data_bits = 8;

  friend bool operator==(const SerialParameters&,
                         const SerialParameters&) = default;
};

// The serial copy of an (upper-cased) interface string.
std::string SerialCopy(std::string_view interface_string);

// The port name: the first four characters of the copy ("COM12" names
// COM1); "COM 3" names COM3 (the character after the blank takes its place).
std::string PortName(std::string_view serial_copy);

// Reads "BAUD,P,D" starting from 9600, odd, 8: a leading number that is a
// multiple of 300 and at least 300 sets the baud rate; the letter after the
// first comma sets the parity (E, N, O; any other changes nothing); 7 or 8
// after the second comma sets the data bits. Anything else changes nothing.
SerialParameters ParseParameterText(std::string_view text);

// 'O', 'E', 'N', or '?' for the other parities.
char ParityLetter(platform::Parity parity);

// The settings the echo search tries, in order; the empty entry ends the
// table (the search stops at the first entry of four characters or fewer).
inline constexpr std::array<const char*, 25> kParameterTable = {
    "9600,E,8,1",  "9600,O,8,1",  "9600,N,8,1",  "4800,E,8,1",
    "4800,O,8,1",  "4800,N,8,1",  "2400,E,8,1",  "2400,O,8,1",
    "2400,N,8,1",  "38400,E,8,1", "38400,O,8,1", "38400,N,8,1",
    "1200,E,8,1",  "1200,O,8,1",  "1200,N,8,1",  "19200,E,8,1",
    "19200,O,8,1", "19200,N,8,1", "600,E,8,1",   "600,O,8,1",
    "600,N,8,1",   "300,E,8,1",   "300,O,8,1",   "300,N,8,1",
    "",
};
static_assert(kParameterTable.size() == 24 + 1,
              "24 line settings and the empty entry that ends them");

}  // namespace qdvi32

#endif  // QDV_QDVI32_SERIAL_PARAMETERS_H_
