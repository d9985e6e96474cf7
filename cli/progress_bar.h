// A progress bar for a compilation, drawn on a terminal from the compiler's
// progress reports.
//
// The compiler reports through a plain function pointer (ProgressProc) with
// no room for a context, so reports go to a file-static sink: the one
// ProgressBar that is active. The bar is drawn only when its stream is a
// terminal; otherwise callback() is null and nothing is written, so output
// sent to a file or a pipe holds no progress. Single-threaded, like the
// compiler; at most one bar is active at a time.
#ifndef QDV_CLI_PROGRESS_BAR_H_
#define QDV_CLI_PROGRESS_BAR_H_

#include <cstdio>
#include <string>

#include "common/qdvc32.h"

namespace qdv {

class ProgressBar {
 public:
  // Becomes the active bar when `stream` is a terminal.
  ProgressBar(std::FILE* stream, std::string label);
  ~ProgressBar();  // erases the bar
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // The callback to hand to the compiler; null when no bar is drawn.
  ProgressProc callback() const;

  // Erases the bar from the terminal line, so messages start on a clean line.
  void Erase();

 private:
  static void QDV_STDCALL Report(int32_t percent);
  void Draw(int32_t percent);

  std::FILE* stream_;
  std::string label_;
  bool active_ = false;
  bool drawn_ = false;
  int32_t last_percent_ = -1;
};

}  // namespace qdv

#endif  // QDV_CLI_PROGRESS_BAR_H_
