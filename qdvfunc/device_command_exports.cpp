// The exports of the device commands: calls into device_commands.h inside
// platform::CallGuarded, so nothing thrown there reaches the caller, which
// gets the export's failure value instead (1; qdv_sendstring: 0, gave up).
// A byte parameter arrives in a 32-bit argument; only its low byte counts,
// as it did for the byte the Windows callers pushed.
#include "common/qdvfunc.h"
#include "platform/export_guard.h"
#include "qdvfunc/device_commands.h"

using platform::CallGuarded;

namespace {

using qdvfunc::FixedCommand;

uint8_t LowByte(uint32_t value) { return static_cast<uint8_t>(value & 0xFF); }

uint8_t Fixed(FixedCommand command) {
  return CallGuarded<uint8_t>(
      1, [command] { return qdvfunc::SendFixedCommand(command); });
}

}  // namespace

extern "C" {

uint8_t QDV_STDCALL qdv_beep(void) { return Fixed(FixedCommand::kBeep); }

uint8_t QDV_STDCALL qdv_fat_finger_on(void) {
  return Fixed(FixedCommand::kFatFingerOn);
}

uint8_t QDV_STDCALL qdv_fat_finger_off(void) {
  return Fixed(FixedCommand::kFatFingerOff);
}

uint8_t QDV_STDCALL qdv_msr_cancel_read(void) {
  return Fixed(FixedCommand::kMsrCancelRead);
}

uint8_t QDV_STDCALL qdv_msr_delete_data(void) {
  return Fixed(FixedCommand::kMsrDeleteData);
}

uint8_t QDV_STDCALL qdv_msr_set_tracks(uint32_t tracks) {
  return CallGuarded<uint8_t>(
      1, [tracks] { return qdvfunc::SetMsrTracks(LowByte(tracks)); });
}

uint8_t QDV_STDCALL qdv_msr_set_leds(uint32_t state) {
  return CallGuarded<uint8_t>(
      1, [state] { return qdvfunc::SetMsrLeds(LowByte(state)); });
}

uint8_t QDV_STDCALL qdv_barcode_data(const char* text) {
  return CallGuarded<uint8_t>(
      1, [text] { return qdvfunc::SendBarcodeData(text); });
}

uint8_t QDV_STDCALL qdv_barcode_config(const char* text) {
  return CallGuarded<uint8_t>(
      1, [text] { return qdvfunc::SendBarcodeConfig(text); });
}

uint8_t QDV_STDCALL sendbyte(uint32_t byte) {
  return CallGuarded<uint8_t>(
      1, [byte] { return qdvfunc::SendRawByte(LowByte(byte)); });
}

uint8_t QDV_STDCALL qdv_snd_data(uint32_t byte) {
  return CallGuarded<uint8_t>(
      1, [byte] { return qdvfunc::SendDataByte(LowByte(byte)); });
}

uint8_t QDV_STDCALL qdv_sendstring(const char* text) {
  return CallGuarded<uint8_t>(0, [text] { return qdvfunc::SendString(text); });
}

}  // extern "C"
