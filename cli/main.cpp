// qdv: the command line front end of the keytable tools.
//
//   qdv compile SOURCE [-o OUTPUT] [--listing FILE] [--from-utf8]
//   qdv dump FILE.qdv
//   qdv --version | --help
//
// Exit status: 0 done, 1 errors in the input, 2 the command could not run
// (exit_status.h).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "cli/compile_command.h"
#include "cli/dump_command.h"
#include "cli/exit_status.h"
#include "cli/version_text.h"

namespace {

std::string VersionWithoutLastLineEnd() {
  std::string text = qdv::VersionText();
  if (!text.empty() && text.back() == '\n') text.pop_back();  // CLI11 adds one
  return text;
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
  std::fprintf(stderr, "qdv: error: a subcommand is required: compile or dump\n"
                       "Run with --help for more information.\n");
  return qdv::kExitUsage;
}
