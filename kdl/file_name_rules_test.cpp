/*
 * Pins the rules for keytable file names with one table per rule: which command a name enables,
 * which names pass the check before a command, and how the compiled file's name is formed. Qt Test
 * pairs each test slot with the slot of the same name ending in _data and runs it once per row.
 * The data slot declares the columns, and the test slot fetches the inputs and lets QTEST compare
 * the result with the expected column.
 */
#include "kdl/file_name_rules.h"

#include <QTest>

#include "kdl/test_registry.h"

namespace kdl {
namespace {

class FileNameRulesTest : public QObject {
  Q_OBJECT

 private slots:
  void ButtonRule_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("compile");
    QTest::addColumn<bool>("download");
    QTest::newRow("binary keytable") << QStringLiteral("test.qdv") << false << true;
    QTest::newRow("source, mixed case") << QStringLiteral("KEYS.QdF") << true << false;
    QTest::newRow("no extension") << QStringLiteral("keys") << false << false;
    QTest::newRow("another extension") << QStringLiteral("keys.txt") << false << false;
    QTest::newRow("the extension alone") << QStringLiteral(".qdv") << false << true;
    // The only dot belongs to the folder, so neither command is offered although ".qdv" occurs in
    // the path.
    QTest::newRow("a dot in the folder only") << QStringLiteral("v1.qdv/keys") << false << false;
    QTest::newRow("the last dot counts") << QStringLiteral("keys.qdv.qdf") << true << false;
    QTest::newRow("empty") << QString() << false << false;
  }
  void ButtonRule() {
    QFETCH(QString, name);
    // Qualified because the plain name would find this slot, which takes no argument.
    const CommandButtons buttons = kdl::ButtonRule(name);
    QTEST(buttons.compile, "compile");
    QTEST(buttons.download, "download");
  }

  void NameCheck_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("passes");
    QTest::newRow("the extension alone is 4 characters")
        << QStringLiteral(".qdv") << QStringLiteral(".QDV") << false;
    QTest::newRow("a.qdv is 5 characters")
        << QStringLiteral("a.qdv") << QStringLiteral(".QDV") << true;
    // The whole path has 15 characters, but its last part is just the 4 of ".qdv", so it fails
    // like the first row.
    QTest::newRow("only the file-name part counts")
        << QStringLiteral("/home/keys/.qdv") << QStringLiteral(".QDV") << false;
    QTest::newRow("the extension of the other command")
        << QStringLiteral("keys.qdf") << QStringLiteral(".QDV") << false;
    QTest::newRow("source in upper case")
        << QStringLiteral("/x/KEYS.QDF") << QStringLiteral(".QDF") << true;
    QTest::newRow("no extension, long name")
        << QStringLiteral("keytable") << QStringLiteral(".QDV") << false;
  }
  void NameCheck() {
    QFETCH(QString, name);
    QFETCH(QString, extension);
    // The Latin-1 copy is a temporary that lives until the full expression ends, long enough for
    // this call.
    QTEST(PassesNameCheck(name, extension.toLatin1().constData()), "passes");
  }

  void CompiledName_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("compiled");
    QTest::newRow("extension replaced in lower case")
        << QStringLiteral("keys.QDF") << QStringLiteral("keys.qdv");
    QTest::newRow("folder kept") << QStringLiteral("/a.b/keys.qdf")
                                 << QStringLiteral("/a.b/keys.qdv");
    // The dot in "/a.b" must not be taken for the start of an extension.
    QTest::newRow("a name without extension gets one")
        << QStringLiteral("/a.b/keys") << QStringLiteral("/a.b/keys.qdv");
  }
  void CompiledName() {
    QFETCH(QString, source);
    QTEST(WithExtension(source, kCompiledExtension), "compiled");
  }
};

KDL_TEST_CLASS(FileNameRulesTest);

}  // namespace
}  // namespace kdl

#include "file_name_rules_test.moc"
