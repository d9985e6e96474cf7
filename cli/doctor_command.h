// `qdv doctor`: what this machine can reach and what to change, one line
// per finding, each with its verdict first:
//
//   ok    a path that is configured (or needed) and usable
//   FAIL  one that is configured (or needed) and not usable; the line says
//         what is missing and what to do
//   --    one that is not configured, or a fact worth knowing
//
// The findings, in order: the settings file in use and its back end; what
// the hardware says of every path to the keyboard (platform/hardware.h
// Diagnose: under the virtual back end whether the virtual keyboard can be
// plugged in; each COM port [ports] maps; under the native one the PS/2
// ports the kernel shows and the [ps2] port, the keyboard's input device
// and uinput; the USB keyboard-hook service); the version of each program
// and library of the tool set. A last line sums them up.
//
// Nothing of the machine is changed: ports are opened and closed again, no
// driver is switched, no input device taken.
//
// Exit status: 0 when every configured path is usable (no FAIL), 1
// otherwise.
#ifndef QDV_CLI_DOCTOR_COMMAND_H_
#define QDV_CLI_DOCTOR_COMMAND_H_

#include <cstdio>
#include <string>
#include <vector>

#include "platform/hardware.h"

namespace qdv {

// One finding, for the JSON object of `qdv doctor --json`.
struct DoctorEntry {
  platform::Finding::Verdict verdict = platform::Finding::Verdict::kNote;
  std::string path;    // what was looked at: "settings", "COM1", "qdvi32.dll"
  std::string reason;  // what was found there, and what to do
  std::string text;    // the line as printed, after the verdict
  // The parts of the tool set: the file found, and its version.
  std::string file;
  std::string version;
};

// Prints the findings to `out`; also hands them to `entries` when given.
int RunDoctor(std::FILE* out, std::vector<DoctorEntry>* entries = nullptr);

}  // namespace qdv

#endif  // QDV_CLI_DOCTOR_COMMAND_H_
