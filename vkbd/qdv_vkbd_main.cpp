// qdv-vkbd: the virtual POS keyboard as a program. Shows and resets the
// keyboard kept in the state file, serves it on a pseudo-terminal for
// programs that talk to a serial keyboard, or to a PS/2 keyboard through
// serio_raw (--attachment ps2), and drives the keyboard of a running
// program through its control channel (swipe, scan, ...).
#include <signal.h>
#include <stdio.h>

#include <CLI/CLI.hpp>
#include <string>

#include "vkbd/remote_command_line.h"
#include "vkbd/vkbd_commands.h"
#include "vkbd/vkbd_config.h"

namespace {

// For serve only, before any thread exists, so only its signalfd sees them;
// every other command ends on Ctrl-C or `timeout` as a program should.
void BlockStopSignals() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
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
  std::string attachment = "serial";
  int scancodes = 1;
  CLI::App* serve_app = app.add_subcommand(
      "serve",
      "Run the keyboard on a pseudo-terminal, as a serial keyboard or as a PS/2 "
      "keyboard behind serio_raw, until SIGINT or SIGTERM");
  serve_app->add_flag("--pty", pty, "On a new pseudo-terminal")->required();
  serve_app->add_option("--link", link,
                        "Make this path a symbolic link to the terminal");
  serve_app
      ->add_option("--attachment", attachment,
                   "serial (the default), or ps2: raw PS/2 bytes as a port "
                   "handed to serio_raw carries them")
      ->check(CLI::IsMember({"serial", "ps2"}));
  serve_app
      ->add_option("--scancodes", scancodes,
                   "ps2: the set typed keys arrive in, 1 (through the "
                   "controller's translation, the default) or 2")
      ->check(CLI::IsMember({1, 2}));

  vkbd::RemoteCommandLine remote(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? vkbd::kExitOk : vkbd::kExitUsage;
  }

  if (remote.Parsed()) return remote.Run(stdout);
  if (serve_app->parsed()) BlockStopSignals();
  vkbd::VkbdConfig config = vkbd::LoadVkbdConfig();
  if (reset_app->parsed()) return vkbd::ResetCommand(config, factory);
  if (serve_app->parsed() && attachment == "ps2") {
    return vkbd::ServePs2Command(config, link,
                                 static_cast<platform::ScancodeSet>(scancodes),
                                 stdout);
  }
  if (serve_app->parsed()) return vkbd::ServeCommand(config, link, stdout);
  return vkbd::ShowCommand(config, stdout);
}
