// A reading position in the normalised rest of a source line. The scanners
// start at the cursor and move it past what they consumed; reading past the
// end yields '\0', so no scanner can run off the text.
#ifndef QDV_QDVC32_TEXT_CURSOR_H_
#define QDV_QDVC32_TEXT_CURSOR_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace qdvc32 {

class TextCursor {
 public:
  TextCursor() = default;
  explicit TextCursor(std::string text) : text_(std::move(text)) {}

  char Peek(size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  bool AtEnd() const { return pos_ >= text_.size(); }
  void Advance(size_t n = 1) { pos_ = pos_ + n < text_.size() ? pos_ + n : text_.size(); }
  void SkipToEnd() { pos_ = text_.size(); }
  size_t pos() const { return pos_; }
  void set_pos(size_t pos) { pos_ = pos < text_.size() ? pos : text_.size(); }
  std::string_view Remaining() const {
    return std::string_view(text_).substr(pos_);
  }
  const std::string& text() const { return text_; }
  std::string& mutable_text() { return text_; }

 private:
  std::string text_;
  size_t pos_ = 0;
};

}  // namespace qdvc32

#endif  // QDV_QDVC32_TEXT_CURSOR_H_
