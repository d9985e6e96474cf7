// The qdv program end to end: each test runs the real program as a process
// in a scratch folder, with the compiler library it finds by name beside it,
// and checks its exit status, what it prints and the files it leaves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "qdvc32/test_util.h"
#include "tests/program_run.h"

namespace {

using qdv_test::Contains;

namespace fs = std::filesystem;
using qdv_test::RunResult;
using qdvc32::testing::ReadFile;
using qdvc32::testing::ScratchFolder;
using qdvc32::testing::WriteFile;

const fs::path kQdv = QDV_PROGRAM;
const fs::path kPlatformLibrary = QDV_PLATFORM_LIBRARY;
// A library of the tool set's build without the export qdvc.
const fs::path kOtherLibrary = QDV_OTHER_LIBRARY;

constexpr char kKeysSource[] = "TYPE VB22\nLANG US\nA01 \"a\"\nA02 \"{F1}\"\n";

// Fixture: a scratch folder the program runs in, with a temporary folder of
// its own (TMPDIR) so the test sees every temporary file it leaves.
class QdvTest : public ::testing::Test {
 protected:
  QdvTest() { fs::create_directory(TempFolder()); }

  fs::path TempFolder() const { return scratch_ / "tmp"; }
  fs::path Path(const std::string& name) const { return scratch_ / name; }
  void Write(const std::string& name, const std::string& text) { WriteFile(Path(name), text); }
  std::string Read(const std::string& name) const { return ReadFile(Path(name)); }

  std::vector<std::string> Environment() const {
    return {"TMPDIR=" + TempFolder().string(), "PATH=/usr/bin:/bin",
            "ASAN_OPTIONS=detect_leaks=1"};
  }

  // Runs `program` with `args` in the scratch folder, stdout and stderr
  // captured.
  RunResult Run(const std::vector<std::string>& args, const fs::path& program = kQdv) {
    return qdv_test::RunProgram(program, args, Environment(), scratch_.path());
  }

  // Runs qdv on a pseudo-terminal; returns what it showed there.
  std::string RunOnTerminal(const std::vector<std::string>& args, int* status) {
    return qdv_test::RunOnTerminal(kQdv, args, Environment(), scratch_.path(), status);
  }

  static unsigned Checksum(const std::string& image) { return qdv_test::KeytableChecksum(image); }

