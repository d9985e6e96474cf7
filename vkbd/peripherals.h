// The keyboard's built-in readers (magnetic stripe reader with three tracks,
// function card reader, key lock, barcode input) as the firmware sees them:
// data arrives at a reader and is typed into the PC as framed keystrokes,
// at once when the reader is in automatic input, or held until the host
// asks for it.
//
// A frame is the frame key of the data type (scancode 0x61 + type: 0x62
// track 1 ... 0x67 function card), the data typed on the layout of the
// keyboard's language (layout_keystrokes.h), and the frame key again; each key is typed make then break. Readers start in
// automatic input. Held data is typed once and then forgotten; the card
// reader's delete and cancel commands forget held tracks too.
//
// Promises: held data is bounded (kMaxPeripheralData per data type, longer
// data cut); every reply is bounded by the ReplyBuffer it is written into.
// Plain value type; no threads.
#ifndef QDV_VKBD_PERIPHERALS_H_
#define QDV_VKBD_PERIPHERALS_H_

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <string_view>

#include "common/calling_convention.h"
#include "vkbd/keystrokes.h"

namespace vkbd {

// The data types of the keystroke stream, numbered as the host numbers them.
enum class PeripheralData : uint8_t {
  kTrack1 = 1,
  kTrack2 = 2,
  kTrack3 = 3,
  kBarcode = 4,
  kKeyLock = 5,
  kFunctionCard = 6,
};

constexpr size_t kPeripheralDataTypes = 6;
constexpr size_t kMaxPeripheralData = 128;

class QDV_EXPORT Peripherals {
 public:
  // A reader command (the byte after EF). Returns false when `command` is
  // none of the reader commands; data typed on `language` goes into `typed`.
  bool Command(uint8_t command, uint8_t language, ReplyBuffer* typed);

  // Data arrives at its reader (a card is swiped, a barcode scanned, the
  // lock turned). Typed on `language` into `typed` now, or held.
  void Present(PeripheralData type, std::string_view data, uint8_t language,
               ReplyBuffer* typed);

  bool automatic_input(PeripheralData type) const;
  bool holds(PeripheralData type) const;

 private:
  enum class Reader : uint8_t { kCard, kFunctionCard, kKeyLock, kBarcode };
  static constexpr size_t kReaders = 4;

  struct Held {
    bool present = false;
    uint8_t length = 0;
    std::array<char, kMaxPeripheralData> data{};
  };

  static Reader ReaderOf(PeripheralData type);
  void TypeHeld(Reader reader, uint8_t language, ReplyBuffer* typed);
  void Forget(Reader reader);

  std::array<bool, kReaders> automatic_ = {true, true, true, true};
  std::array<Held, kPeripheralDataTypes> held_{};
};

// One frame: frame key, data typed on `language`, frame key.
QDV_EXPORT bool AppendFrame(PeripheralData type, std::string_view data,
                            uint8_t language, ReplyBuffer* typed);

}  // namespace vkbd

#endif  // QDV_VKBD_PERIPHERALS_H_
