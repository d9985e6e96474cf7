// Reading a whole file into memory, up to a limit, with a message that
// names the file on failure.
#ifndef QDV_CLI_FILE_CONTENTS_H_
#define QDV_CLI_FILE_CONTENTS_H_

#include <cstddef>
#include <string>

namespace qdv {

enum class ReadStatus {
  kOk,
  kTooLarge,  // the file holds more than the limit; nothing is returned
  kError,     // missing, unreadable or not a regular file
};

// Reads the file at `path` into `content`. On kTooLarge and kError `error`
// reads "path: what is wrong".
ReadStatus ReadFileContents(const std::string& path, size_t limit,
                            std::string* content, std::string* error);

}  // namespace qdv

#endif  // QDV_CLI_FILE_CONTENTS_H_
