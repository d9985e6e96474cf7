// qdv: the command line front end of the keytable tools.
//
//   qdv compile SOURCE [-o OUTPUT] [--listing FILE] [--from-utf8]
//   qdv dump FILE.qdv
//   qdv download FILE.qdv [--if-changed [--dry-run]]  [--interface TEXT] [--no-check]
//   qdv refresh FILE.qdv --end N [--fill BYTE]  [--interface ...]
//   qdv upload FILE.qdv [--settle MS] [--interface ...]
//   qdv info                         [--interface ...]
//   qdv send BYTE...                 [--interface ...]
//   qdv check                        [--interface ...]
//   qdv doctor
//   qdv --version | --help
//
// download, refresh, upload, info, check and doctor take --json: one JSON
// object on stdout in place of their lines (json_report.h).
//
// Exit status: 0 done, 1 errors in the input or a failed keyboard
// operation, 2 the command could not run (exit_status.h).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_outcome.h"
#include "cli/command_streams.h"
#include "cli/compile_command.h"
#include "cli/device_arguments.h"
#include "cli/doctor_command.h"
#include "cli/dump_command.h"
#include "cli/exit_status.h"
#include "cli/interface_record.h"
#include "cli/json_report.h"
#include "cli/keyboard_io_commands.h"
#include "cli/library_result.h"
#include "cli/transfer_commands.h"
#include "cli/version_text.h"
#include "platform/ps2_session.h"
#include "platform/settings.h"

namespace {

std::string VersionWithoutLastLineEnd() {
  std::string text = qdv::VersionText();
  if (!text.empty() && text.back() == '\n') text.pop_back();  // CLI11 adds one
  return text;
}

// The options every device command takes: the interface text the window
// program's interface box would hold, and whether " check" follows it.
void AddInterfaceOptions(CLI::App* command, qdv::InterfaceChoice* choice) {
  command->add_option("--interface", choice->text,
                      "The interface: AT, USB, COM1..COM9, or COMn:BAUD,PARITY,BITS "
                      "(default AT)");
  command->add_flag(
      "--no-check", [choice](int64_t) { choice->check = false; },
      "Do not append \" check\" to the interface text");
}

// The PS/2 port for the length of a device command (platform/ps2_session.h),
// its failure and warning said as qdv says them. A keyboard that cannot be
// reached fails the command as a keyboard operation does: exit status 1.
class Ps2Port {
 public:
  explicit Ps2Port(std::FILE* err) : err_(err) {}
  bool Begin(const std::string& interface_text) {
    std::string error;
    if (session_.Begin(interface_text, &error)) return true;
    qdv::ReportFailure(err_, error);
    return false;
  }
  ~Ps2Port() {
    std::string warning;
    if (!session_.End(&warning)) std::fprintf(err_, "qdv: warning: %s\n", warning.c_str());
  }

