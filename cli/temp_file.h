// A temporary file of the front end's own, in the system's temporary folder
// ($TMPDIR, else /tmp), removed when the object goes. Used for the default
// listing and for a source converted to code page 850.
#ifndef QDV_CLI_TEMP_FILE_H_
#define QDV_CLI_TEMP_FILE_H_

#include <string>
#include <string_view>

namespace qdv {

class TempFile {
 public:
  TempFile() = default;
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  // Creates an empty file "qdv-XXXXXX<suffix>" readable by this user only.
  // False (with `error` set) when it cannot be created.
  bool Create(std::string_view suffix, std::string* error);

  // Replaces the file's content, through the descriptor Create opened, so
  // the bytes go into this file whatever its name comes to point at;
  // false (with `error` set) on failure.
  bool Write(std::string_view content, std::string* error);

  const std::string& path() const { return path_; }

 private:
  std::string path_;  // empty until created
  int fd_ = -1;
};

}  // namespace qdv

#endif  // QDV_CLI_TEMP_FILE_H_
