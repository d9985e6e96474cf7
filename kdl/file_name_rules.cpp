/*
 * Judges names purely as text, without touching the disk. The position of the last slash and of
 * the last dot behind it decides everything; the name check, the button rule and the replacement
 * of extensions build on these.
 */
#include "kdl/file_name_rules.h"

namespace kdl {
namespace {

// Where the file-name part starts.
qsizetype FileNameStart(const QString& name) { return name.lastIndexOf(u'/') + 1; }

// Where the extension starts, or -1.
qsizetype ExtensionStart(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  // A dot in a folder's name does not count: in "shop.d/keys" the dot is at 4 and the part starts
  // at 7, giving -1.
  return dot >= FileNameStart(name) ? dot : -1;
}

}  // namespace

QString FileNamePart(const QString& name) { return name.mid(FileNameStart(name)); }

QString Extension(const QString& name) {
  const qsizetype start = ExtensionStart(name);
  return start < 0 ? QString() : name.mid(start);
}

bool HasExtension(const QString& name, const char* extension) {
  return Extension(name).compare(QLatin1String(extension), Qt::CaseInsensitive) == 0;
}

bool PassesNameCheck(const QString& name, const char* extension) {
  return FileNamePart(name).size() >= kMinFileNamePart && HasExtension(name, extension);
}

QString WithExtension(const QString& name, const char* extension) {
  const qsizetype start = ExtensionStart(name);
  // Only the last extension goes: "a.b.qdf" with ".qdv" becomes "a.b.qdv".
  return (start < 0 ? name : name.left(start)) + QLatin1String(extension);
}

CommandButtons ButtonRule(const QString& name) {
  CommandButtons buttons;
  buttons.compile = HasExtension(name, kSourceExtension);
  buttons.download = HasExtension(name, kKeytableExtension);
  return buttons;
}

}  // namespace kdl
