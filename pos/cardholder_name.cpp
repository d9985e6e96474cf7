#include "pos/cardholder_name.h"

namespace qdvpos {

namespace {

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// The words of `text`, the first into *first and the rest, one blank
// between them, into *rest.
void SplitWords(std::string_view text, std::string* first, std::string* rest) {
  bool have_first = false;
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = text.find_first_not_of(' ', i);
    if (start == std::string_view::npos) break;
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    if (!have_first) {
      *first = word;
      have_first = true;
    } else {
      if (!rest->empty()) *rest += ' ';
      *rest += word;
    }
    i = end;
  }
}

}  // namespace

CardholderName SplitName(std::string_view field) {
  CardholderName name;
  const size_t slash = field.find('/');
  name.surname = Trimmed(field.substr(0, slash));
  if (slash == std::string_view::npos) return name;
  std::string_view given = field.substr(slash + 1);
  const size_t dot = given.rfind('.');
  if (dot != std::string_view::npos) {
    name.title = Trimmed(given.substr(dot + 1));
    given = given.substr(0, dot);
  }
  SplitWords(given, &name.first_name, &name.middle_name);
  return name;
}

}  // namespace qdvpos
