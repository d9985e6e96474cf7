/*
 * Runs whole compilations on real files and checks the four things a caller can see: the result
 * code, the listing, the keytable and the progress calls. The fixture makes a scratch folder the
 * current folder, so tests can use short relative names. Its Compile hides the function under test
 * and adds the progress callback and the usual listing name.
 */
#include "qdvc32/compiler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "qdvc32/test_util.h"

namespace qdvc32 {
namespace {

using testing::ReadFile;
using testing::ScratchFolder;
using testing::WriteFile;
namespace fs = std::filesystem;

// Global because the callback is a plain function that gets nothing but the percentage. SetUp
// clears it once per test, so a test that compiles several times and looks at the progress must
// clear it in between.
std::vector<int32_t> g_progress;
void QDV_STDCALL RecordProgress(int32_t percent) { g_progress.push_back(percent); }

// Runs each test inside a scratch folder, the current folder of the call.
class CompilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(folder_.path());
    g_progress.clear();
  }
  // Goes back before folder_ is destroyed, so the process does not stand in the scratch folder at
  // that moment.
  void TearDown() override { fs::current_path(previous_); }

  // A name without a folder has an empty parent path, for which the existing folder "." stands in.
  void Source(const std::string& name, const std::string& text) {
    fs::create_directories(fs::path(name).parent_path().empty()
                               ? fs::path(".")
                               : fs::path(name).parent_path());
    WriteFile(name, text);
  }
  int32_t Compile(const char* source, const char* output = nullptr,
                  const char* listing = "qdvc.out") {
    return qdvc32::Compile(source, output, listing, RecordProgress);
  }
  std::string Listing(const std::string& name = "qdvc.out") { return ReadFile(name); }

  ScratchFolder folder_;
  fs::path previous_;
};

TEST_F(CompilerTest, CompilesAndWritesTheKeytableBesideTheSource) {
  Source("keys.qdf", "TYPE VB22\nA01 \"a\"\n");
  EXPECT_EQ(Compile("keys", nullptr, nullptr), QDVC_OK);
  EXPECT_EQ(Listing(), "OK\n");
  const std::string image = ReadFile("keys.qdv");
  ASSERT_EQ(image.size(), 325u);
  EXPECT_EQ(image.substr(0, 4), "Zarn");
}

// The naming rules themselves are tested with common/compiler_paths.h;
// these cases show the compiler reads and writes by them.
TEST_F(CompilerTest, OutputNameReplacesTheExtensionOfTheFileName) {
  struct Case { const char* source; const char* output; const char* written; };
  const Case cases[] = {
      {"keys", nullptr, "keys.qdv"},
      {"old.dir/keys.qdf", "", "old.dir/keys.qdv"},
      {"keys.qdf", "out/", "keys.qdv"},  // no file name: derived
      {"keys.qdf", "other", "other.qdv"},
  };
  for (const Case& c : cases) {
    // The file that has to exist for the case: a source already ending in .qdf is taken as it is,
    // any other gets .qdf appended, as the compiler does.
    const std::string read = fs::path(c.source).has_extension() &&
                                     fs::path(c.source).extension() == ".qdf"
                                 ? c.source
                                 : std::string(c.source) + ".qdf";
    Source(read, "A01 \"a\"\n");
    fs::create_directories("out");
    EXPECT_EQ(Compile(c.source, c.output), QDVC_OK) << c.source;
    EXPECT_TRUE(fs::exists(c.written)) << c.source << " -> " << c.written;
    // Two of the cases write keys.qdv; without the removal the later one could pass on the file
    // left by the earlier one.
    fs::remove(c.written);
  }
}

TEST_F(CompilerTest, ListingNames) {
  Source("keys.qdf", "A01 \"a\"\n");
  fs::create_directories("logs");
  EXPECT_EQ(Compile("keys", nullptr, "report"), QDVC_OK);
  EXPECT_EQ(Listing("report.out"), "OK\n");
  // A listing name that is only a folder gets the default file name inside it. Folders are not
  // created, so the last case ends without a listing.
  EXPECT_EQ(Compile("keys", nullptr, "logs/"), QDVC_OK);
  EXPECT_EQ(Listing("logs/qdvc.out"), "OK\n");
  EXPECT_EQ(Compile("keys", nullptr, "missing/x.out"), QDVC_NO_LISTING);
}

TEST_F(CompilerTest, MissingNamesAndFiles) {
  EXPECT_EQ(Compile(nullptr), QDVC_NO_SOURCE);
  // The listing exists even without a source name, because it is created before the source name is
  // looked at.
  EXPECT_EQ(Listing(), "ERROR: filename expected\n  qdvc <filename[.qdf]>");
  EXPECT_EQ(Compile("somewhere/"), QDVC_NO_SOURCE);
  EXPECT_EQ(Compile("absent"), QDVC_FAILED);
  EXPECT_EQ(Listing(), "FATAL: 'absent.qdf' not found\n");
  Source("empty.qdf", "");
  EXPECT_EQ(Compile("empty.qdf"), QDVC_FAILED);
  EXPECT_EQ(Listing(), "ERROR: Nothing to do!");
}

