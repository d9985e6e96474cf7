// The exports of the device commands: thin calls into device_commands.h.
// A byte parameter arrives in a 32-bit argument; only its low byte counts,
// as it did for the byte the Windows callers pushed.
#include "common/qdvfunc.h"
#include "qdvfunc/device_commands.h"

namespace {

uint8_t LowByte(uint32_t value) { return static_cast<uint8_t>(value & 0xFF); }

}  // namespace

extern "C" {

uint8_t QDV_STDCALL qdv_beep(void) {
  return qdvfunc::SendFixedCommand(qdvfunc::FixedCommand::kBeep);
}

uint8_t QDV_STDCALL qdv_fat_finger_on(void) {
  return qdvfunc::SendFixedCommand(qdvfunc::FixedCommand::kFatFingerOn);
}

uint8_t QDV_STDCALL qdv_fat_finger_off(void) {
  return qdvfunc::SendFixedCommand(qdvfunc::FixedCommand::kFatFingerOff);
}

uint8_t QDV_STDCALL qdv_msr_cancel_read(void) {
  return qdvfunc::SendFixedCommand(qdvfunc::FixedCommand::kMsrCancelRead);
}

uint8_t QDV_STDCALL qdv_msr_delete_data(void) {
  return qdvfunc::SendFixedCommand(qdvfunc::FixedCommand::kMsrDeleteData);
}

uint8_t QDV_STDCALL qdv_msr_set_tracks(uint32_t tracks) {
  return qdvfunc::SetMsrTracks(LowByte(tracks));
}

uint8_t QDV_STDCALL qdv_msr_set_leds(uint32_t state) {
  return qdvfunc::SetMsrLeds(LowByte(state));
}

uint8_t QDV_STDCALL qdv_barcode_data(const char* text) {
  return qdvfunc::SendBarcodeData(text);
}

uint8_t QDV_STDCALL qdv_barcode_config(const char* text) {
  return qdvfunc::SendBarcodeConfig(text);
}

uint8_t QDV_STDCALL sendbyte(uint32_t byte) {
  return qdvfunc::SendRawByte(LowByte(byte));
}

uint8_t QDV_STDCALL qdv_snd_data(uint32_t byte) {
  return qdvfunc::SendDataByte(LowByte(byte));
}

uint8_t QDV_STDCALL qdv_sendstring(const char* text) {
  return qdvfunc::SendString(text);
}

}  // extern "C"
