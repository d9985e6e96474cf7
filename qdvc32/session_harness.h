// Test harness for the compiler's statements and key lines: feeds source
// lines to a fresh compile session one by one, then shows the messages that
// were listed and the image that would be written.
#ifndef QDV_QDVC32_SESSION_HARNESS_H_
#define QDV_QDVC32_SESSION_HARNESS_H_

#include <string>
#include <vector>

#include "qdvc32/compile_session.h"
#include "qdvc32/statement_dispatch.h"
#include "qdvc32/test_util.h"

namespace qdvc32::testing {

class SessionHarness {
 public:
  SessionHarness() { session_.listing.Create((folder_ / "listing.out").string()); }

  // Compiles one line, as the second pass does.
  SessionHarness& Feed(const std::string& raw) {
    session_.line.raw = raw + "\n";
    NormaliseLine(session_.line.raw, &session_.line);
    ++session_.line_number;
    ProcessLine(session_);
    return *this;
  }

  // The messages listed so far, in order.
  std::vector<std::string> Errors() {
    std::fflush(nullptr);
    std::vector<std::string> messages;
    std::string listing = ReadFile(folder_ / "listing.out");
    size_t at = 0;
    while ((at = listing.find("ERROR (line ", at)) != std::string::npos) {
      const size_t colon = listing.find("): ", at);
      const size_t end = listing.find('\n', colon);
      messages.push_back(listing.substr(colon + 3, end - colon - 3));
      at = end;
    }
    return messages;
  }

  std::vector<uint8_t> Image() {
    std::vector<uint8_t> image;
    built_ = session_.image.Build(session_.lists, &image);
    return image;
  }
  bool built() const { return built_; }

  CompileSession& session() { return session_; }
  uint8_t Header(int offset) { return session_.image.header(offset); }
  std::string Block(int type) {
    const auto& b = session_.image.block(type);
    return Hex(std::vector<uint8_t>(b.begin(), b.end()));
  }
  // The assignments of key `code` in search order.
  std::vector<Assignment> List(int code) {
    std::vector<Assignment> list;
    for (const AssignmentView& a : session_.lists.InSearchOrder(code)) {
      list.push_back(Assignment{a.record, std::string(a.bytes)});
    }
    return list;
  }

 private:
  ScratchFolder folder_;
  CompileSession session_;
  bool built_ = false;
};

}  // namespace qdvc32::testing

#endif  // QDV_QDVC32_SESSION_HARNESS_H_
