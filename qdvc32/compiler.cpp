/*
 * Compiles one source in two passes: the first counts its lines so that progress can be given in
 * percent, the second hands each line to ProcessLine, which changes the session made for this
 * call. The listing is created before anything else because the later messages go into it. The
 * image is built and written only when the whole source was read and no error was counted.
 */
#include "qdvc32/compiler.h"

#include <memory>
#include <string>
#include <vector>

#include "common/compiler_paths.h"
#include "qdvc32/compile_session.h"
#include "qdvc32/statement_dispatch.h"

namespace qdvc32 {
namespace {

// The total must not be zero; Compile returns before this for a source without lines. The cap at
// 100 holds if the source has grown since it was counted.
void Report(ProgressProc progress, int64_t lines_read, int64_t total) {
  if (progress == nullptr) return;
  const int64_t percent = lines_read * 100 / total;
  progress(static_cast<int32_t>(percent > 100 ? 100 : percent));
}

// A source that cannot be opened, or that fails while it is read, is listed
// as not found (which counts as an error): a read error is no end of the
// file, and compiling what came before it would write a keytable short of
// its last keys.
int32_t Unreadable(CompileSession& s, const std::string& path) {
  s.listing.Write("FATAL: '" + path + "' not found\n");
  ++s.error_count;
  return QDVC_FAILED;
}

int64_t CountLines(SourceReader& reader) {
  SourceLine line;
  int64_t count = 0;
  while (reader.ReadLine(&line)) ++count;
  return count;
}

void CompileLines(CompileSession& s, SourceReader& reader, int64_t total,
                  ProgressProc progress) {
  int64_t read = 0;
  for (;;) {
    Report(progress, read, total);
    if (!reader.ReadLine(&s.line)) break;
    ++read;
    ++s.line_number;
    ProcessLine(s);
  }
}

int32_t WriteKeytable(CompileSession& s, const std::string& path) {
  std::vector<uint8_t> image;
  if (!s.image.Build(s.lists, &image)) {
    s.listing.Write("FATAL: qdv-file to long\n");
    return QDVC_FAILED;
  }
  if (!WriteImageFile(path, image)) {
    s.listing.Write("FATAL: can't open file '" + path + "'");
    ++s.error_count;
    return QDVC_FAILED;
  }
  return QDVC_OK;
}

}  // namespace

int32_t Compile(const char* source, const char* output, const char* listing,
                ProgressProc progress) {
  auto session = std::make_unique<CompileSession>();
  CompileSession& s = *session;
  if (!s.listing.Create(qdv::ListingPath(listing))) return QDVC_NO_LISTING;
  if (source == nullptr || !qdv::HasFileName(source)) {
    s.listing.Write("ERROR: filename expected\n  qdvc <filename[.qdf]>");
    return QDVC_NO_SOURCE;
  }
  const std::string source_path = qdv::SourcePath(source);

  SourceReader reader;
  if (!reader.Open(source_path)) return Unreadable(s, source_path);
  const int64_t total = CountLines(reader);
  // This comes before the test for zero lines, so a read that fails at once is not listed as an
  // empty source.
  if (reader.failed()) return Unreadable(s, source_path);
  reader.Close();
  if (total == 0) {
    s.listing.Write("ERROR: Nothing to do!");
    return QDVC_FAILED;
  }
  if (!reader.Open(source_path)) return Unreadable(s, source_path);
  CompileLines(s, reader, total, progress);
  if (reader.failed()) return Unreadable(s, source_path);
  reader.Close();
  // Done after the last line, since a LANG statement following the switch would set the language
  // bits again. Bits 0 to 3, the interface and shift lock, stay.
  if (s.opos) s.image.header(qdv::kLanguageByteOffset) &= 0x0F;

  if (s.error_count != 0) {
    s.listing.Write(std::to_string(s.error_count) + " error(s)\n");
    return QDVC_FAILED;
  }
  const int32_t result = WriteKeytable(s, qdv::OutputPath(output, source));
  if (result != QDVC_OK) return result;
  if (progress != nullptr) progress(100);
  s.listing.Write("OK\n");
  return QDVC_OK;
}

}  // namespace qdvc32
