// What the keyboard hook tells the customer display: a keystroke came, so
// the display's refresh waits for the key pause (its key-pause timer is
// restarted). Does nothing while the display is closed.
#ifndef QDV_QDVFUNC_DISPLAY_LINK_H_
#define QDV_QDVFUNC_DISPLAY_LINK_H_

namespace qdvfunc {

void DisplayKeystroke();

}  // namespace qdvfunc

#endif  // QDV_QDVFUNC_DISPLAY_LINK_H_
