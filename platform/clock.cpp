#include "platform/clock.h"

#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

namespace platform {
namespace {

// Spans are capped here so that now() + span cannot overflow.
constexpr double kMaxSpanNs = 30.0 * 24 * 3600 * 1e9;

bool ValidScale(double scale) { return std::isfinite(scale) && scale >= 0; }

double ScaleFromEnvironment() {
  const char* text = getenv("QDV_TIME_SCALE");
  if (text == nullptr || *text == '\0') return 1.0;
  char* end = nullptr;
  double value = strtod(text, &end);
  if (*end != '\0' || !ValidScale(value)) return 1.0;
  return value;
}

// The scale lives in an atomic so tests may change it while other threads
// read it; the environment is read once, before the first read or write.
std::atomic<double> g_scale{1.0};
std::once_flag g_scale_read;

void ReadScaleOnce() {
  std::call_once(g_scale_read, [] { g_scale.store(ScaleFromEnvironment()); });
}

}  // namespace

uint64_t TickCount64() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 +
         static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

uint32_t TickCount() { return static_cast<uint32_t>(TickCount64()); }

double TimeScale() {
  ReadScaleOnce();
  return g_scale.load();
}

bool SetTimeScale(double scale) {
  if (!ValidScale(scale)) return false;
  ReadScaleOnce();  // so a later first read cannot overwrite this value
  g_scale.store(scale);
  return true;
}

std::chrono::nanoseconds ScaledDuration(uint32_t milliseconds) {
  double ns = static_cast<double>(milliseconds) * 1e6 * TimeScale();
  if (ns > kMaxSpanNs) ns = kMaxSpanNs;
  return std::chrono::nanoseconds(static_cast<int64_t>(std::llround(ns)));
}

void Sleep(uint32_t milliseconds) {
  std::chrono::nanoseconds span = ScaledDuration(milliseconds);
  if (span.count() <= 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(span);
}

SteadyClock::duration Deadline::Remaining() const {
  SteadyClock::duration left = end_ - SteadyClock::now();
  return left.count() > 0 ? left : SteadyClock::duration::zero();
}

}  // namespace platform