  ScratchFolder scratch_;

};

TEST_F(QdvTest, CompileWritesTheKeytableAndReportsItsLengthAndChecksum) {
  Write("keys.qdf", kKeysSource);
  const RunResult r = Run({"compile", "keys.qdf"});
  EXPECT_EQ(0, r.status) << r.err;
  const std::string image = Read("keys.qdv");
  ASSERT_GT(image.size(), 317u);
  EXPECT_EQ("Zarn", image.substr(0, 4));
  char expected[96];
  std::snprintf(expected, sizeof expected, "wrote keys.qdv: %zu bytes, checksum 0x%04X\n",
                image.size(), Checksum(image));
  EXPECT_EQ(expected, r.out);
  EXPECT_EQ("", r.err);  // no progress bar off a terminal
  EXPECT_TRUE(fs::is_empty(TempFolder())) << "the temporary listing is left";
}

TEST_F(QdvTest, CompileNamesTheKeytableTheCompilerWrote) {
  struct Case {
    std::vector<std::string> args;
    const char* written;
  };
  const Case kCases[] = {
      {{"compile", "keys"}, "keys.qdv"},  // ".qdf" added to read, ".qdv" to write
      {{"compile", "keys.qdf", "-o", "out.bin"}, "out.bin"},
      {{"compile", "keys.qdf", "--output", "sub/table"}, "sub/table.qdv"},
      {{"compile", "sub/keys.old.qdf"}, "sub/keys.old.qdv"},
  };
  fs::create_directory(Path("sub"));
  Write("keys.qdf", kKeysSource);
  Write("sub/keys.old.qdf", kKeysSource);
  for (const Case& c : kCases) {
    const RunResult r = Run(c.args);
    EXPECT_EQ(0, r.status) << c.written << ": " << r.err;
    EXPECT_EQ(0u, r.out.rfind(std::string("wrote ") + c.written + ": ", 0)) << r.out;
    EXPECT_TRUE(fs::exists(Path(c.written))) << c.written;
    fs::remove(Path(c.written));
  }
}

TEST_F(QdvTest, CompileKeepsTheListingWhenAskedTo) {
  Write("keys.qdf", kKeysSource);
  const RunResult r = Run({"compile", "keys.qdf", "--listing", "report"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("OK\n", Read("report.out"));  // the compiler adds ".out"
}

// Errors in the GNU format with the source line below; the last line has no
// line end, so the compiler's listing holds its message on the same line.
TEST_F(QdvTest, CompileErrorsAreReportedPerLineWithTheirCount) {
  Write("keys.qdv", "old");
  Write("keys.qdf", "TYPE VB22\nA01 +X \"a\"\r\nA02 \"{F1}\"\nTYPE VZZ");
  const RunResult r = Run({"compile", "keys.qdf"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(
      "keys.qdf:2: error: unknown layer chracter\n"
      "    A01 +X \"a\"\n"
      "keys.qdf:4: error: unknown type\n"
      "    TYPE VZZ\n"
      "2 error(s)\n",
      r.err);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("old", Read("keys.qdv"));
  EXPECT_TRUE(fs::is_empty(TempFolder()));
}

// The compiler reads a line of more than 199 characters in pieces and counts
// each; the message names the line of the file.
TEST_F(QdvTest, CompileErrorsNameTheFileLineAfterAnOverlongLine) {
  Write("keys.qdf", "TYPE VB22" + std::string(400, ' ') + "\nA01 +X \"a\"\n");
  const RunResult r = Run({"compile", "keys.qdf"});
  EXPECT_EQ(1, r.status);
  EXPECT_TRUE(Contains(r.err, "keys.qdf:2: error: unknown layer chracter\n")) << r.err;
}

TEST_F(QdvTest, CompileReportsAMissingOrEmptySource) {
  RunResult r = Run({"compile", "nothere.qdf"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("nothere.qdf: fatal error: 'nothere.qdf' not found\n1 error(s)\n", r.err);
  Write("empty.qdf", "");
  r = Run({"compile", "empty"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("empty.qdf: error: Nothing to do!\n1 error(s)\n", r.err);
}

// A source that ends in the DOS end-of-file mark: what follows the mark is
// not compiled, and the lines before it keep their numbers, overlong ones
// counted in pieces by the compiler included.
TEST_F(QdvTest, CompileStopsAtTheEndOfFileMark) {
  Write("keys.qdf", "TYPE VB22\r\n" + std::string(250, ' ') +
                        "\r\nA01 +X \"a\"\r\n\x1A\r\nTYPE VZZ\r\n");
  const RunResult r = Run({"compile", "keys.qdf"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(
      "keys.qdf:3: error: unknown layer chracter\n"
      "    A01 +X \"a\"\n"
      "1 error(s)\n",
      r.err);
}

// The compiler's listing is in the Windows code page; a file name it quotes
// that is not UTF-8 is shown converted, not as raw bytes on the terminal.
TEST_F(QdvTest, CompilerMessagesAreShownInUtf8) {
  const RunResult r = Run({"compile", "K\xE4se"});
  EXPECT_EQ(1, r.status);
  EXPECT_TRUE(Contains(r.err, ": fatal error: 'K\u00E4se.qdf' not found\n")) << r.err;
  const RunResult utf8 = Run({"compile", "Tastat\u00FCr"});
  EXPECT_TRUE(Contains(utf8.err, ": fatal error: 'Tastat\u00FCr.qdf' not found\n")) << utf8.err;
}

// What another user can plant where root compiles: a FIFO as the source
// (the compiler would wait on it for good), a link in a sticky folder open
// to all as the keytable. qdv refuses both before the compiler runs.
TEST_F(QdvTest, CompileRefusesAPlantedFifoOrLinkWithTheReason) {
  ASSERT_EQ(0, mkfifo(Path("fifo.qdf").c_str(), 0666));
  RunResult r = qdv_test::RunProgram(kQdv, {"compile", "fifo.qdf"}, Environment(),
                                     scratch_.path(), std::chrono::seconds(60));
  EXPECT_EQ(2, r.status) << r.err;
  EXPECT_EQ("qdv: error: fifo.qdf: a FIFO, not a regular file\n", r.err);

  if (geteuid() != 0) GTEST_SKIP() << "a link of another user needs root";
  Write("keys.qdf", kKeysSource);
  fs::create_directory(Path("shared"));
  fs::permissions(Path("shared"), fs::perms(01777));
  Write("victim", "victim");
  ASSERT_EQ(0, symlink(Path("victim").c_str(), Path("shared/keys.qdv").c_str()));
  ASSERT_EQ(0, lchown(Path("shared/keys.qdv").c_str(), 65534, 65534));
  r = Run({"compile", "keys.qdf", "-o", "shared/keys.qdv"});
  EXPECT_EQ(2, r.status) << r.err;
  EXPECT_EQ("qdv: error: will not follow shared/keys.qdv: a link of user 65534 (nobody) in "
            "shared, a sticky folder others may write to\n",
            r.err);
  EXPECT_EQ("victim", Read("victim"));
}

TEST_F(QdvTest, UsageErrorsExitWithTwo) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case kCases[] = {
      {{}, "a subcommand is required"},
      {{"compile"}, "SOURCE is required"},
      {{"compile", "keys.qdf", "--bogus"}, "--bogus"},
      {{"frobnicate"}, "not expected: frobnicate"},
      {{"dump"}, "FILE is required"},
      {{"compile", "sub/"}, "filename expected"},
      {{"compile", "keys.qdf", "--listing", "no/such/folder/x.out"},
       "cannot create the listing file 'no/such/folder/x.out'"},
      {{"dump", "missing.qdv"}, "missing.qdv"},
  };
  Write("keys.qdf", kKeysSource);
  for (const Case& c : kCases) {
    const RunResult r = Run(c.args);
    const std::string name = c.args.empty() ? "(none)" : c.args.back();
    EXPECT_EQ(2, r.status) << name << ": " << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << name << ": " << r.err;
  }
}

// qdv beside its host layer, without the compiler library, then with a
// library of that name that lacks the export.
TEST_F(QdvTest, MissingLibraryOrExportIsAUsageError) {
  const fs::path bin = Path("bin");
  fs::create_directory(bin);
  fs::copy_file(kQdv, bin / "qdv");
  fs::copy_file(kPlatformLibrary, bin / kPlatformLibrary.filename());
  Write("keys.qdf", kKeysSource);

  RunResult r = Run({"compile", "keys.qdf"}, bin / "qdv");
  EXPECT_EQ(2, r.status) << r.err;
  EXPECT_TRUE(Contains(r.err, "qdvc32.dll")) << r.err;
  EXPECT_TRUE(Contains(r.err, "libqdvc32.so")) << r.err;
  r = Run({"--version"}, bin / "qdv");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(Contains(r.out, "qdvc32.dll not found")) << r.out;

  fs::copy_file(kOtherLibrary, bin / "libqdvc32.so");
  r = Run({"compile", "keys.qdf"}, bin / "qdv");
  EXPECT_EQ(2, r.status) << r.err;
  EXPECT_TRUE(Contains(r.err, "has no export 'qdvc'")) << r.err;
  EXPECT_FALSE(fs::exists(Path("keys.qdv")));
}

// "ä" written in UTF-8 and converted compiles to the keytable of the code
// page 850 byte 0x84; unconverted it draws a warning naming its line.
TEST_F(QdvTest, Utf8SourceIsConvertedToCodePage850) {
  Write("cp850.qdf", "TYPE VB22\nLANG GR\nA01 \"\x84\"\n");
  Write("keys.qdf", "TYPE VB22\nLANG GR\nA01 \"\xC3\xA4\"\n");
  RunResult r = Run({"compile", "cp850.qdf"});
  ASSERT_EQ(0, r.status) << r.err;
  r = Run({"compile", "keys.qdf", "--from-utf8"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  EXPECT_EQ(0u, r.out.rfind("wrote keys.qdv: ", 0)) << r.out;
  EXPECT_EQ(Read("cp850.qdv"), Read("keys.qdv"));
  EXPECT_TRUE(fs::is_empty(TempFolder())) << "the converted source is left";

  r = Run({"compile", "keys.qdf"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0u, r.err.rfind("keys.qdf:3: warning: ", 0)) << r.err;
  EXPECT_TRUE(Contains(r.err, "--from-utf8")) << r.err;
  EXPECT_NE(Read("cp850.qdv"), Read("keys.qdv"));
}

TEST_F(QdvTest, Utf8CharacterWithoutCodePage850FormStopsTheCompile) {
  Write("keys.qdf", "TYPE VB22\nA01 \"\xC3\xA4\"\nA02 \"\xE2\x82\xAC\"\n");
  const RunResult r = Run({"compile", "keys.qdf", "--from-utf8"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(
      "keys.qdf:3: error: the character U+20AC '\xE2\x82\xAC' has no code page 850 form\n"
      "    A02 \"\xE2\x82\xAC\"\n"
      "1 error(s)\n",
      r.err);
  EXPECT_FALSE(fs::exists(Path("keys.qdv")));
  EXPECT_TRUE(fs::is_empty(TempFolder()));
}

TEST_F(QdvTest, ConvertedSourceErrorsShowTheOriginalFileAndLine) {
  Write("keys.qdf", "TYPE VB22\n! \xC3\xBC\xC3\xB6\nA01 +X \"\xC3\xA4\"\n");
  const RunResult r = Run({"compile", "keys.qdf", "--from-utf8"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(
      "keys.qdf:3: error: unknown layer chracter\n"
      "    A01 +X \"\xC3\xA4\"\n"
      "1 error(s)\n",
      r.err);
}

TEST_F(QdvTest, DumpShowsACompiledKeytable) {
  Write("keys.qdf", kKeysSource);
  ASSERT_EQ(0, Run({"compile", "keys.qdf"}).status);
  const RunResult r = Run({"dump", "keys.qdv"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  for (const char* part :
       {"signature      \"Zarn\"\n", "language byte  0x00: interface AT, lock caps, language US\n",
        "keyboard type 1 (VB22)\n", "  A01    records at ", "  A02    records at ",
        " any none (00 80 00): 1E 9E\n", " any none (00 80 00): 3B BB\n"}) {
    EXPECT_TRUE(Contains(r.out, part)) << part << "\n" << r.out;
  }
}

TEST_F(QdvTest, DumpReportsACorruptKeytable) {
  Write("keys.qdf", kKeysSource);
  ASSERT_EQ(0, Run({"compile", "keys.qdf"}).status);
  std::string image = Read("keys.qdv");
  image[302] = '\xFF';  // the block chain head
  image[303] = '\xFF';
  image.push_back('\0');
  Write("bad.qdv", image);
  const RunResult r = Run({"dump", "bad.qdv"});
  EXPECT_EQ(1, r.status);
  EXPECT_TRUE(Contains(r.err, "bad.qdv: error: block link 0xFFFF points outside the file\n"))
      << r.err;
  EXPECT_TRUE(Contains(r.err, "bad.qdv: error: the length field says ")) << r.err;
  EXPECT_TRUE(Contains(r.out, "signature      \"Zarn\"")) << r.out;
}

TEST_F(QdvTest, VersionNamesTheProgramAndTheLibraryFound) {
  const RunResult r = Run({"--version"});
  EXPECT_EQ(0, r.status) << r.err;
  const std::string bin = fs::canonical(kQdv.parent_path()).string();
  EXPECT_EQ("qdv " QDV_FILE_VERSION "  " + fs::canonical(kQdv).string() + "\n" +
                "qdvc32.dll " QDV_FILE_VERSION "  " + bin + "/libqdvc32.so\n",
            r.out);
  const RunResult help = Run({"--help"});
  EXPECT_EQ(0, help.status);
  EXPECT_TRUE(Contains(help.out, "compile")) << help.out;
  EXPECT_TRUE(Contains(help.out, "dump")) << help.out;
}

TEST_F(QdvTest, ProgressBarIsDrawnOnATerminal) {
  Write("keys.qdf", kKeysSource);
  int status = -1;
  const std::string shown = RunOnTerminal({"compile", "keys.qdf"}, &status);
  EXPECT_EQ(0, status) << shown;
  EXPECT_TRUE(Contains(shown, "compiling keys.qdf [")) << shown;
  EXPECT_TRUE(Contains(shown, "] 100%")) << shown;
  EXPECT_TRUE(Contains(shown, "wrote keys.qdv: ")) << shown;
}

}  // namespace
