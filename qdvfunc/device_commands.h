// Single device commands an application sends to the keyboard: the beeper,
// the fat finger function, the magnetic stripe reader's tracks, LEDs,
// cancel and delete, the barcode input's strings, and raw sending.
//
// Every command but sendbyte goes over the keyboard command channel
// (begin_command, send_command_byte ..., end_command of qdvi32_binding.h).
// sendbyte talks to the keyboard itself: through the NT keyboard device
// functions of the interface library on the NT family, through the
// keyboard controller ports (platform/device.h) on Windows 95/98/ME.
//
// Results are one byte, 0 = success unless said otherwise; nothing throws.
// Thread: the application's thread; the polls are busy loops.
#ifndef QDV_QDVFUNC_DEVICE_COMMANDS_H_
#define QDV_QDVFUNC_DEVICE_COMMANDS_H_

#include <stddef.h>
#include <stdint.h>

#include <array>

namespace qdvfunc {

// The commands that are the prefix and one command byte.
enum class FixedCommand : uint8_t {
  kBeep,
  kMsrDeleteData,
  kFatFingerOff,
  kFatFingerOn,
  kMsrCancelRead,
};
constexpr size_t kFixedCommandCount = 5;
extern const std::array<uint8_t, kFixedCommandCount> kFixedCommandBytes;

// 0 = both bytes accepted; 1 = not begun or a byte refused.
uint8_t SendFixedCommand(FixedCommand command);
// 0 = accepted; 1 = tracks above 7 (nothing sent) or failure.
uint8_t SetMsrTracks(uint8_t tracks);
// 0 = accepted; 1 = state not 0, 1 or 2, or failure.
uint8_t SetMsrLeds(uint8_t state);
// EF 27 (config) or EF 28 (data), the string, 0x00. 0 = all accepted;
// otherwise the first refused byte's result; 1 when no command could begin.
uint8_t SendBarcodeConfig(const char* text);
uint8_t SendBarcodeData(const char* text);
// One byte written to the keyboard itself, its answer read back.
// 0 = acknowledged (FA); 1 = anything else or no answer.
uint8_t SendRawByte(uint8_t byte);
// send_command_byte for |byte|; the command is left begun.
uint8_t SendDataByte(uint8_t byte);
// Each byte by SendRawByte; a byte is tried until acknowledged, and 100
// tries without moving on give up. 1 = all acknowledged; 0 = gave up.
uint8_t SendString(const char* text);

// The polls of sendbyte: for the keyboard's reply on the NT family and on
// the keyboard controller (Windows 95/98/ME). The waits for the
// controller's input buffer are bounded as well, at the count the interface
// library's direct write allows a reply (86000 reads, far beyond the few
// microseconds a working controller needs), so that a controller that never
// takes a byte, or ports that cannot be read, end the send as a failure
// (result 1) instead of hanging the application.
constexpr uint32_t kNtReplyPolls = 8191;
constexpr uint32_t kControllerReplyPolls = 12287;
constexpr uint32_t kControllerInputPolls = 0x14FF0;
constexpr uint32_t kSendStringAttempts = 100;

}  // namespace qdvfunc

#endif  // QDV_QDVFUNC_DEVICE_COMMANDS_H_
