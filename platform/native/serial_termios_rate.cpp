/*
 * Reads the line's termios2 by ioctl; the setter edits that copy and writes it back.
 */
#include "platform/native/serial_termios_rate.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace platform {

bool SetArbitraryBaudRate(int fd, uint32_t rate) {
  struct termios2 t;
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  // Old bits left in either speed field would merge with BOTHER into another rate's code.
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = rate;
  t.c_ospeed = rate;
  return ioctl(fd, TCSETS2, &t) == 0;
}

bool ReadBaudRate(int fd, uint32_t* rate) {
  struct termios2 t;
  // On failure `*rate` stays untouched.
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  *rate = t.c_ospeed;
  return true;
}

}  // namespace platform