 private:
  std::FILE* err_;
  platform::Ps2Session session_;
};

int UsageError(std::FILE* err, const std::string& message) {
  std::fprintf(err, "qdv: error: %s\n", message.c_str());
  return qdv::kExitUsage;
}

// The options of the device commands, as parsed.
struct DeviceOptions {
  qdv::InterfaceChoice choice;
  std::string keytable_path;
  qdv::DownloadOptions download;
  std::string refresh_end;
  std::string refresh_fill = "00";
  std::string settle;
  bool settle_given = false;
  std::vector<std::string> byte_words;
};

enum class DeviceCommand { kDownload, kRefresh, kUpload, kInfo, kSend, kCheck };

// One device command, with the PS/2 port the program's while it runs.
int RunDeviceCommand(DeviceCommand command, const DeviceOptions& o,
                     const qdv::CommandStreams& streams, qdv::CommandOutcome* outcome) {
  std::FILE* out = streams.out();
  std::FILE* err = streams.err();
  Ps2Port ps2(err);
  if (!ps2.Begin(o.choice.text)) return qdv::kExitErrors;
  switch (command) {
    case DeviceCommand::kDownload:
      return qdv::RunDownload(o.keytable_path, o.choice, o.download, out, err, outcome);
    case DeviceCommand::kRefresh: {
      qdv::RefreshOptions refresh;
      std::string error;
      if (!qdv::ParseRefreshEnd(o.refresh_end, &refresh.end, &error)) {
        return UsageError(err, error);
      }
      if (!qdv::ParseHexByte(o.refresh_fill, &refresh.fill, &error)) {
        return UsageError(err, "--fill " + error);
      }
      return qdv::RunRefresh(o.keytable_path, refresh, o.choice, out, err, outcome);
    }
    case DeviceCommand::kUpload: {
      qdv::UploadOptions upload;
      if (o.settle_given) {
        upload.settle_ms = platform::Settings::ParseUploadSettle(o.settle);
        if (!upload.settle_ms) {
          return UsageError(err, "--settle takes a number of milliseconds from 0 to 500, not '" +
                                     o.settle + "'");
        }
      }
      return qdv::RunUpload(o.keytable_path, o.choice, upload, out, err, outcome);
    }
    case DeviceCommand::kInfo:
      return qdv::RunInfo(o.choice, out, err, outcome);
    case DeviceCommand::kSend: {
      std::vector<uint8_t> bytes;
      std::string error;
      if (!qdv::ParseCommandBytes(o.byte_words, &bytes, &error)) return UsageError(err, error);
      return qdv::RunSend(bytes, o.choice, out, err);
    }
    case DeviceCommand::kCheck:
      return qdv::RunCheck(o.choice, out, err, outcome);
  }
  return qdv::kExitUsage;
}

constexpr const char* kJsonHelp =
    "Write one JSON object on stdout instead of the lines (the README lists its fields)";

// Whether the command line asks for JSON: looked at when it could not be
// parsed, so that the failure still comes as an object.
bool AsksForJson(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--") break;
    if (std::string(argv[i]) == "--json") return true;
  }
  return false;
}

