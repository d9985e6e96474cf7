// The tool set's own configuration, "qdv.ini", and the registry values the
// libraries were built to read on Windows.
//
// The file is found as $QDV_CONFIG, else $XDG_CONFIG_HOME/qdv/qdv.ini (or
// ~/.config/qdv/qdv.ini), else /etc/qdv/qdv.ini. It is an INI file:
//
//   [hardware]  backend=virtual | native
//   [system]    platform=NT | Windows, major=5, minor=0   (the operating-system
//               record behind the automatic interface choice)
//   [ports]     COM1=/dev/ttyUSB0                         (COM name to device)
//   [devices]   ZarnQdvDrv=/dev/zarnqdv    (a named device's driver node,
//               native back end: device.h)
//   [ps2]       port=serio0, device=, scancodes=1 | 2     (the PS/2 keyboard
//               port under serio_raw, native back end: serio_port.h)
//   [input]     device=/dev/input/..., name=...           (the keyboard's
//               input device for the hooks, native back end:
//               keystroke_source.h)
//   [vkbd]      the virtual keyboard's state file, mode, faults, ...
//               (vkbd/vkbd_config.h), and attach=yes | no: whether the host
//               layer plugs the default virtual keyboard into a process
//               that has none (platform/virtual_hardware.h); yes by
//               default, no for tests that need the hardware missing
//   [upload]    settle=MS   0-500: an upload block's settle (the wait for a
//               code left over from the block before, which normally never
//               comes) ends after MS milliseconds instead of the written 500
//               ms: faster, verified on the virtual keyboard only. Default:
//               the written settle. qdv upload --settle MS sets it for its
//               own process (SetUploadSettle), which wins over the file
//               (upload_settle_ms()).
//   [HKEY_LOCAL_MACHINE\SOFTWARE\ZARN\Keyboard\usb]
//               KeyhookPath=/path/to/libkeyhook.so        (a registry key)
//
// Section and key names compare ignoring ASCII case; values keep theirs. A
// missing file means the defaults; an unreadable or malformed one means the
// defaults and one warning on stderr, never a failure. The file is untrusted
// input: lines and values are read with bounds.
//
// The syntax, line by line (a CR before the line feed and a UTF-8 byte order
// mark at the start are ignored; blanks and tabs around names and values
// are dropped):
//   - blank, or a comment whose first character is ';' or '#';
//   - "[name]": starts a section; sections of the same name add up;
//   - "key=value": split at the first '='; a value wrapped in a pair of
//     double quotes loses them (to keep blanks at its ends); a ';' inside a
//     value is part of it. When a key repeats in a section, the first counts.
// A file is malformed, and is dropped whole, when it is larger than
// kMaxFileBytes or holds any of:
//   - a line that is none of the above, or holds a NUL byte;
//   - a line longer than kMaxLineLength, a section or key name longer than
//     kMaxNameLength, a value longer than kMaxValueLength;
//   - a key before the first section, an empty section or key name;
//   - a value the tool set cannot use: [hardware] backend other than
//     "virtual"/"native", [system] platform other than "NT"/"Windows",
//     [system] major/minor not a decimal number 0-99, [vkbd] attach other
//     than yes/no/true/false/on/off/1/0, [ps2] scancodes other than 1/2,
//     [upload] settle not a decimal number 0-500.
// The warning then names the file and the line ("<path>: line 3: ...").
//
// Thread: Get() may be called from any thread; the returned object is
// immutable until Reload(), which tests use after changing QDV_CONFIG.
// Reload() does not free the object an earlier Get() returned: references
// stay valid (with the old values) for the life of the process.
#ifndef QDV_PLATFORM_SETTINGS_H_
#define QDV_PLATFORM_SETTINGS_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/calling_convention.h"

namespace platform {

enum class HardwareBackend {
  kVirtual,  // the virtual keyboard serves every device (the default)
  kNative,   // real ports and devices
};

// What GetVersion told the libraries on Windows.
struct OsVersion {
  bool nt_family = true;  // false: Windows 95/98/ME
  int major = 5;
  int minor = 0;
};

class QDV_EXPORT Settings {
 public:
  static constexpr size_t kMaxFileBytes = 1 << 20;
  static constexpr size_t kMaxLineLength = 8192;
  static constexpr size_t kMaxNameLength = 255;
  static constexpr size_t kMaxValueLength = 4095;  // a Linux path
  // The written settle of an upload block, the longest one asked for.
  static constexpr uint32_t kMaxUploadSettleMs = 500;
  // A program's own settle for the interface library loaded in its
  // process (qdv upload --settle): the library's exports carry no such
  // setting, and the host layer exists once per process. None: the file's.
  static void SetUploadSettle(std::optional<uint32_t> ms);

  // The process's settings, read from ConfigPath() on first use.
  static const Settings& Get();
  // Reads the file again (after a test changed QDV_CONFIG).
  static void Reload();
  // The path the settings are read from (which need not exist): a set and
  // non-empty $QDV_CONFIG as it is, even when missing; else the per-user
  // file if it exists ($XDG_CONFIG_HOME when it is an absolute path, else
  // $HOME/.config); else /etc/qdv/qdv.ini.
  static std::string ConfigPath();

  // Parses `text` as a qdv.ini. On a malformed line the result holds the
  // defaults only and `warning` (if given) says what is wrong, as
  // "line <n>: <what>"; otherwise `warning` is left as it was.
  static Settings Parse(std::string_view text, std::string* warning = nullptr);

  HardwareBackend backend() const;
  // [vkbd] attach: false for no, false, off or 0; true otherwise.
  bool attach_virtual_keyboard() const;
  OsVersion os_version() const;

  // The settle an upload asks for: the program's own (SetUploadSettle),
  // else [upload] settle; none: the written 500 ms.
  std::optional<uint32_t> upload_settle_ms() const;
  // A settle as the file gives it: a decimal 0-500.
  static std::optional<uint32_t> ParseUploadSettle(std::string_view text);

  // The device path [ports] maps COM `number` to, or empty when unmapped.
  std::string ComPortPath(int number) const;

  // The value of `key` in `section`, or `fallback`.
  std::string Value(std::string_view section, std::string_view key,
                    std::string_view fallback = {}) const;

  // A registry value: `key_path` is the section name, like
  // "HKEY_LOCAL_MACHINE\SOFTWARE\ZARN\Keyboard\usb". Empty when the key or
  // value is absent. The value is returned whole; a reader with a fixed
  // buffer (the 256 bytes of "KeyhookPath") checks the length itself.
  std::optional<std::string> RegistryValue(std::string_view key_path,
                                           std::string_view name) const;

 private:
  // Lower-cased section name -> lower-cased key -> value.
  std::map<std::string, std::map<std::string, std::string>> sections_;
};

}  // namespace platform

#endif  // QDV_PLATFORM_SETTINGS_H_
