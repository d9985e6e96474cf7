// The keyboard's built-in readers (magnetic stripe reader with three tracks,
// function card reader, key lock, barcode input) as the firmware sees them:
// data arrives at a reader and is typed into the PC as framed keystrokes,
// at once when the reader is in automatic input, or held until the host
// asks for it.
//
// A frame is what the keytable types before the data (its header key, by
// default the frame key of the data type: scancode 0x61 + type, 0x62 track
// 1 ... 0x67 function card), the data typed on the layout of the keyboard's
// language (layout_keystrokes.h), and what it types after it (its trailer
// key, by default the frame key again); reader_setup.h reads those keys and
// which readers are switched on from the keytable. A reader the keytable
// switches off reads nothing; so does a track switched off by the keytable
// or by the host's track selection (EF 36: bit t-1 for track t; all three
// at first). Readers start in automatic input. Held data is typed once and
// then forgotten; the card reader's delete and cancel commands forget held
// tracks too.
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
#include "vkbd/layout_keystrokes.h"
#include "vkbd/reader_setup.h"

namespace vkbd {

constexpr size_t kMaxPeripheralData = 128;

// The longest frame: header and trailer typed as characters at their
// longest, and the data in between.
constexpr size_t kMaxFrameBytes =
    kMaxKeystrokeBytesPerCharacter * (kMaxPeripheralData + 2 * kMaxFrameKeyBytes);

// What became of data that arrived at a reader.
enum class Presented : uint8_t {
  kTyped,      // typed as a frame now
  kHeld,       // held until the host asks for it (automatic input off)
  kReaderOff,  // the keytable switches the reader off: nothing read
  kTrackOff,   // a track the keytable or the host's selection leaves out
  kNoRoom,     // the frame did not fit the reply: nothing typed
  kSilent,     // the keyboard is silent (no keyboard, disconnected)
};

class QDV_EXPORT Peripherals {
 public:
  // A reader command (the byte after EF). Returns false when `command` is
  // none of the reader commands; held data asked for is typed with `setup`
  // on `language` into `typed`.
  bool Command(uint8_t command, const ReaderSetup& setup, uint8_t language,
               ReplyBuffer* typed);

  // The card reader's track selection (EF 36): bit t-1 reads track t.
  void SelectTracks(uint8_t tracks) { selected_tracks_ = tracks & 0x07; }
  uint8_t selected_tracks() const { return selected_tracks_; }

  // Data arrives at its reader (a card is swiped, a barcode scanned, the
  // lock turned). Typed with `setup` on `language` into `typed` now, or
  // held.
  Presented Present(PeripheralData type, std::string_view data,
                    const ReaderSetup& setup, uint8_t language,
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
  bool Reads(PeripheralData type, const ReaderSetup& setup) const;
  void TypeHeld(Reader reader, const ReaderSetup& setup, uint8_t language,
                ReplyBuffer* typed);
  void Forget(Reader reader);

  std::array<bool, kReaders> automatic_ = {true, true, true, true};
  std::array<Held, kPeripheralDataTypes> held_{};
  uint8_t selected_tracks_ = 0x07;
};

// One frame: the header of `type` in `setup`, `data` typed on `language`,
// its trailer. False, with nothing appended, when it does not fit.
QDV_EXPORT bool AppendFrame(PeripheralData type, std::string_view data,
                            const ReaderSetup& setup, uint8_t language,
                            ReplyBuffer* typed);

}  // namespace vkbd

#endif  // QDV_VKBD_PERIPHERALS_H_
