// What the message pump (msgloop.cpp) and the keyboard (keyboard.cpp) tell
// each other inside libqdvplatform.so. Not exported; not for other libraries.
#ifndef QDV_PLATFORM_LOOP_INTERNAL_H_
#define QDV_PLATFORM_LOOP_INTERNAL_H_

#include "platform/msgloop.h"

namespace platform::loop_internal {

// msgloop.cpp: makes every thread queue's event_fd readable; the keyboard
// calls it after queueing keystrokes.
void WakeAllQueues();

// keyboard.cpp: whether keystrokes wait in the process input queue.
bool KeystrokesPending();

enum class Keystroke {
  kNone,       // the input queue was empty
  kSwallowed,  // one was taken and a hook swallowed it
  kMessage,    // one was taken and *msg holds its key message
};
// Takes the oldest keystroke, updates the key state and runs the hook chain
// on the calling thread, with no lock held.
Keystroke TakeKeystroke(Message* msg);

// keyboard.cpp: hands a key message to the key sink, if one is set.
void DispatchToSink(const Message& msg);

}  // namespace platform::loop_internal

#endif  // QDV_PLATFORM_LOOP_INTERNAL_H_
