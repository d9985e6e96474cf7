// A keystroke of the host layer's keyboard (platform/keyboard.h) as the Qt
// key event a widget receives from a real keyboard: what lets the
// keyboard's typed answer (its version string) arrive in a focused text
// field.
//
// The keystroke comes as a key message (kWmKeyDown ... kWmSysKeyUp), a
// Windows virtual-key code and the flags word. The event carries the Qt key
// of the virtual key, the modifiers held (from the host layer's key state),
// the text a US layout types for the key (platform::UsCharacterOf: the
// virtual keyboard types on the US layout unless told otherwise), the
// scancode and the virtual key as native codes, and auto-repeat when the
// key was already down.
//
// Pure apart from reading the host layer's key state; any thread.
#ifndef QDV_KDL_TYPED_KEY_EVENT_H_
#define QDV_KDL_TYPED_KEY_EVENT_H_

#include <QKeyEvent>
#include <cstdint>
#include <memory>

namespace kdl {

// The Qt key of a virtual key; Qt::Key_unknown for one that has none.
Qt::Key QtKeyOf(uint8_t vk);

// The event for a key message; null for any other message.
std::unique_ptr<QKeyEvent> TypedKeyEvent(uint32_t message, uint8_t vk, uint32_t flags);

}  // namespace kdl

#endif  // QDV_KDL_TYPED_KEY_EVENT_H_
