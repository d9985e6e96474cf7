// Reading keyboard memory back: qdv_upload (the keytable into a file),
// get_qdv_header (the 8-byte header record), and the block reader beneath
// them, upload_keytable and receive_block.
//
// The keyboard answers a read request (EF 0E + hex header) for n bytes by
// typing 2n + 2 hex digits: the bytes, high nibble first, then the sum of
// their nibbles modulo 256. On the PS/2 and USB paths the digits arrive as
// keystrokes that the device service library's hook captures (the library
// is bound by OpenKeyboard); on a serial port they are ASCII characters on
// the line; in the USB keyboard's download mode the bytes themselves come
// through the USB transport.
//
// Everything read lands in State().memory_image (9000 bytes, index =
// keyboard address). No read ever reaches past the image: an end learnt
// from bytes 6-7 beyond the keyboard's 8192 bytes is cut to them, and a
// block at the image's top is shortened. A failed upload leaves the target
// file as it was (platform/atomic_file.h).
//
// Before each typed block the reader settles: it waits 500 ms for a code
// left over from the block before. [upload] settle= in qdv.ini, or the
// program's own (qdv upload --settle), shortens that
// wait (platform/settings.h); nothing else changes.
//
// All on the caller's thread, which must pump messages: the waits dispatch
// them, and the capture callback and the timer run inside those waits.
#ifndef QDV_QDVI32_KEYTABLE_UPLOAD_H_
#define QDV_QDVI32_KEYTABLE_UPLOAD_H_

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <span>

#include "common/keytable_format.h"
#include "common/qdvc32.h"  // ProgressProc

namespace qdvi32 {

// The end of a read while the keytable length is not yet known.
inline constexpr uint32_t kUnknownEnd = 0x2000;
// Lengths below this in bytes 6-7 are not believed.
inline constexpr uint32_t kMinLearntEnd = 10;
// Lengths above the keyboard's memory are cut to it: no keytable of this
// keyboard is longer, and the download would refuse a longer file.
inline constexpr uint32_t kMaxLearntEnd = qdv::kKeyboardMemorySize;
// One block's bytes and its check byte.
inline constexpr size_t kReplyBufferSize = 17;
// The capture buffer of the device service library.
inline constexpr size_t kCaptureBufferSize = 512;

// Block results of receive_block.
inline constexpr uint8_t kReadNotArmed = 1;  // serial: the read failed
inline constexpr uint8_t kReadWrongCount = 2;
inline constexpr uint8_t kReadBadCheckHigh = 3;
inline constexpr uint8_t kReadBadCheckLow = 4;
inline constexpr uint8_t kReadNotADigit = 5;
inline constexpr uint8_t kReadCodeZero = 6;
inline constexpr uint8_t kReadNothing = 8;
inline constexpr uint8_t kReadNotStored = 0x10;  // or-ed in on the hook path
inline constexpr uint8_t kReadNoUsb = 0x30;

// The digit a typed key code stands for ('1'..'9', '0', 'A'..'F'), or the
// character 0x00 for any other code.
char KeyCodeToDigit(uint8_t code);
// 0..15 for '0'-'9' and 'A'-'F' (upper case only), else 32.
uint8_t DigitValue(char digit);

// The outcome of checking one reply.
struct ReplyCheck {
  uint8_t result = 0;    // 0, or kReadWrongCount ... kReadCodeZero
  size_t assembled = 0;  // bytes completed in the reply buffer
};

// Checks a reply of typed key codes for a read of `length` bytes and
// assembles its bytes (the check byte last) into `reply`, never more than
// the buffer holds however many codes came. A wrong number of codes gives
// kReadWrongCount (the codes are still assembled); otherwise the last error
// found decides; a code 0 ends the assembly.
ReplyCheck CheckTypedReply(std::span<const uint8_t> codes, uint8_t length,
                           std::array<uint8_t, kReplyBufferSize>* reply);

// The same for ASCII digits read from a serial port; stops at the first
// error.
ReplyCheck CheckSerialReply(std::span<const uint8_t> chars, uint8_t length,
                            std::array<uint8_t, kReplyBufferSize>* reply);

// Reads keyboard memory from `start` while the address is below `end`
// (the end of the image at most). Returns `end` (as learnt) when every block
// was read, or -r after five failures in a row of a block with result r
// (the result text is then " Upload Error (%02x)").
int32_t upload_keytable(uint32_t start, uint32_t end);

// Reads one block on the path in use (byte_path.h); the block result.
uint8_t receive_block(uint16_t address, uint8_t length);

// The three ways a block comes back, for the paths: typed and captured by
// the device service library's hook, read from the serial line, and read
// through the USB transport in the keyboard's HID download mode. Each
// learns the end from bytes 6-7 once they are read; the USB read calls no
// progress callback.
uint8_t ReceiveTypedBlock(uint16_t address, uint8_t length);
uint8_t ReceiveSerialBlock(uint16_t address, uint8_t length);
uint8_t ReceiveUsbBlock(uint16_t address, uint8_t length);

// qdv_upload: the keytable length (above 255), 0 with a result text, or a
// negative code. The record is the caller's; the result text is copied
// into it.
int32_t UploadKeytable(const char* path, char* record, ProgressProc progress);

// get_qdv_header: 0 = read, 1 = not read, negative = an OpenInterface code.
// The first 8 bytes of the memory image go to `header` in every case but
// the last. Makes `record` the record of the operation; the caller restores
// its own if it has one.
int32_t ReadHeaderRecord(uint8_t* header, char* record);

}  // namespace qdvi32

#endif  // QDV_QDVI32_KEYTABLE_UPLOAD_H_
