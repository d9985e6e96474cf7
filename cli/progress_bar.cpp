#include "cli/progress_bar.h"

#include <unistd.h>

namespace qdv {
namespace {

constexpr int kBarWidth = 30;

// The sink of the compiler's reports: the active bar, or none.
ProgressBar* g_active_bar = nullptr;

}  // namespace

ProgressBar::ProgressBar(std::FILE* stream, std::string label)
    : stream_(stream), label_(std::move(label)) {
  active_ = g_active_bar == nullptr && isatty(fileno(stream_)) == 1;
  if (active_) g_active_bar = this;
}

ProgressBar::~ProgressBar() {
  Erase();
  if (active_) g_active_bar = nullptr;
}

ProgressProc ProgressBar::callback() const { return active_ ? &Report : nullptr; }

void QDV_STDCALL ProgressBar::Report(int32_t percent) {
  if (g_active_bar != nullptr) g_active_bar->Draw(percent);
}

void ProgressBar::Draw(int32_t percent) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  if (percent == last_percent_) return;  // a line per percent at most
  last_percent_ = percent;
  const int filled = percent * kBarWidth / 100;
  std::fprintf(stream_, "\r%s [%s%s] %3d%%", label_.c_str(),
               std::string(filled, '#').c_str(),
               std::string(kBarWidth - filled, '.').c_str(), percent);
  std::fflush(stream_);
  drawn_ = true;
}

void ProgressBar::Erase() {
  if (!drawn_) return;
  // Blank out the label, the bar and the percentage, then return.
  const size_t width = label_.size() + kBarWidth + 8;
  std::fprintf(stream_, "\r%s\r", std::string(width, ' ').c_str());
  std::fflush(stream_);
  drawn_ = false;
}

}  // namespace qdv
