#include "platform/ps2_session.h"

#include <memory>
#include <utility>

#include "common/interface_text.h"
#include "platform/hardware.h"

namespace platform {
namespace {

// The process's hold on the port and the sessions that ride on it.
struct Hold {
  std::unique_ptr<Ps2Hold> port;
  int sessions = 0;
};
Hold g_hold;

}  // namespace

bool Ps2Session::Begin(std::string_view interface_text, std::string* error) {
  if (holding_) return true;
  if (g_hold.sessions > 0) {
    ++g_hold.sessions;
    holding_ = true;
    return true;
  }
  if (qdv::InterfaceKindOf(interface_text) != qdv::InterfaceKind::kPs2) {
    return true;
  }
  std::string why;
  std::unique_ptr<Ps2Hold> port = TheHardware().HoldPs2Port(&why);
  if (!port) {
    if (why.empty()) return true;  // nothing to hold on this hardware
    *error = std::move(why);
    return false;
  }
  g_hold.port = std::move(port);
  g_hold.sessions = 1;
  holding_ = true;
  return true;
}

bool Ps2Session::End(std::string* warning) {
  if (!holding_) return true;
  holding_ = false;
  if (--g_hold.sessions > 0) return true;
  const bool released = g_hold.port->Release(warning);
  g_hold.port.reset();
  return released;
}

}  // namespace platform
