#include "qdvi32/usb_binding.h"

#include <stdio.h>

#include <string>

#define QDV_QDVUSB_NO_PROTOTYPES
#include "common/qdvusb.h"
#include "platform/module.h"
#include "qdvi32/operation_log.h"

namespace qdvi32 {
namespace {

struct UsbBinding {
  platform::Module library;
  UsbSendProc snddata = nullptr;
  UsbPlainProc check = nullptr;
  UsbPlainProc close = nullptr;
  UsbPlainProc clear = nullptr;
  UsbPlainProc open = nullptr;
  UsbReadProc readdata = nullptr;
};

UsbBinding& Usb() {
  static UsbBinding binding;
  return binding;
}

void Forget() {
  UsbBinding& usb = Usb();
  usb.library.Release();
  usb = UsbBinding{};
}

}  // namespace

bool UsbBound() { return Usb().library.ok(); }

uint8_t UsbBind() {
  UsbBinding& usb = Usb();
  if (usb.library.ok()) return 0;
  std::string reason;
  usb.library = platform::Module::Load("QDVUSB.DLL", &reason);
  if (!usb.library.ok()) {
    OperationLog().Write("%s USB QDVUSB.DLL not loaded: %s \n", reason.c_str());
    return 1;
  }
  const platform::ExportSlot slots[] = {
      platform::BindTo("snddata_USB", &usb.snddata),
      platform::BindTo("Check_USB", &usb.check),
      platform::BindTo("Close_USB", &usb.close),
      platform::BindTo("Clear_USB", &usb.clear),
      platform::BindTo("Open_USB", &usb.open),
      platform::BindTo("readdata_USB", &usb.readdata),
  };
  if (!platform::BindExports(usb.library, slots)) {
    Forget();
    return 1;
  }
  OperationLog().Write("%s USB QDVUSB.DLL opened \n");
  // A refused open leaves the library bound; this bind alone reports it.
  return usb.open() != 0 ? 1 : 0;
}

uint8_t UsbRelease() {
  UsbBinding& usb = Usb();
  if (!usb.library.ok()) return 1;
  usb.close();
  Forget();
  OperationLog().Write("%s USB QDVUSB.DLL closed \n");
  return 0;
}

uint8_t UsbSendByte(uint8_t byte) {
  const platform::LogFile& log = OperationLog();
  if (!UsbBound()) {
    log.Write("%s Error snd_data_USB No Handle \n");
    if (UsbBind() != 0) {
      log.Write("%s Error snd_data_USB Get Handle error \n");
      return 1;
    }
  }
  return Usb().snddata(byte);
}

uint8_t UsbCheck() {
  if (!UsbBound() && UsbBind() != 0) return 1;
  return Usb().check();
}

uint8_t UsbClear() {
  if (!UsbBound() && UsbBind() != 0) return 1;
  Usb().clear();
  return 0;
}

uint8_t UsbReadByte() {
  if (!UsbBound() && UsbBind() != 0) return 0;
  uint8_t byte = 0;
  uint8_t status = Usb().readdata(&byte, 1, 10000);
  OperationLog().Write("%s Read USB QDVUSB.DLL ch = %X Wert = %X\n", status,
                       byte);
  return status == 0 ? byte : 0;
}

uint8_t UsbGetBlock(uint8_t* buffer, int32_t count, uint32_t timeout_ms) {
  if (!UsbBound() && UsbBind() != 0) return 1;
  // A negative count would read as a huge one: the transport would write
  // past the caller's buffer.
  if (buffer == nullptr || count < 0) count = 0;
  uint8_t status =
      Usb().readdata(buffer, static_cast<uint32_t>(count), timeout_ms);
  std::string line = "%s Read USB QDVUSB.DLL ch = ";
  char part[16];
  snprintf(part, sizeof part, "%X Wert = ", status);
  line += part;
  for (int32_t i = 0; i < count; ++i) {
    snprintf(part, sizeof part, "  %02X", buffer[i]);
    line += part;
  }
  line += " \n";
  OperationLog().WriteText(platform::TimeOfDay() + line.substr(2));
  return status;
}

}  // namespace qdvi32
