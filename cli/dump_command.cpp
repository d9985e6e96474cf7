#include "cli/dump_command.h"

#include "cli/exit_status.h"
#include "cli/keytable_dump.h"
#include "platform/bounded_file.h"

namespace qdv {
namespace {

// Far beyond the largest keytable (its length field is 16 bits), so an
// oversized file is still shown and reported as such, yet memory stays
// bounded.
constexpr size_t kMaxDumpBytes = 1u << 20;

}  // namespace

int RunDump(const std::string& path, std::FILE* out, std::FILE* err) {
  std::string content;
  std::string error;
  if (platform::ReadBoundedFile(path, kMaxDumpBytes, &content, &error) !=
      platform::FileRead::kOk) {
    std::fprintf(err, "qdv: error: %s\n", error.c_str());
    return kExitUsage;
  }
  const DumpReport report =
      DumpKeytable(reinterpret_cast<const uint8_t*>(content.data()), content.size());
  std::fputs(report.text.c_str(), out);
  std::fflush(out);
  for (const std::string& message : report.errors) {
    std::fprintf(err, "%s: error: %s\n", path.c_str(), message.c_str());
  }
  return report.errors.empty() ? kExitOk : kExitErrors;
}

}  // namespace qdv
