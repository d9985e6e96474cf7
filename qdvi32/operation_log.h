// Where the interface library's log lines go. Lines of the interface part
// go to the log path (the folder of the keytable last downloaded, or the
// current folder); the lines of OpenKeyboard/CloseKeyboard, of the capture
// wait and its callback, and of the upload always go to "qdvi32.log" in the
// current folder. Either log is written only when its file exists
// (platform/log.h); a failed line is skipped.
#ifndef QDV_QDVI32_OPERATION_LOG_H_
#define QDV_QDVI32_OPERATION_LOG_H_

#include "platform/log.h"
#include "qdvi32/library_state.h"

namespace qdvi32 {

// A reference, not a copy: a download writes a line for every byte.
inline const platform::LogFile& OperationLog() { return State().log; }

inline platform::LogFile CurrentFolderLog() { return platform::LogFile(); }

}  // namespace qdvi32

#endif  // QDV_QDVI32_OPERATION_LOG_H_
