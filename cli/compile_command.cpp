#include "cli/compile_command.h"

#include <sys/stat.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cli/compiler_library.h"
#include "cli/exit_status.h"
#include "cli/library_text.h"
#include "cli/listing_report.h"
#include "cli/progress_bar.h"
#include "cli/source_lines.h"
#include "cli/temp_file.h"
#include "cli/utf8_cp850.h"
#include "common/compiler_paths.h"
#include "common/keytable_format.h"
#include "platform/bounded_file.h"
#include "platform/string_format.h"
#include "platform/write_target.h"

namespace qdv {

using platform::FileRead;
using platform::Format;
using platform::ReadBoundedFile;
namespace {

// A FIFO, a device or a socket named as the source: the compiler would wait
// on it for good. A missing source or a folder the compiler reports itself.
bool CheckSourceKind(const std::string& path, std::string* why) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))
    return true;
  *why = path + ": " + platform::KindOfFile(info.st_mode) + ", not a regular file";
  return false;
}

// Sources are small; the limit only bounds what is read for the encoding
// check, the conversion and the shown lines.
constexpr size_t kMaxSourceBytes = 16u << 20;
// A listing holds a few lines per source line.
constexpr size_t kMaxListingBytes = 64u << 20;
// A keytable's length field is 16 bits.
constexpr size_t kMaxKeytableBytes = 0xFFFF;

// One run of `qdv compile`.
class Compilation {
 public:
  Compilation(const CompileOptions& options, std::FILE* out, std::FILE* err)
      : options_(options), out_(out), err_(err) {}
  int Run();

 private:
  bool PrepareSource(int* status);
  bool ConvertSource(int* status);
  bool PrepareListing();
  int ReportSuccess();
  int ReportErrors();
  void PrintLineMessage(int line, const char* kind, const std::string& text);
  void Fail(const std::string& message) {
    std::fprintf(err_, "qdv: error: %s\n", message.c_str());
  }

  const CompileOptions& options_;
  std::FILE* out_;
  std::FILE* err_;
  std::string source_path_;      // the file read, as messages name it
  std::string source_text_;      // its content, when it could be read
  std::string converted_text_;   // its code page 850 form, when converted
  std::string compiled_source_;  // the name handed to the compiler
  std::string listing_path_;     // where the compiler writes its listing
  std::string output_path_;      // where the keytable is written
  TempFile converted_;
  TempFile temp_listing_;
  SourceLines lines_;
};

int Compilation::Run() {
  CompilerLibrary library;
  std::string error;
  if (!LoadCompilerLibrary(&library, &error)) {
    Fail(error);
    return kExitUsage;
  }
  source_path_ = SourcePath(options_.source);
  compiled_source_ = options_.source;
  const char* output = options_.output ? options_.output->c_str() : nullptr;
  output_path_ = OutputPath(output, options_.source);
  // Said before the compiler runs: it would only hang on a FIFO named as the
  // source, and name no reason for a keytable it may not write.
  std::string why;
  if (!CheckSourceKind(source_path_, &why) ||
      !platform::CheckWriteTarget(output_path_, platform::LinkRule::kProtected, &why)) {
    Fail(why);
    return kExitUsage;
  }
  int status = kExitOk;
  if (!PrepareSource(&status)) return status;
  if (!PrepareListing()) return kExitUsage;
  lines_.SetShownText(source_text_);

  // A converted source lives under a temporary name: the keytable must still
  // be named after the original source.
  const bool converted = !converted_.path().empty();
  int32_t result;
  {
    ProgressBar bar(err_, "compiling " + source_path_);
    result = library.qdvc(compiled_source_.c_str(),
                          converted ? output_path_.c_str() : output,
                          listing_path_.c_str(), bar.callback());
  }
  switch (result) {
    case QDVC_OK:
      return ReportSuccess();
    case QDVC_FAILED:
      lines_.MapCompiledText(converted ? converted_text_ : source_text_);
      return ReportErrors();
    case QDVC_NO_SOURCE:
      Fail("filename expected: '" + options_.source + "' names no file");
      return kExitUsage;
    case QDVC_NO_LISTING:
      Fail("cannot create the listing file '" + listing_path_ + "'");
      return kExitUsage;
    default:
      Fail(Format("the compiler returned the unknown result %d", result));
      return kExitUsage;
  }
}

