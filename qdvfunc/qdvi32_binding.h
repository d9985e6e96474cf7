// The interface library "qdvi32.dll" as the device service library uses it:
// loaded at the first keyboard command and bound by twelve names (kept until
// unload_qdvi32), and the three steps every keyboard command is made of:
// begin_command, send_command_byte ..., end_command.
//
// On the NT family the NT 4.0 keyboard device holds the keyboard's replies
// while a command runs (vdd_kbd_capture ... vdd_kbd_clr, vdd_kbd_release).
// The family comes from the host layer's operating-system record, asked
// once.
//
// Thread: the application's thread only, like the whole library.
#ifndef QDV_QDVFUNC_QDVI32_BINDING_H_
#define QDV_QDVFUNC_QDVI32_BINDING_H_

#include <stdint.h>

#include <functional>

#define QDV_QDVI32_NO_PROTOTYPES
#include "common/qdvi32.h"

namespace qdvfunc {

// The twelve functions in binding order; all null while not bound.
struct Qdvi32Functions {
  VddSendByteProc vdd_sendbyte = nullptr;
  VddRequestProc vdd_kbd_capture = nullptr;
  VddAvailableProc vdd_EF_available = nullptr;
  VddRequestProc vdd_kbd_clr = nullptr;
  VddRequestProc vdd_kbd_release = nullptr;
  VddGetProc vdd_EF_get = nullptr;
  QdvDownloadProc qdv_download = nullptr;
  QdvUploadProc qdv_upload = nullptr;
  QdvSetInterfaceProc qdv_set_interface = nullptr;
  QdvByteProc qdv_get_interface = nullptr;
  QdvByteProc qdv_chk_interface = nullptr;
  QdvSendProc qdv_snd_interface = nullptr;
};

const Qdvi32Functions& Qdvi32();

// The names in binding order; the position (from 1) of the first one
// missing is load_qdvi32's answer.
constexpr int kQdvi32FunctionCount = 12;
extern const char* const kQdvi32Names[kQdvi32FunctionCount];

// Fills `out` by looking every name up with `lookup` (nullptr = missing).
// 0 when all were found; else the number of the first missing one, and
// `out` is left as it was.
uint8_t BindQdvi32Functions(const std::function<void*(const char*)>& lookup,
                            Qdvi32Functions* out);

// The flags a command runs under.
struct CommandFlags {
  uint32_t command_busy = 0;        // begin_command .. send/end
  uint32_t replies_captured = 0;    // begin_command .. end_command (NT)
  uint32_t interface_selected = 0;  // once per process
};
CommandFlags& Commands();

// True on the Windows NT family; the version test is made on first call.
bool NtFamily();

// load_qdvi32: 0 bound, 1..12 the missing function, 99 not loadable.
uint8_t LoadQdvi32();
// unload_qdvi32: 0 released.
int32_t UnloadQdvi32();

// 0 = begun; 1 = qdvi32 not bound.
uint8_t begin_command();
// 0 = replies released (NT family); 1 = nothing to release.
uint8_t end_command();
// 0 = accepted; non-zero = failure.
uint8_t send_command_byte(uint8_t byte);

// qdv_set_interface of this library: by the name's leading characters.
uint8_t SetInterfaceByName(const char* name);

}  // namespace qdvfunc

#endif  // QDV_QDVFUNC_QDVI32_BINDING_H_
