// What the firmware hands to the host: the attachments (PS/2 controller
// ports, the named devices, the serial line, the USB keyboard-hook service)
// implement this and forward each call to the host layer — typed keystrokes
// to platform::InjectScancodes, serial bytes to the line's read queue.
//
// Contract for implementers: every call completes its delivery (queues what
// it got) before it returns, so a host wait that begins after the byte that
// caused it finds the reply. Calls come on the thread that fed the firmware
// its byte, in the order the keyboard produces them: the answer to a byte
// first, then what that byte made the keyboard type or send. The spans are
// valid for the call only.
#ifndef QDV_VKBD_HOST_LINK_H_
#define QDV_VKBD_HOST_LINK_H_

#include <stdint.h>

#include <span>

#include "vkbd/keystrokes.h"

namespace vkbd {

class HostLink {
 public:
  virtual ~HostLink() = default;

  // The keyboard's answer to one received byte: 0xFA (taken), 0xFE (send
  // again), 0xEE (echo). PS/2: the byte on the data port; serial: the byte on
  // the line; USB: the attachment maps it to the service's command result.
  virtual void Answer(uint8_t byte) = 0;
  // Keystrokes, scancode set 1, make and break codes in typing order.
  virtual void Type(std::span<const uint8_t> scancodes) = 0;
  // Reply bytes on the serial line (after the answer of the byte that asked).
  virtual void SendSerial(std::span<const uint8_t> bytes) = 0;
  // Key events on the USB keyboard-hook service's download channel.
  virtual void SendUsb(std::span<const UsbKeyEvent> events) = 0;
  // The keyboard has just gone away (the disconnect fault).
  virtual void Disconnected() {}
};

}  // namespace vkbd

#endif  // QDV_VKBD_HOST_LINK_H_