// A source that is there but cannot be read is no empty source: the
// listing says it was not found, as for a missing one.
TEST_F(CompilerTest, UnreadableSourceIsNotFound) {
  fs::create_directories("folder.qdf");
  EXPECT_EQ(Compile("folder.qdf"), QDVC_FAILED);
  EXPECT_EQ(Listing(), "FATAL: 'folder.qdf' not found\n");
  // Reading this process's memory from address 0 fails at once.
  fs::create_symlink("/proc/self/mem", "memory.qdf");
  // If a failed read passed for the end of the source, the count of zero lines would list "Nothing
  // to do!" instead.
  EXPECT_EQ(Compile("memory.qdf"), QDVC_FAILED);
  EXPECT_EQ(Listing(), "FATAL: 'memory.qdf' not found\n");
}

// Editors of the DOS world end a file with Ctrl-Z; it ends the source, and
// whatever follows it is not read.
TEST_F(CompilerTest, EndOfFileMarkEndsTheSource) {
  Source("plain.qdf", "TYPE VB22\nA01 \"a\"");
  Source("marked.qdf", "TYPE VB22\nA01 \"a\"\x1A");
  // The literal is split after \x1A because the F of FOO is a hex digit and would become part of
  // the escape.
  Source("trailer.qdf", "TYPE VB22\nA01 \"a\"\n\x1A" "FOO garbage\n\x1A\n");
  ASSERT_EQ(Compile("plain.qdf"), QDVC_OK);
  g_progress.clear();
  ASSERT_EQ(Compile("marked.qdf"), QDVC_OK) << Listing();
  // Two lines give 0, 50 and 100, and the finished compilation adds the last 100. A mark counted
  // as a line of its own would give thirds.
  EXPECT_EQ(g_progress, (std::vector<int32_t>{0, 50, 100, 100}));
  g_progress.clear();
  ASSERT_EQ(Compile("trailer.qdf"), QDVC_OK) << Listing();
  EXPECT_EQ(g_progress, (std::vector<int32_t>{0, 50, 100, 100}));
  EXPECT_EQ(ReadFile("marked.qdv"), ReadFile("plain.qdv"));
  EXPECT_EQ(ReadFile("trailer.qdv"), ReadFile("plain.qdv"));
}

TEST_F(CompilerTest, ErrorsAreListedWithTheirLinesAndNothingIsWritten) {
  Source("keys.qdf", "TYPE VB22\r\nA01 +X \"a\"\r\nFOO\r\nA01 \"a\"\r\n");
  WriteFile("keys.qdv", "previous keytable");
  EXPECT_EQ(Compile("keys.qdf"), QDVC_FAILED);
  EXPECT_EQ(Listing(),
            "002: A01 +X \"a\"\n"
            "ERROR (line 2): unknown layer chracter\n"
            "003: FOO\n"
            "ERROR (line 3): unknown command\n"
            "2 error(s)\n");
  EXPECT_EQ(ReadFile("keys.qdv"), "previous keytable");
}

TEST_F(CompilerTest, ProgressCountsTheLines) {
  Source("keys.qdf", "A01 \"a\"\nA02 \"b\"\n! comment\n\n");
  EXPECT_EQ(Compile("keys.qdf"), QDVC_OK);
  // Comments and blank lines count as well: four lines make steps of 25. The second 100 is sent
  // only after the keytable was written, so the failing source below ends with a single one.
  EXPECT_EQ(g_progress, (std::vector<int32_t>{0, 25, 50, 75, 100, 100}));
  Source("bad.qdf", "A01 +X\nA02\n");
  g_progress.clear();
  EXPECT_EQ(Compile("bad.qdf"), QDVC_FAILED);
  EXPECT_EQ(g_progress, (std::vector<int32_t>{0, 50, 100}));
}

TEST_F(CompilerTest, WindowsLineEndsCompileTheSame) {
  const std::string text = "TYPE VB22\nLANG GR\nA01 \"\x84\x94\x81\xE1\"\nA02 +S \"{F1}\"";
  std::string crlf;
  // Each line feed becomes a carriage return and a line feed. The text ends without a line end, so
  // the last line is covered in both forms too.
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  Source("unix.qdf", text);
  Source("dos.qdf", crlf);
  ASSERT_EQ(Compile("unix.qdf"), QDVC_OK);
  ASSERT_EQ(Compile("dos.qdf"), QDVC_OK);
  EXPECT_EQ(ReadFile("unix.qdv"), ReadFile("dos.qdv"));
}

