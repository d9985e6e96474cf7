// Tells the service manager the service is ready (systemd's Type=notify):
// the text "READY=1" as one datagram to the socket $NOTIFY_SOCKET names, a
// path, or an abstract name when it begins with '@'. Without the variable
// nothing is sent (started by hand). The protocol is systemd's own, plain;
// no library is needed for it.
//
// Thread: any.
#ifndef QDV_QDVD_READY_NOTICE_H_
#define QDV_QDVD_READY_NOTICE_H_

#include <string>

namespace qdvd {

// Sends `state` ("READY=1", "STOPPING=1") to the service manager. False
// with `error` set when $NOTIFY_SOCKET is set and the datagram could not
// be sent; true when it was sent or nobody asked for it.
bool NotifyServiceManager(const char* state, std::string* error);

}  // namespace qdvd

#endif  // QDV_QDVD_READY_NOTICE_H_
