#include "qdvc32/compiler.h"

#include <memory>
#include <string>
#include <vector>

#include "qdvc32/compile_session.h"
#include "qdvc32/path_names.h"
#include "qdvc32/statement_dispatch.h"

namespace qdvc32 {
namespace {

void Report(ProgressProc progress, int64_t lines_read, int64_t total) {
  if (progress == nullptr) return;
  const int64_t percent = lines_read * 100 / total;
  progress(static_cast<int32_t>(percent > 100 ? 100 : percent));
}

// Opens the source, or lists that it is missing (which counts as an error).
bool OpenSource(CompileSession& s, SourceReader& reader, const std::string& path) {
  if (reader.Open(path)) return true;
  s.listing.Write("FATAL: '" + path + "' not found\n");
  ++s.error_count;
  return false;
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
  if (!s.listing.Create(ListingPath(listing))) return QDVC_NO_LISTING;
  if (source == nullptr || SplitPath(source).name.empty()) {
    s.listing.Write("ERROR: filename expected\n  qdvc <filename[.qdf]>");
    return QDVC_NO_SOURCE;
  }
  const std::string source_path = SourcePath(source);

  SourceReader reader;
  if (!OpenSource(s, reader, source_path)) return QDVC_FAILED;
  const int64_t total = CountLines(reader);
  reader.Close();
  if (total == 0) {
    s.listing.Write("ERROR: Nothing to do!");
    return QDVC_FAILED;
  }
  if (!OpenSource(s, reader, source_path)) return QDVC_FAILED;
  CompileLines(s, reader, total, progress);
  reader.Close();
  if (s.opos) s.image.header(kLanguageByte) &= 0x0F;

  if (s.error_count != 0) {
    s.listing.Write(std::to_string(s.error_count) + " error(s)\n");
    return QDVC_FAILED;
  }
  const int32_t result = WriteKeytable(s, OutputPath(output, source));
  if (result != QDVC_OK) return result;
  if (progress != nullptr) progress(100);
  s.listing.Write("OK\n");
  return QDVC_OK;
}

}  // namespace qdvc32
