/*
 * Checks the splitting rules through a table of lines with the two words expected from each, then
 * the joining of arguments. The limits are tested in pairs, one row at the limit and one just past
 * it.
 */
#include "kdl/command_line.h"

#include <QTest>
#include <string>

#include "kdl/test_registry.h"

namespace kdl {
namespace {

std::string Repeat(char c, size_t n) { return std::string(n, c); }

QByteArray Bytes(const std::string& s) {
  return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

// WordsOfCount(3) is "w1 w2 w3"; the number in the resulting file word shows which word was the
// last one read.
std::string WordsOfCount(int count) {
  std::string line;
  for (int i = 1; i <= count; ++i) line += (i > 1 ? " w" : "w") + std::to_string(i);
  return line;
}

class CommandLineTest : public QObject {
  Q_OBJECT

 private slots:
  void SplitsAtBlanksOnly_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("interface_word");
    QTest::addColumn<QByteArray>("file_word");
    QTest::newRow("empty line") << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("interface and file")
        << QByteArray("/COM2 shop.qdf") << QByteArray("COM2") << QByteArray("shop.qdf");
    // The lone slash is an interface word of length 0, so it replaces COM2 instead of being
    // skipped.
    QTest::newRow("a lone slash empties the interface word")
        << QByteArray("/COM2 shop.qdf /") << QByteArray() << QByteArray("shop.qdf");
    QTest::newRow("a trailing blank empties the file word")
        << QByteArray("/USB shop.qdf ") << QByteArray("USB") << QByteArray();
    // The words are "shop.qdf", "" and "/COM1"; the empty one has no slash and so overwrites the
    // file word.
    QTest::newRow("two blanks in a row make an empty word")
        << QByteArray("shop.qdf  /COM1") << QByteArray("COM1") << QByteArray();
    QTest::newRow("the last word of a kind wins")
        << QByteArray("a.qdf /COM1 b.qdv /USB") << QByteArray("USB") << QByteArray("b.qdv");
    // The tab does not split, so there are two words, both file words, and x replaces the quoted
    // one.
    QTest::newRow("quotes and tabs are part of a word")
        << QByteArray("\"my\tfile.qdv\" x") << QByteArray() << QByteArray("x");
    QTest::newRow("a quote does not join two words")
        << QByteArray("\"my file.qdv\"") << QByteArray() << QByteArray("file.qdv\"");
    // Only a word's first character is tested for the slash.
    QTest::newRow("a slash inside a word makes a file word")
        << QByteArray("keys/shop.qdf") << QByteArray() << QByteArray("keys/shop.qdf");
    QTest::newRow("21 words are read")
        << Bytes(WordsOfCount(21)) << QByteArray() << QByteArray("w21");
    // Same expectation as the row before: w22 is dropped and w21 stays.
    QTest::newRow("words after the 21st are ignored")
        << Bytes(WordsOfCount(22)) << QByteArray() << QByteArray("w21");
    QTest::newRow("an interface word of 40 characters")
        << Bytes("/" + Repeat('C', 40)) << Bytes(Repeat('C', 40)) << QByteArray();
    // 41 characters after the slash are one too many, and COM1 from the earlier word is kept
    // whole.
    QTest::newRow("a longer interface word is ignored")
        << Bytes("/COM1 /" + Repeat('C', 41)) << QByteArray("COM1") << QByteArray();
    QTest::newRow("a file word of 260 characters")
        << Bytes(Repeat('f', 260)) << QByteArray() << Bytes(Repeat('f', 260));
    QTest::newRow("a longer file word is ignored")
        << Bytes("a.qdv " + Repeat('f', 261)) << QByteArray() << QByteArray("a.qdv");
  }

  void SplitsAtBlanksOnly() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, interface_word);
    QFETCH(QByteArray, file_word);
    const CommandLineWords words = SplitCommandLine(line.toStdString());
    QCOMPARE(QByteArray::fromStdString(words.interface_word), interface_word);
    QCOMPARE(QByteArray::fromStdString(words.file_word), file_word);
  }

  // Arguments become one line again: one holding a blank is two words, an
  // empty last one is the blank at the end.
  void ArgumentsAreJoinedByOneBlank() {
    QCOMPARE(JoinArguments({"/COM2", "shop.qdf"}), std::string("/COM2 shop.qdf"));
    QCOMPARE(JoinArguments({}), std::string());
    // The joined line is "/COM2 keys.qdf ", with a blank at its end: COM2 is taken, then keys.qdf,
    // then the empty word that clears the file word.
    const CommandLineWords words = SplitCommandLine(JoinArguments({"/COM2 keys.qdf", ""}));
    QCOMPARE(words.interface_word, std::string("COM2"));
    QCOMPARE(words.file_word, std::string());
  }
};

KDL_TEST_CLASS(CommandLineTest);

}  // namespace
}  // namespace kdl

#include "command_line_test.moc"
