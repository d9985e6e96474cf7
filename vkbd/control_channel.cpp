#include "vkbd/control_channel.h"

#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "platform/keyboard.h"
#include "vkbd/control_folder.h"
#include "vkbd/control_server.h"
#include "vkbd/virtual_keyboard.h"

namespace vkbd {
namespace {

// Destroyed at the process's end (or the library's unload), after whatever
// was made before it and before what was made after it: it is made once the
// default keyboard exists, so the server stops before that keyboard goes.
struct Channel {
  std::mutex mutex;
  bool started = false;
  pid_t owner = 0;
  // Kept when a forked child ends: its thread does not exist there, and
  // the socket is the parent's. The pointer stays reachable.
  ControlServer* server = nullptr;

  ~Channel() {
    if (server != nullptr && owner == getpid()) {
      delete server;
      server = nullptr;
    }
  }
};

Channel& TheChannel() {
  static Channel channel;
  return channel;
}

void Warn(const std::string& what) {
  fprintf(stderr, "qdv-vkbd: warning: %s; the control channel is off\n",
          what.c_str());
}

}  // namespace

void StartControlChannel(std::shared_ptr<FirmwareAccess> keyboard,
                         const VkbdConfig& settings) {
  if (!settings.control) return;
  // The host layer's keyboard input is what the channel types into: made
  // before the channel, it is destroyed after it.
  platform::QueuedKeystrokes();
  Channel& channel = TheChannel();
  std::lock_guard<std::mutex> lock(channel.mutex);
  if (channel.started) return;
  channel.started = true;

  const std::string folder = ControlFolder();
  std::string why;
  if (!CheckControlFolder(folder, true, &why)) {
    Warn(folder + ": " + why);
    return;
  }
  ControlIdentity identity;
  identity.pid = getpid();
  identity.program = program_invocation_short_name;
  identity.state_path = settings.state_path;
  std::unique_ptr<ControlServer> server = ControlServer::Start(
      folder,
      std::make_unique<ControlCommands>(std::move(keyboard), std::move(identity)),
      &why);
  if (!server) {
    Warn(why);
    return;
  }
  channel.owner = getpid();
  channel.server = server.release();
}

}  // namespace vkbd