// The first word of the command line that names a subcommand.
std::string SubcommandWord(const CLI::App& app, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    for (const CLI::App* sub : app.get_subcommands({})) {
      if (sub->get_name() == argv[i]) return argv[i];
    }
  }
  return std::string();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Keytable tools for programmable POS keyboards.", "qdv"};
  // At most one subcommand; none is reported below, after CLI11 has had its
  // say about unknown words.
  app.require_subcommand(0, 1);
  app.set_version_flag("--version", VersionWithoutLastLineEnd,
                       "Show the versions of qdv and of the compiler library");

  qdv::CompileOptions compile;
  std::string output;
  std::string listing;
  CLI::App* compile_app = app.add_subcommand(
      "compile", "Compile a keytable source (.qdf) into a binary keytable (.qdv)");
  compile_app->add_option("SOURCE", compile.source,
                          "The keytable source; .qdf is added when the name has no extension")
      ->required();
  CLI::Option* output_option = compile_app->add_option(
      "-o,--output", output, "The keytable to write (default: the source name with .qdv)");
  CLI::Option* listing_option = compile_app->add_option(
      "--listing", listing, "Keep the compiler's listing in this file");
  compile_app->add_flag("--from-utf8", compile.from_utf8,
                        "Convert a UTF-8 source to code page 850 before compiling");

  std::string dump_path;
  CLI::App* dump_app =
      app.add_subcommand("dump", "Show a binary keytable (.qdv) as text and check it");
  dump_app->add_option("FILE", dump_path, "The keytable to show")->required();

  DeviceOptions device;
  bool json = false;
  CLI::App* download_app =
      app.add_subcommand("download", "Download a binary keytable into the keyboard");
  download_app->add_option("FILE", device.keytable_path, "The keytable (.qdv) to send")
      ->required();
  AddInterfaceOptions(download_app, &device.choice);
  CLI::Option* if_changed_option = download_app->add_flag(
      "--if-changed", device.download.if_changed,
      "Read the keyboard's header first and download only when its checksum, length or "
      "language differs from the file's");
  download_app
      ->add_flag("--dry-run", device.download.dry_run,
                 "With --if-changed: say whether a download would happen, send nothing")
      ->needs(if_changed_option);
  download_app->add_flag("--json", json, kJsonHelp);

  CLI::App* refresh_app = app.add_subcommand(
      "refresh", "Fill the keyboard memory up to an address, then download a keytable");
  refresh_app->add_option("FILE", device.keytable_path, "The keytable (.qdv) to send")
      ->required();
  refresh_app
      ->add_option("--end", device.refresh_end,
                   "Fill from address 4 up to this address, at most 8192 (decimal, or hex "
                   "with 0x)")
      ->required();
  refresh_app->add_option("--fill", device.refresh_fill, "The fill byte in hex (default 00)");
  AddInterfaceOptions(refresh_app, &device.choice);
  refresh_app->add_flag("--json", json, kJsonHelp);

  CLI::App* upload_app =
      app.add_subcommand("upload", "Read the keyboard's keytable back into a file");
  upload_app->add_option("FILE", device.keytable_path, "The keytable (.qdv) to write")
      ->required();
  AddInterfaceOptions(upload_app, &device.choice);
  CLI::Option* settle_option = upload_app->add_option(
      "--settle", device.settle,
      "End each block's settle after MS milliseconds (0-500) instead of the written 500: "
      "faster, verified on the virtual keyboard only");
  settle_option->type_name("MS");
  upload_app->add_flag("--json", json, kJsonHelp);

  CLI::App* info_app = app.add_subcommand(
      "info", "Show the keyboard's firmware ID, checksum, language, length and version");
  AddInterfaceOptions(info_app, &device.choice);
  info_app->add_flag("--json", json, kJsonHelp);

  CLI::App* send_app = app.add_subcommand("send", "Send command bytes to the keyboard");
  send_app->add_option("BYTE", device.byte_words, "The bytes in hex, e.g. EF 10")->required();
  AddInterfaceOptions(send_app, &device.choice);

  CLI::App* check_app = app.add_subcommand("check", "Tell whether a keyboard answers");
  AddInterfaceOptions(check_app, &device.choice);
  check_app->add_flag("--json", json, kJsonHelp);

  CLI::App* doctor_app = app.add_subcommand(
      "doctor", "Say what this machine can reach (ports, devices, libraries) and what to change");
  doctor_app->add_flag("--json", json, kJsonHelp);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    if (code == 0) return qdv::kExitOk;
    if (AsksForJson(argc, argv)) {
      std::fputs(qdv::UsageErrorJson(SubcommandWord(app, argc, argv), qdv::kExitUsage, e.what())
                     .c_str(),
                 stdout);
    }
    return qdv::kExitUsage;
  }

  if (compile_app->parsed()) {
    if (output_option->count() > 0) compile.output = output;
    if (listing_option->count() > 0) compile.listing = listing;
    return qdv::RunCompile(compile, stdout, stderr);
  }
  if (dump_app->parsed()) return qdv::RunDump(dump_path, stdout, stderr);

  const qdv::CommandStreams streams(json);
  if (doctor_app->parsed()) {
    std::vector<qdv::DoctorEntry> entries;
    const int status = qdv::RunDoctor(streams.out(), &entries);
    if (json) streams.WriteObject(qdv::DoctorJson({"doctor", status, streams.diagnostics()}, entries));
    return status;
  }

  // Every command below reaches the keyboard.
  const std::pair<CLI::App*, DeviceCommand> kDeviceCommands[] = {
      {download_app, DeviceCommand::kDownload}, {refresh_app, DeviceCommand::kRefresh},
      {upload_app, DeviceCommand::kUpload},     {info_app, DeviceCommand::kInfo},
      {send_app, DeviceCommand::kSend},         {check_app, DeviceCommand::kCheck},
  };
  device.settle_given = settle_option->count() > 0;
  for (const auto& [command_app, command] : kDeviceCommands) {
    if (!command_app->parsed()) continue;
    qdv::CommandOutcome outcome;
    const int status = RunDeviceCommand(command, device, streams, &outcome);
    if (json) {
      const bool names_file = command != DeviceCommand::kInfo && command != DeviceCommand::kCheck;
      const qdv::DeviceRequest request{device.choice, names_file ? device.keytable_path : "",
                                       device.download.if_changed, device.download.dry_run};
      streams.WriteObject(qdv::DeviceCommandJson(
          {command_app->get_name(), status, streams.diagnostics()}, request, outcome));
    }
    return status;
  }
  std::fprintf(stderr,
               "qdv: error: a subcommand is required: compile, dump, download, refresh, "
               "upload, info, send, check or doctor\n"
               "Run with --help for more information.\n");
  return qdv::kExitUsage;
}
