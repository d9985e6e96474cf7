// What qdv says when the USB interface could not be opened: the USB
// transport library loads only with a keyboard-hook service, named by the
// registry value "KeyhookPath", which on Linux is a qdv.ini section. The
// library itself says nothing in words, so qdv looks at the configuration
// and tells the user what to set.
#ifndef QDV_CLI_USB_SETUP_H_
#define QDV_CLI_USB_SETUP_H_

#include <string>

namespace qdv {

// The lines (without "qdv: " in front) that say what is wrong with the
// configuration of the USB interface: no "KeyhookPath" under
// backend=native, a path too long to be read, a path that names no file.
// Empty when the configuration shows nothing wrong.
std::string UsbConfigurationProblem();

// UsbConfigurationProblem, or else why the transport library refused to
// load (it is loaded once more to learn it), or else one line naming the
// transport library and the service it needs: why a USB interface could not
// be opened.
std::string UsbSetupAdvice();

}  // namespace qdv

#endif  // QDV_CLI_USB_SETUP_H_
