// The keyboard's command set as the tool set uses it: the bytes the host
// sends, the keyboard's answers and typed reply codes, and the PS/2 keyboard
// controller the Windows 95/98 path writes through. The interface library and
// the device service library send these; the virtual keyboard answers them.
//
// Private commands are the prefix EF followed by one command byte; customer
// display sequences begin with EC and end with 00; the rest are PS/2
// keyboard commands. Every byte is acknowledged by FA (or FE: send again).
#ifndef QDV_COMMON_KEYBOARD_COMMANDS_H_
#define QDV_COMMON_KEYBOARD_COMMANDS_H_

#include <stdint.h>

namespace qdv::keyboard {

// ---- Prefixes and PS/2 commands ----------------------------------------

inline constexpr uint8_t kCommandPrefix = 0xEF;
inline constexpr uint8_t kDisplayPrefix = 0xEC;
inline constexpr uint8_t kDisplayEnd = 0x00;
inline constexpr uint8_t kSetIndicators = 0xED;  // PS/2; carries the tunnel
inline constexpr uint8_t kEcho = 0xEE;           // PS/2; answered EE
inline constexpr uint8_t kEnable = 0xF4;         // PS/2: enable the keyboard
inline constexpr uint8_t kResetByte = 0x88;      // a reset before a probe is retried

// ---- Inside a display sequence (EC ... 00) ----------------------------

// Bytes below 0x20 and from 0xC0 up are the display's own commands; the
// rest is text shown at the cursor.
inline constexpr uint8_t kDisplayClear = 0x01;       // blank both rows, cursor home
inline constexpr uint8_t kDisplayHomeRow1 = 0xC0;    // cursor to row 1, column 0
inline constexpr uint8_t kDisplayHomeRow2 = 0xC1;    // cursor to row 2, column 0
inline constexpr uint8_t kDisplayControl = 0xC8;     // + the control byte
inline constexpr uint8_t kDisplayCursorAddress = 0xC9;  // + row bit 6, column bits 5-0

// ---- Answers to every byte ---------------------------------------------

inline constexpr uint8_t kAcknowledge = 0xFA;
inline constexpr uint8_t kResend = 0xFE;

// ---- Private commands (after EF) ---------------------------------------

inline constexpr uint8_t kModeProbe = 0x00;       // answered by one key code
inline constexpr uint8_t kReadBlock = 0x0E;       // + hex header: typed back
inline constexpr uint8_t kWriteBlock = 0x0F;      // + a block of memory
inline constexpr uint8_t kVersionString = 0x10;   // the firmware's version text
inline constexpr uint8_t kUpdateChecksum = 0x12;  // recompute header bytes 2-3
inline constexpr uint8_t kReset = 0x88;           // before a USB download

// Readers: three commands each, automatic input on, off, and "type your
// held data now" (the KVK reader: mode 2, mode 1, read).
inline constexpr uint8_t kMsrAutoinputOn = 0x18;
inline constexpr uint8_t kFunctionCardAutoinputOn = 0x1B;
inline constexpr uint8_t kKeyLockAutoinputOn = 0x1E;
inline constexpr uint8_t kBarcodeAutoinputOn = 0x21;
inline constexpr uint8_t kKvkMode2 = 0x24;
inline constexpr uint8_t kFirstReaderCommand = 0x18;
inline constexpr uint8_t kLastReaderCommand = 0x26;

// Device commands.
inline constexpr uint8_t kBarcodeConfig = 0x27;  // + text + 00
inline constexpr uint8_t kBarcodeData = 0x28;    // + text + 00
inline constexpr uint8_t kBeep = 0x2B;
inline constexpr uint8_t kMsrDeleteData = 0x31;
inline constexpr uint8_t kFatFingerOff = 0x32;
inline constexpr uint8_t kFatFingerOn = 0x33;
inline constexpr uint8_t kMsrSetTracks = 0x36;   // + tracks 0-7
inline constexpr uint8_t kMsrCancelRead = 0x37;
inline constexpr uint8_t kMsrLedsBase = 0x42;    // + state 0, 1 or 2

// ---- Typed reply codes (key make codes) --------------------------------

// Answers to the mode probe.
inline constexpr uint8_t kClassicModeAnswer = 0x30;
inline constexpr uint8_t kNewModeAnswer = 0x31;
inline constexpr uint8_t kUsbHidDownloadAnswer = 0x2C;  // new mode, HID download
// A new-mode block: accepted is this plus the block counter's low two bits.
inline constexpr uint8_t kBlockAcceptedBase = 0x20;
inline constexpr uint8_t kBlockRejected = 0x10;
// The checksum update is done (new mode).
inline constexpr uint8_t kChecksumDone = 0x02;

// ---- The indicator tunnel (Windows 95/98) ------------------------------

// A byte travels as two ED commands, each with a tagged nibble: the low
// nibble tagged 0x10, then the high nibble tagged 0x20, or 0x30 inside a
// display sequence.
inline constexpr uint8_t kTunnelLowNibble = 0x10;
inline constexpr uint8_t kTunnelHighNibble = 0x20;
inline constexpr uint8_t kTunnelDisplayHighNibble = 0x30;

// ---- Frame keys --------------------------------------------------------

// The keyboard frames its reader data between the set-1 make codes 0x61 +
// the data type (0x62 track 1 ... 0x67 function card), keys no PC keyboard
// has.
inline constexpr uint8_t kFirstFrameScancode = 0x62;
inline constexpr uint8_t kLastFrameScancode = 0x67;

// ---- The PS/2 keyboard controller --------------------------------------

inline constexpr uint16_t kControllerDataPort = 0x60;
inline constexpr uint16_t kControllerStatusPort = 0x64;
inline constexpr uint8_t kStatusOutputFull = 0x01;  // a byte waits at 0x60
inline constexpr uint8_t kStatusInputFull = 0x02;   // the controller is busy
inline constexpr uint8_t kStatusErrorBits = 0x60;   // both set: read past the reply
inline constexpr uint8_t kWriteCommandByte = 0x60;  // controller command
inline constexpr uint8_t kCommandByteQuiet = 0x00;  // keyboard interrupt, translation off
inline constexpr uint8_t kCommandByteNormal = 0x41; // both on again

}  // namespace qdv::keyboard

#endif  // QDV_COMMON_KEYBOARD_COMMANDS_H_
