// The peripheral readers as the application drives them: the fifteen
// two-byte reader commands (EF and one command byte, over the keyboard
// command channel), and the registration of the six data callbacks, which
// the library takes only while it is opened.
//
// A reader command is 0 when the keyboard accepted both bytes and 1
// otherwise: qdvi32 not bound (nothing is sent), or a byte refused (the
// command ends there; the command byte never follows a refused prefix).
//
// Thread: the application's thread only.
#ifndef QDV_QDVFUNC_PERIPHERAL_DATA_H_
#define QDV_QDVFUNC_PERIPHERAL_DATA_H_

#include <stdint.h>

#include "common/qdvfunc.h"
#include "qdvfunc/data_capture.h"

namespace qdvfunc {

enum class ReaderCommand : uint8_t {
  kMsrAutoinputOn,
  kMsrAutoinputOff,
  kMsrReadData,
  kFcAutoinputOn,
  kFcAutoinputOff,
  kFcReadData,
  kKlAutoinputOn,
  kKlAutoinputOff,
  kKlReadData,
  kBarAutoinputOn,
  kBarAutoinputOff,
  kBarReadData,
  kKvkMode2,
  kKvkMode1,
  kKvkReadData,
};
constexpr int kReaderCommandCount = 15;

// The keyboard's command byte for `command` (after the prefix).
uint8_t ReaderCommandByte(ReaderCommand command);

// Sends EF and the command byte: 0 = both accepted; 1 = failure.
uint8_t SendReaderCommand(ReaderCommand command);

// 0 = registered for data type `type` (1..6); 1 = refused because the
// library is not opened (the slot keeps what it had).
uint8_t RegisterDataCallback(DataType type, QdvCallback fn);
// The same for the raw capture's callback.
uint8_t RegisterCaptureCallback(QdvCallback fn);

}  // namespace qdvfunc

#endif  // QDV_QDVFUNC_PERIPHERAL_DATA_H_
