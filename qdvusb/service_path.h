// Where the keyboard-hook service lives: the registry value "KeyhookPath"
// (platform/usb_service_setting.h), read as into its 256-byte buffer: a
// path of 256 bytes or more cannot be read. With no value configured, the
// hardware's own service serves when it has one (the virtual back end, the
// default: libkeyhook-virtual.so in the folder of this library, so the USB
// interface works with nothing set up); otherwise a missing value is a
// failure, as a missing registry value was.
//
// Thread: any; reads the process's settings.
#ifndef QDV_QDVUSB_SERVICE_PATH_H_
#define QDV_QDVUSB_SERVICE_PATH_H_

#include <string>

namespace qdvusb {

// The service's path into `path`; false with `reason` when there is none.
// `self` is an address inside this library (for the default's folder).
bool FindServicePath(const void* self, std::string* path, std::string* reason);

}  // namespace qdvusb

#endif  // QDV_QDVUSB_SERVICE_PATH_H_
