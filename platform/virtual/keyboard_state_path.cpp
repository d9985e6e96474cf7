#include "platform/virtual/keyboard_state_path.h"

#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>

namespace platform {
namespace {

std::string Getenv(const char* name) {
  const char* value = getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string HomeFolder() {
  std::string home = Getenv("HOME");
  if (!home.empty()) return home;
  if (const passwd* pw = getpwuid(getuid())) return pw->pw_dir;
  return std::string();
}

std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr),
                                              &free);
  return real ? std::string(real.get()) : std::string();
}

// The file's one name: the real path of the file, or (not made yet) that
// of its folder with the file's name, or else the path made absolute.
std::string CanonicalPath(const std::string& path) {
  std::string absolute = path;
  if (absolute.empty() || absolute.front() != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) absolute = std::string(cwd) + "/" + path;
  }
  if (std::string real = RealPath(absolute); !real.empty()) return real;
  const size_t slash = absolute.find_last_of('/');
  if (slash != std::string::npos) {
    const std::string folder = RealPath(slash == 0 ? "/" : absolute.substr(0, slash));
    if (!folder.empty()) {
      return (folder == "/" ? "" : folder) + absolute.substr(slash);
    }
  }
  return absolute;
}

}  // namespace

std::string DefaultVirtualKeyboardStatePath() {
  const std::string xdg = Getenv("XDG_STATE_HOME");
  if (!xdg.empty() && xdg.front() == '/') return xdg + "/qdv/vkbd.state";
  return HomeFolder() + "/.local/state/qdv/vkbd.state";
}

std::string VirtualKeyboardStatePath(const Settings& settings) {
  std::string path = settings.Value("vkbd", "state");
  if (path.find_first_not_of(" \t") == std::string::npos) {
    return DefaultVirtualKeyboardStatePath();
  }
  if (path.rfind("~/", 0) == 0) {
    const std::string home = Getenv("HOME");
    if (!home.empty()) path = home + path.substr(1);
  }
  return path;
}

std::string VirtualKeyboardScope(const std::string& state_path) {
  // FNV-1a, 64 bits: a name, not a secret; the objects are the user's own
  // and checked for their owner.
  uint64_t hash = 0xcbf29ce484222325u;
  for (unsigned char c : CanonicalPath(state_path)) {
    hash ^= c;
    hash *= 0x100000001b3u;
  }
  char text[17];
  snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

}  // namespace platform
