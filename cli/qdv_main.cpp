// qdv: the command line front end of the keytable tools.
//
//   qdv compile SOURCE [-o OUTPUT] [--listing FILE] [--from-utf8]
//   qdv dump FILE.qdv
//   qdv download FILE.qdv            [--interface TEXT] [--no-check]
//   qdv refresh FILE.qdv --end N [--fill BYTE]  [--interface ...]
//   qdv upload FILE.qdv [--settle MS] [--interface ...]
//   qdv info                         [--interface ...]
//   qdv send BYTE...                 [--interface ...]
//   qdv check                        [--interface ...]
//   qdv doctor
//   qdv --version | --help
//
// Exit status: 0 done, 1 errors in the input or a failed keyboard
// operation, 2 the command could not run (exit_status.h).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/compile_command.h"
#include "cli/device_arguments.h"
#include "cli/doctor_command.h"
#include "cli/dump_command.h"
#include "cli/exit_status.h"
#include "cli/interface_record.h"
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
  bool Begin(const std::string& interface_text) {
    std::string error;
    if (session_.Begin(interface_text, &error)) return true;
    qdv::ReportFailure(stderr, error);
    return false;
  }
  ~Ps2Port() {
    std::string warning;
    if (!session_.End(&warning)) std::fprintf(stderr, "qdv: warning: %s\n", warning.c_str());
  }

 private:
  platform::Ps2Session session_;
};

int UsageError(const std::string& message) {
  std::fprintf(stderr, "qdv: error: %s\n", message.c_str());
  return qdv::kExitUsage;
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

  qdv::InterfaceChoice choice;
  std::string keytable_path;
  CLI::App* download_app =
      app.add_subcommand("download", "Download a binary keytable into the keyboard");
  download_app->add_option("FILE", keytable_path, "The keytable (.qdv) to send")->required();
  AddInterfaceOptions(download_app, &choice);

  std::string refresh_end;
  std::string refresh_fill = "00";
  CLI::App* refresh_app = app.add_subcommand(
      "refresh", "Fill the keyboard memory up to an address, then download a keytable");
  refresh_app->add_option("FILE", keytable_path, "The keytable (.qdv) to send")->required();
  refresh_app
      ->add_option("--end", refresh_end,
                   "Fill from address 4 up to this address, at most 8192 (decimal, or hex "
                   "with 0x)")
      ->required();
  refresh_app->add_option("--fill", refresh_fill, "The fill byte in hex (default 00)");
  AddInterfaceOptions(refresh_app, &choice);

  CLI::App* upload_app =
      app.add_subcommand("upload", "Read the keyboard's keytable back into a file");
  upload_app->add_option("FILE", keytable_path, "The keytable (.qdv) to write")->required();
  AddInterfaceOptions(upload_app, &choice);
  std::string settle;
  CLI::Option* settle_option = upload_app->add_option(
      "--settle", settle,
      "End each block's settle after MS milliseconds (0-500) instead of the written 500: "
      "faster, verified on the virtual keyboard only");
  settle_option->type_name("MS");

  CLI::App* info_app = app.add_subcommand(
      "info", "Show the keyboard's firmware ID, checksum, language, length and version");
  AddInterfaceOptions(info_app, &choice);

  std::vector<std::string> byte_words;
  CLI::App* send_app = app.add_subcommand("send", "Send command bytes to the keyboard");
  send_app->add_option("BYTE", byte_words, "The bytes in hex, e.g. EF 10")->required();
  AddInterfaceOptions(send_app, &choice);

  CLI::App* check_app = app.add_subcommand("check", "Tell whether a keyboard answers");
  AddInterfaceOptions(check_app, &choice);

  CLI::App* doctor_app = app.add_subcommand(
      "doctor", "Say what this machine can reach (ports, devices, libraries) and what to change");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? qdv::kExitOk : qdv::kExitUsage;
  }

  if (compile_app->parsed()) {
    if (output_option->count() > 0) compile.output = output;
    if (listing_option->count() > 0) compile.listing = listing;
    return qdv::RunCompile(compile, stdout, stderr);
  }
  if (dump_app->parsed()) return qdv::RunDump(dump_path, stdout, stderr);
  if (doctor_app->parsed()) return qdv::RunDoctor(stdout);

  // Every command below reaches the keyboard; on a PS/2 port the port is
  // the program's for the length of the command.
  const bool device_command = download_app->parsed() || refresh_app->parsed() ||
                              upload_app->parsed() || info_app->parsed() ||
                              send_app->parsed() || check_app->parsed();
  Ps2Port ps2;
  if (device_command && !ps2.Begin(choice.text)) return qdv::kExitErrors;
  if (download_app->parsed()) return qdv::RunDownload(keytable_path, choice, stdout, stderr);
  if (refresh_app->parsed()) {
    qdv::RefreshOptions refresh;
    std::string error;
    if (!qdv::ParseRefreshEnd(refresh_end, &refresh.end, &error)) return UsageError(error);
    if (!qdv::ParseHexByte(refresh_fill, &refresh.fill, &error)) {
      return UsageError("--fill " + error);
    }
    return qdv::RunRefresh(keytable_path, refresh, choice, stdout, stderr);
  }
  if (upload_app->parsed()) {
    qdv::UploadOptions upload;
    if (settle_option->count() > 0) {
      upload.settle_ms = platform::Settings::ParseUploadSettle(settle);
      if (!upload.settle_ms) {
        return UsageError("--settle takes a number of milliseconds from 0 to 500, not '" +
                          settle + "'");
      }
    }
    return qdv::RunUpload(keytable_path, choice, upload, stdout, stderr);
  }
  if (info_app->parsed()) return qdv::RunInfo(choice, stdout, stderr);
  if (send_app->parsed()) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!qdv::ParseCommandBytes(byte_words, &bytes, &error)) return UsageError(error);
    return qdv::RunSend(bytes, choice, stdout, stderr);
  }
  if (check_app->parsed()) return qdv::RunCheck(choice, stdout, stderr);
  std::fprintf(stderr,
               "qdv: error: a subcommand is required: compile, dump, download, refresh, "
               "upload, info, send, check or doctor\n"
               "Run with --help for more information.\n");
  return qdv::kExitUsage;
}