TEST_F(CompilerTest, OposClearsTheLanguage) {
  Source("keys.qdf", "LANG SG,S\nINTER USB\nMOD +OPOS\n");
  ASSERT_EQ(Compile("keys.qdf"), QDVC_OK);
  // The S of LANG sets bit 3 (0x08) and USB puts 4 into bits 0 to 2. Both survive the clearing of
  // bits 4 to 7, giving 0x0C.
  EXPECT_EQ(static_cast<uint8_t>(ReadFile("keys.qdv")[4]), 0x0C);
}

TEST_F(CompilerTest, ImageOverTheLimitIsRefused) {
  std::string text = "MEMORY 600\n";
  char line[32];
  for (int i = 1; i <= 16; ++i) {
    std::snprintf(line, sizeof line, "A%02d \"Hello\"\n", i);
    text += line;
  }
  Source("big.qdf", text);
  WriteFile("big.qdv", "previous");
  EXPECT_EQ(Compile("big.qdf"), QDVC_FAILED);
  // No error count follows, because each line compiled without an error and the size is found out
  // only when the image is built. That happens before the output is opened, so the earlier
  // keytable stays.
  EXPECT_EQ(Listing(), "FATAL: qdv-file to long\n");
  EXPECT_EQ(ReadFile("big.qdv"), "previous");
}

TEST_F(CompilerTest, UnwritableOutputIsReported) {
  Source("keys.qdf", "A01 \"a\"\n");
  EXPECT_EQ(Compile("keys.qdf", "nofolder/keys.qdv"), QDVC_FAILED);
  EXPECT_EQ(Listing(), "FATAL: can't open file 'nofolder/keys.qdv'");
}

// What another user can plant where a compilation writes: a FIFO as the
// listing, a link in a sticky folder open to all as the listing or the
// keytable. Nothing is written through them.
TEST_F(CompilerTest, PlantedListingsAndKeytablesAreRefused) {
  Source("keys.qdf", "A01 \"a\"\n");
  ASSERT_EQ(mkfifo("fifo.out", 0666), 0);
  EXPECT_EQ(Compile("keys.qdf", nullptr, "fifo.out"), QDVC_NO_LISTING);
  EXPECT_FALSE(fs::exists("keys.qdv"));

  // The FIFO part above runs for any user; only the rest needs the right to give files away.
  if (geteuid() != 0) GTEST_SKIP() << "links of another user need root";
  fs::create_directory("tmp");
  fs::permissions("tmp", fs::perms(01777));
  WriteFile("victim", "victim");
  for (const char* name : {"tmp/qdvc.out", "tmp/keys.qdv"}) {
    fs::create_symlink(fs::absolute("victim"), name);
    // lchown changes the owner of the link itself, where chown would follow it and change the file
    // it points to.
    ASSERT_EQ(lchown(name, 65534, 65534), 0);
  }
  EXPECT_EQ(Compile("keys.qdf", nullptr, "tmp/qdvc.out"), QDVC_NO_LISTING);
  EXPECT_EQ(Compile("keys.qdf", "tmp/keys.qdv"), QDVC_FAILED);
  EXPECT_EQ(Listing(), "FATAL: can't open file 'tmp/keys.qdv'");
  EXPECT_EQ(ReadFile("victim"), "victim");
}

TEST_F(CompilerTest, AnyBytesEndInAListingAndAResult) {
  std::string junk;
  // 7919 is odd, so any 256 steps in a row produce each byte value once, zero and the end-of-file
  // mark included. The product stays below 2^31.
  for (int i = 0; i < 70000; ++i) junk += static_cast<char>((i * 7919) % 256);
  const std::string inputs[] = {
      junk,
      [] { const char text[] = "A01 \"a\0b\"\n\0\0\0TYPE\n"; return std::string(text, sizeof text - 1); }(),
      "A01 \"" + std::string(3'000'000, 'x') + "\n",
      "A01 \"" + std::string(150, '{') + "\"\nA02 \"" + std::string(150, '}') + "\"",
      "A01 \"unterminated\nA02 \"{SHIFT+{CTRL+{ALT+",
      [] { std::string s; for (int i = 0; i < 1000; ++i) s += "BAD LINE\n"; return s; }(),
  };
  for (const std::string& input : inputs) {
    Source("in.qdf", input);
    const int32_t result = Compile("in.qdf");
    EXPECT_TRUE(result == QDVC_OK || result == QDVC_FAILED) << result;
    EXPECT_FALSE(Listing().empty());
  }
  // The listing is overwritten by each compilation, so this reads the one of the last input. Keep
  // the 1000 bad lines at the end of the list.
  EXPECT_NE(Listing().find("1000 error(s)\n"), std::string::npos);
}

}  // namespace
}  // namespace qdvc32
