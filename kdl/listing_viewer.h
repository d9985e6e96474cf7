// Showing the compiler's listing to the technician: the Linux stand-in for
// "notepad.exe qdvc.out".
//
// The viewer is started and not waited for. In order of preference:
//   1. xdg-open on the file, so the desktop's own choice of text viewer opens
//      it;
//   2. the user's editor ($VISUAL, else $EDITOR, which may carry its own
//      arguments) in a terminal window (x-terminal-emulator -e ...).
// Programs are looked for on the PATH at the moment of the call. False when
// none of these can be started; the caller then says "Notepad not found!".
//
// Thread: the GUI thread.
#ifndef QDV_KDL_LISTING_VIEWER_H_
#define QDV_KDL_LISTING_VIEWER_H_

#include <QString>

namespace kdl {

// The compiler's listing, in the current folder.
inline constexpr char kListingFileName[] = "qdvc.out";

bool StartListingViewer(const QString& file);

}  // namespace kdl

#endif  // QDV_KDL_LISTING_VIEWER_H_
