// Tests only: struct input_event records as the stand-ins of an evdev
// device and of uinput carry them, and the part of a record a test
// compares (printed readably when a comparison fails).
#ifndef QDV_PLATFORM_NATIVE_TEST_INPUT_EVENTS_H_
#define QDV_PLATFORM_NATIVE_TEST_INPUT_EVENTS_H_

#include <linux/input.h>

#include <cstdint>
#include <ostream>

namespace platform {

// What a test compares of a record: not its time.
struct Record {
  uint16_t type;
  uint16_t code;
  int32_t value;
  bool operator==(const Record&) const = default;
};

inline void PrintTo(const Record& r, std::ostream* os) {
  *os << "{type " << r.type << ", code " << r.code << ", value " << r.value
      << "}";
}

// A record as the kernel writes it, its time left zero.
inline input_event Event(uint16_t type, uint16_t code, int32_t value) {
  input_event event{};
  event.type = type;
  event.code = code;
  event.value = value;
  return event;
}

}  // namespace platform

#endif  // QDV_PLATFORM_NATIVE_TEST_INPUT_EVENTS_H_
