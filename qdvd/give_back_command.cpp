#include "qdvd/give_back_command.h"

#include <string>

#include "platform/native/serio_port.h"
#include "qdvd/service_log.h"

namespace qdvd {

int GiveBackCommand(const platform::Settings& settings) {
  const std::optional<platform::SerioPortConfig> port = platform::ConfiguredSerioPort(settings);
  if (!port) return 0;
  if (platform::SerioDriverOf(port->folder) != platform::kSerioRawDriver) return 0;
  std::string error;
  if (!platform::BindSerioDriver(port->folder, platform::kKeyboardDriver, &error)) {
    Log("%s: cannot give the port back to %s: %s", port->name.c_str(),
        platform::kKeyboardDriver, error.c_str());
    return 1;
  }
  Log("%s: given back to %s after the service", port->name.c_str(), platform::kKeyboardDriver);
  return 0;
}

}  // namespace qdvd
