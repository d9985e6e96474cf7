// A stand-in for the USB transport library that lacks "readdata_USB", for
// the interface library's binding tests: copied beside a copy of the test
// program as libqdvusb.so. Its other five functions succeed and do
// nothing; the binding must unload it all the same.
#include <stdint.h>

#include "common/calling_convention.h"

extern "C" {

QDV_EXPORT uint8_t QDV_CDECL Open_USB(void) { return 0; }
QDV_EXPORT uint8_t QDV_CDECL Close_USB(void) { return 0; }
QDV_EXPORT uint8_t QDV_CDECL Check_USB(void) { return 0; }
QDV_EXPORT uint8_t QDV_CDECL Clear_USB(void) { return 0; }
QDV_EXPORT uint8_t QDV_CDECL snddata_USB(uint32_t) { return 0; }

}  // extern "C"
