#include "vkbd/remote_command_line.h"

#include <string_view>

#include "vkbd/remote_commands.h"
#include "vkbd/vkbd_commands.h"

namespace vkbd {

CLI::App* RemoteCommandLine::Add(CLI::App& app, const char* name,
                                 const char* description) {
  CLI::App* command = app.add_subcommand(name, description);
  if (std::string_view(name) != "list") {
    pid_options_.push_back(command->add_option(
        "--pid", pid_,
        "The program's process (needed when several have a keyboard)"));
  }
  commands_.push_back(command);
  return command;
}

RemoteCommandLine::RemoteCommandLine(CLI::App& app) {
  Add(app, "list", "List the running programs that have a virtual keyboard");

  CLI::App* swipe = Add(app, "swipe", "Swipe a card through the card reader");
  swipe->add_option("--track1", track1_, "Track 1's data");
  swipe->add_option("--track2", track2_, "Track 2's data");
  swipe->add_option("--track3", track3_, "Track 3's data");

  Add(app, "scan", "Scan a barcode")
      ->add_option("text", text_, "The barcode's text")
      ->required();
  Add(app, "keylock", "Turn the key lock to a position")
      ->add_option("position", position_, "The position, 0-255")
      ->required()
      ->check(CLI::Range(0, 255));
  Add(app, "function-card", "Put a function card into its reader")
      ->add_option("text", text_, "The card's data")
      ->required();
  Add(app, "type", "Press keys on the keyboard: plain text in its language")
      ->add_option("text", text_, "The text")
      ->required();
  Add(app, "display", "Show the customer display's two rows");
  Add(app, "log", "Show the peripheral and device commands the keyboard "
                  "received")
      ->add_flag("--clear", clear_, "Forget them afterwards");
}

bool RemoteCommandLine::Parsed() const {
  for (const CLI::App* command : commands_)
    if (command->parsed()) return true;
  return false;
}

int RemoteCommandLine::Run(FILE* out) const {
  TargetPid pid;
  for (const CLI::Option* option : pid_options_)
    if (option->count() > 0) pid = pid_;
  std::string_view name;
  const CLI::App* given = nullptr;
  for (const CLI::App* command : commands_) {
    if (command->parsed()) given = command;
  }
  if (given == nullptr) return kExitUsage;
  name = given->get_name();
  if (name == "list") return ListCommand(out);
  if (name == "swipe") {
    TrackTexts tracks;
    const std::string* texts[] = {&track1_, &track2_, &track3_};
    for (size_t i = 0; i < tracks.size(); ++i) {
      const std::string option = "--track" + std::to_string(i + 1);
      if (given->count(option) > 0) tracks[i] = *texts[i];
    }
    return SwipeCommand(pid, tracks);
  }
  if (name == "scan") return ScanCommand(pid, text_);
  if (name == "keylock") return KeyLockCommand(pid, position_);
  if (name == "function-card") return FunctionCardCommand(pid, text_);
  if (name == "type") return TypeCommand(pid, text_);
  if (name == "display") return DisplayCommand(pid, out);
  return LogCommand(pid, clear_, out);
}

}  // namespace vkbd
