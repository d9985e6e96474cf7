// Where the till's keyboard service (qdvd, common/qdvd_protocol.h) listens,
// for the service and for the programs that reach the keyboard through it:
// [service] socket= of qdv.ini, else /run/qdv/qdvd.sock.
//
// ConnectToService opens a connection the way every program does: without
// blocking on a service that does not accept (a stopped service, a full
// backlog), bounded by `wait_ms` of the platform clock. Thread: any.
#ifndef QDV_PLATFORM_NATIVE_SERVICE_SOCKET_H_
#define QDV_PLATFORM_NATIVE_SERVICE_SOCKET_H_

#include <stdint.h>

#include <string>

#include "platform/settings.h"

namespace platform {

std::string ServiceSocketPath(const Settings& settings);

// A connected SOCK_SEQPACKET socket to the service (close-on-exec,
// blocking), or -1 with `error` set ("<path>: no such file": no service
// runs; "<path>: permission denied: add the user to the group qdv"; ...).
int ConnectToService(const std::string& path, uint32_t wait_ms,
                     std::string* error);

}  // namespace platform

#endif  // QDV_PLATFORM_NATIVE_SERVICE_SOCKET_H_
