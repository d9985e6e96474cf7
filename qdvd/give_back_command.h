// `qdvd --give-back`: the port given back to the keyboard driver after a
// service that could not do it itself (killed, crashed); systemd runs it
// after every stop of the unit (ExecStopPost=). A port on serio_raw goes
// back to atkbd; a port on any other driver, or none configured, is left
// as it is, so after a clean stop this does nothing.
#ifndef QDV_QDVD_GIVE_BACK_COMMAND_H_
#define QDV_QDVD_GIVE_BACK_COMMAND_H_

#include "platform/settings.h"

namespace qdvd {

// 0 when the port is the keyboard driver's (again) or there is none; 1
// when it could not be given back (said on stderr).
int GiveBackCommand(const platform::Settings& settings);

}  // namespace qdvd

#endif  // QDV_QDVD_GIVE_BACK_COMMAND_H_
