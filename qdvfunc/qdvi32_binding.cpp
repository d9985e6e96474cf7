#include "qdvfunc/qdvi32_binding.h"

#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "platform/device.h"
#include "platform/log.h"
#include "platform/module.h"

namespace qdvfunc {
namespace {

constexpr char kQdvi32Name[] = "qdvi32.dll";

// load_qdvi32's answers beyond 1..12 (the number of the missing function).
constexpr uint8_t kBound = 0;
constexpr uint8_t kNotLoadable = 99;

struct Binding {
  // The held "qdvi32.dll". Released by unload_qdvi32, and by this library's
  // own unload, so a library that goes away never pins the other one.
  platform::Module module;
  bool bound = false;
  bool version_known = false;
  bool nt_family = false;
  Qdvi32Functions functions;
  CommandFlags flags;
};

Binding& State() {
  static Binding binding;
  return binding;
}

// Interface names by their leading characters, tried in this order.
struct InterfaceName {
  std::string_view prefix;
  uint32_t number;
};
constexpr InterfaceName kInterfaceNames[] = {
    {"AUTO", 0}, {"USB", 4}, {"2000", 3}, {"NT", 2},
    {"W95", 1},  {"W98", 1}, {"ME", 1},
};
static_assert(sizeof(kInterfaceNames) / sizeof(kInterfaceNames[0]) == 7);

bool InterfaceNumberOf(const char* name, uint32_t* number) {
  if (name == nullptr) return false;
  for (const InterfaceName& entry : kInterfaceNames) {
    if (std::strncmp(name, entry.prefix.data(), entry.prefix.size()) == 0) {
      *number = entry.number;
      return true;
    }
  }
  return false;
}

}  // namespace

const char* const kQdvi32Names[kQdvi32FunctionCount] = {
    "vdd_sendbyte",      "vdd_kbd_capture",   "vdd_EF_available",
    "vdd_kbd_clr",       "vdd_kbd_release",   "vdd_EF_get",
    "qdv_download",      "qdv_upload",        "qdv_set_interface",
    "qdv_get_interface", "qdv_chk_interface", "qdv_snd_interface",
};

uint8_t BindQdvi32Functions(const std::function<void*(const char*)>& lookup,
                            Qdvi32Functions* out) {
  Qdvi32Functions f;
  const platform::ExportSlot slots[kQdvi32FunctionCount] = {
      platform::BindTo(kQdvi32Names[0], &f.vdd_sendbyte),
      platform::BindTo(kQdvi32Names[1], &f.vdd_kbd_capture),
      platform::BindTo(kQdvi32Names[2], &f.vdd_EF_available),
      platform::BindTo(kQdvi32Names[3], &f.vdd_kbd_clr),
      platform::BindTo(kQdvi32Names[4], &f.vdd_kbd_release),
      platform::BindTo(kQdvi32Names[5], &f.vdd_EF_get),
      platform::BindTo(kQdvi32Names[6], &f.qdv_download),
      platform::BindTo(kQdvi32Names[7], &f.qdv_upload),
      platform::BindTo(kQdvi32Names[8], &f.qdv_set_interface),
      platform::BindTo(kQdvi32Names[9], &f.qdv_get_interface),
      platform::BindTo(kQdvi32Names[10], &f.qdv_chk_interface),
      platform::BindTo(kQdvi32Names[11], &f.qdv_snd_interface),
  };
  size_t missing = 0;
  if (!platform::BindExports(lookup, slots, [&missing](size_t index) {
        missing = index + 1;
        return false;
      }))
    return static_cast<uint8_t>(missing);
  *out = f;
  return 0;
}

const Qdvi32Functions& Qdvi32() { return State().functions; }

CommandFlags& Commands() { return State().flags; }

bool NtFamily() {
  Binding& s = State();
  if (!s.version_known) {
    s.nt_family = platform::GetOsVersion().nt_family;
    s.version_known = true;
  }
  return s.nt_family;
}

uint8_t LoadQdvi32() {
  NtFamily();
  Binding& s = State();
  if (s.bound) return kBound;
  std::string error;
  platform::Module module = platform::Module::Load(kQdvi32Name, &error);
  if (!module.ok()) {
    // The command only fails with 1: the log says why.
    platform::LogFile().Write("%s QDVFUNC.DLL load_qdvi32: %s\n", error.c_str());
    return kNotLoadable;
  }
  const uint8_t missing = BindQdvi32Functions(
      [&module](const char* name) { return module.Symbol(name); },
      &s.functions);
  if (missing != 0) {  // `module` releases the library again
    platform::LogFile().Write("%s QDVFUNC.DLL load_qdvi32: %s lacks %s\n",
                              kQdvi32Name, kQdvi32Names[missing - 1]);
    return missing;
  }
  s.module = std::move(module);
  s.bound = true;
  return kBound;
}

// Nothing held is already the released state, so a second unload (or one
// without a load) answers 0 as well: an application may unload at its end
// whether or not a command ever loaded the library.
int32_t UnloadQdvi32() {
  Binding& s = State();
  if (!s.module.ok()) return 0;
  s.functions = Qdvi32Functions{};
  s.bound = false;
  s.module.Release();
  return 0;
}

uint8_t begin_command() {
  Binding& s = State();
  if (!s.bound) LoadQdvi32();
  if (!s.bound) return 1;
  s.flags.command_busy = 1;
  // The NT keyboard device holds the replies for this command; asked every
  // time, also when they are held already.
  if (NtFamily()) s.functions.vdd_kbd_capture();
  s.flags.replies_captured = 1;
  return 0;
}

uint8_t end_command() {
  Binding& s = State();
  s.flags.command_busy = 0;
  if (s.flags.replies_captured && NtFamily() && s.bound) {
    s.functions.vdd_kbd_clr();
    s.functions.vdd_kbd_release();
    s.flags.replies_captured = 0;
    return 0;
  }
  // Windows 95/98/ME: nothing to release; the flag stays set.
  return 1;
}

uint8_t send_command_byte(uint8_t byte) {
  if (begin_command() != 0) return 1;
  Binding& s = State();
  if (!s.flags.interface_selected) {
    s.functions.qdv_set_interface(0);  // automatic, once per process
    s.flags.interface_selected = 1;
  }
  s.flags.command_busy = 0;
  return static_cast<uint8_t>(s.functions.qdv_snd_interface(byte) & 0xFF);
}

uint8_t SetInterfaceByName(const char* name) {
  if (begin_command() != 0) return 1;
  uint32_t number = 0;
  // An unknown name leaves the command begun: the caller's next command
  // ends it.
  if (!InterfaceNumberOf(name, &number)) return 1;
  Binding& s = State();
  s.flags.interface_selected = 1;
  return static_cast<uint8_t>(s.functions.qdv_set_interface(number) & 0xFF);
}

}  // namespace qdvfunc
