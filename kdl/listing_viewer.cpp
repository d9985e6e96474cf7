/*
 * Tries the desktop's opener, then an editor in a terminal; success means a process was started,
 * not that it showed the file.
 */
#include "kdl/listing_viewer.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace kdl {
namespace {

// Starts `program` (looked up on the PATH) with `arguments`, detached.
bool StartDetached(const QString& program, const QStringList& arguments) {
  const QString path = QStandardPaths::findExecutable(program);
  return !path.isEmpty() && QProcess::startDetached(path, arguments);
}

QStringList EditorCommand() {
  // An unset or blank variable splits into no words, so the next one is tried.
  for (const char* variable : {"VISUAL", "EDITOR"}) {
    const QStringList command = QProcess::splitCommand(qEnvironmentVariable(variable));
    if (!command.isEmpty()) return command;
  }
  return {};
}

}  // namespace

bool StartListingViewer(const QString& file) {
  if (StartDetached(QStringLiteral("xdg-open"), {file})) return true;
  const QStringList editor = EditorCommand();
  // The editor is looked up first because a terminal that starts counts as success even if its
  // command can't run.
  if (editor.isEmpty() || QStandardPaths::findExecutable(editor.first()).isEmpty()) return false;
  return StartDetached(QStringLiteral("x-terminal-emulator"),
                       QStringList{QStringLiteral("-e")} + editor + QStringList{file});
}

}  // namespace kdl
