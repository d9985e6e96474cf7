// How kdl judges the name in its file field: which command buttons it
// enables, whether a command accepts it, and the name a compiled keytable
// gets.
//
// A name's file-name part is what follows its last path delimiter ("/" on
// Linux, where Windows names have a backslash or a drive colon); its
// extension runs from the last "." of that part to the end, the "." included,
// and is empty when the part has no ".". Extensions compare ignoring case.
//
// The button rule: ".QDV" enables download (and so upload) and disables
// compile, ".QDF" the other way round, anything else disables both. The
// name check of the commands: a file-name part of at least 5 characters
// (so "a.qdv" passes and ".qdv" alone does not) and the command's extension.
//
// Pure functions; any thread.
#ifndef QDV_KDL_FILE_NAME_RULES_H_
#define QDV_KDL_FILE_NAME_RULES_H_

#include <QString>

namespace kdl {

inline constexpr char kSourceExtension[] = ".QDF";
inline constexpr char kKeytableExtension[] = ".QDV";
// The extension a successful compile gives the file field: lower case.
inline constexpr char kCompiledExtension[] = ".qdv";
inline constexpr int kMinFileNamePart = 5;

QString FileNamePart(const QString& name);
QString Extension(const QString& name);
bool HasExtension(const QString& name, const char* extension);

// The name check every command makes before it loads a library.
bool PassesNameCheck(const QString& name, const char* extension);

// `name` with its extension replaced by `extension`, or with `extension`
// added when it has none.
QString WithExtension(const QString& name, const char* extension);

struct CommandButtons {
  bool compile = false;
  bool download = false;  // the upload button follows it
};
CommandButtons ButtonRule(const QString& name);

}  // namespace kdl

#endif  // QDV_KDL_FILE_NAME_RULES_H_
