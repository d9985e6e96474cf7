// The compiler's listing file: every message of one compilation, each error
// with the source line it belongs to. Lines end with LF on this system.
#ifndef QDV_QDVC32_LISTING_H_
#define QDV_QDVC32_LISTING_H_

#include <cstdio>
#include <string>
#include <string_view>

namespace qdvc32 {

class Listing {
 public:
  Listing() = default;
  ~Listing() { Close(); }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

  // Creates or truncates `path`; false when that fails, and for a path
  // that is no regular file or that another user's link turns elsewhere
  // (platform/write_target.h).
  bool Create(const std::string& path);
  void Close();
  bool is_open() const { return file_ != nullptr; }

  // Writes `text` as it stands; nothing when the listing is not open.
  void Write(std::string_view text);

  // The two-part error report: the line number and the raw line as read
  // ("%03d: %s"), then "ERROR (line %d): %s\n".
  void ReportError(int line_number, std::string_view raw_line,
                   std::string_view message);

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace qdvc32

#endif  // QDV_QDVC32_LISTING_H_
