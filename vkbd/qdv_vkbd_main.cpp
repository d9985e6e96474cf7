// qdv-vkbd: the virtual POS keyboard as a program. Shows and resets the
// keyboard kept in the state file, serves it on a pseudo-terminal for
// programs that talk to a serial keyboard, and drives the keyboard of a
// running program through its control channel (swipe, scan, ...).
#include <signal.h>
#include <stdio.h>

#include <CLI/CLI.hpp>
#include <string>

#include "vkbd/remote_command_line.h"
#include "vkbd/vkbd_commands.h"
#include "vkbd/vkbd_config.h"

int main(int argc, char** argv) {
  // Blocked before any thread exists, so only serve's signalfd sees them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  CLI::App app{
      "The virtual POS keyboard: its stored state, the keyboard on a "
      "pseudo-terminal, and the keyboard of a running program. Configured "
      "by [vkbd] of qdv.ini."};
  app.require_subcommand(1);

  app.add_subcommand("show", "Show the keyboard kept in the state file");

  bool factory = false;
  CLI::App* reset_app = app.add_subcommand(
      "reset", "Power the stored keyboard on again (memory kept)");
  reset_app->add_flag("--factory", factory,
                      "Also rewrite the factory keytable");

  bool pty = false;
  std::string link;
  CLI::App* serve_app = app.add_subcommand(
      "serve", "Run the keyboard on a serial line until SIGINT or SIGTERM");
  serve_app->add_flag("--pty", pty, "On a new pseudo-terminal")->required();
  serve_app->add_option("--link", link,
                        "Make this path a symbolic link to the terminal");

  vkbd::RemoteCommandLine remote(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? vkbd::kExitOk : vkbd::kExitUsage;
  }

  if (remote.Parsed()) return remote.Run(stdout);
  vkbd::VkbdConfig config = vkbd::LoadVkbdConfig();
  if (reset_app->parsed()) return vkbd::ResetCommand(config, factory);
  if (serve_app->parsed()) return vkbd::ServeCommand(config, link, stdout);
  return vkbd::ShowCommand(config, stdout);
}