// Reads the source for the encoding check and the shown lines, warns about a
// UTF-8 source or converts it. An unreadable source is left to the compiler,
// which reports it in its own words.
bool Compilation::PrepareSource(int* status) {
  std::string error;
  const FileRead read = ReadBoundedFile(source_path_, kMaxSourceBytes, &source_text_, &error);
  if (read == FileRead::kTooLarge && options_.from_utf8) {
    Fail("cannot convert " + error);
    *status = kExitUsage;
    return false;
  }
  if (read != FileRead::kOk) {
    source_text_.clear();
    return true;
  }
  const EncodingScan scan = ScanEncoding(source_text_);
  if (options_.from_utf8) {
    return scan.encoding == TextEncoding::kAscii || ConvertSource(status);
  }
  if (scan.encoding == TextEncoding::kUtf8) {
    std::fprintf(err_,
                 "%s:%d: warning: the source is UTF-8; its characters above 0x7F are "
                 "read as code page 850 bytes (convert it with --from-utf8)\n",
                 source_path_.c_str(), scan.line);
  }
  return true;
}

bool Compilation::ConvertSource(int* status) {
  std::string& cp850 = converted_text_;
  std::vector<ConversionProblem> problems;
  if (!Utf8ToCp850(source_text_, &cp850, &problems)) {
    lines_.SetShownText(source_text_);
    for (const ConversionProblem& p : problems) {
      std::string text = "the line is not valid UTF-8";
      if (p.code_point != 0) {
        std::string character;
        AppendUtf8(p.code_point, &character);
        text = Format("the character U+%04X '%s' has no code page 850 form",
                      p.code_point, character.c_str());
      }
      PrintLineMessage(p.line, "error", text);
    }
    std::fprintf(err_, "%zu error(s)\n", problems.size());
    *status = kExitErrors;
    return false;
  }
  std::string error;
  if (!converted_.Create(".qdf", &error) || !converted_.Write(cp850, &error)) {
    Fail(error);
    *status = kExitUsage;
    return false;
  }
  compiled_source_ = converted_.path();
  return true;
}

bool Compilation::PrepareListing() {
  if (options_.listing) {
    listing_path_ = ListingPath(options_.listing->c_str());
    return true;
  }
  std::string error;
  if (!temp_listing_.Create(".out", &error)) {
    Fail(error);
    return false;
  }
  listing_path_ = temp_listing_.path();
  return true;
}

int Compilation::ReportSuccess() {
  std::string image;
  std::string error;
  if (ReadBoundedFile(output_path_, kMaxKeytableBytes, &image, &error) != FileRead::kOk) {
    std::fprintf(out_, "wrote %s\n", output_path_.c_str());
    std::fprintf(err_, "qdv: warning: cannot read the keytable back: %s\n", error.c_str());
    return kExitOk;
  }
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(image.data()),
                                       image.size());
  std::fprintf(out_, "wrote %s: %zu bytes, checksum 0x%04X\n", output_path_.c_str(),
               image.size(), KeytableChecksum(bytes));
  return kExitOk;
}

int Compilation::ReportErrors() {
  std::string listing;
  std::string error;
  if (ReadBoundedFile(listing_path_, kMaxListingBytes, &listing, &error) != FileRead::kOk) {
    Fail("compilation failed, and the listing cannot be read: " + error);
    return kExitErrors;
  }
  // The messages are the library's text; the source lines are shown from
  // the source itself (PrintLineMessage).
  const ListingReport report = ParseListing(listing);
  for (const ListingMessage& m : report.messages) {
    const std::string text = LibraryTextToUtf8(m.text);
    if (m.kind == ListingMessage::kLineError) {
      PrintLineMessage(lines_.FileLine(m.line), "error", text);
    } else {
      std::fprintf(err_, "%s: %s: %s\n", source_path_.c_str(),
                   m.kind == ListingMessage::kFatal ? "fatal error" : "error", text.c_str());
    }
  }
  if (report.messages.empty()) {
    Fail("compilation failed; the listing " + listing_path_ + " reads:\n" +
         LibraryTextToUtf8(listing));
  }
  const size_t count =
      report.error_count >= 0 ? static_cast<size_t>(report.error_count) : report.messages.size();
  std::fprintf(err_, "%zu error(s)\n", count);
  return kExitErrors;
}

void Compilation::PrintLineMessage(int line, const char* kind, const std::string& text) {
  std::fprintf(err_, "%s:%d: %s: %s\n", source_path_.c_str(), line, kind, text.c_str());
  const std::string shown = lines_.Text(line);
  if (!shown.empty()) std::fprintf(err_, "    %s\n", shown.c_str());
}

}  // namespace

int RunCompile(const CompileOptions& options, std::FILE* out, std::FILE* err) {
  return Compilation(options, out, err).Run();
}

}  // namespace qdv
