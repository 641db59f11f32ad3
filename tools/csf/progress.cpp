#include "progress.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace quorel {

namespace {
using Clock = std::chrono::steady_clock;
// A job shorter than this shows no progress at all.
constexpr auto DefaultShowAfter = std::chrono::milliseconds(300);
constexpr auto DefaultRedrawInterval = std::chrono::milliseconds(100);
// A hidden setting for tests: CSF_TEST_PROGRESS_DELAY_MS=N shows the line after N ms, and
// redraws it at most every N ms (at most every 100 ms).
const char DelayVariable[] = "CSF_TEST_PROGRESS_DELAY_MS";

struct Timing {
  std::chrono::milliseconds showAfter = DefaultShowAfter, redrawInterval = DefaultRedrawInterval;
};
Timing ReadTiming() {
  Timing timing;
  const char* value = std::getenv(DelayVariable);
  if (!value || !*value) return timing;
  char* end = nullptr;
  const long ms = std::strtol(value, &end, 10);
  if (*end != '\0' || ms < 0 || ms > 60'000) return timing;
  timing.showAfter = std::chrono::milliseconds(ms);
  timing.redrawInterval = std::min(timing.showAfter, DefaultRedrawInterval);
  return timing;
}
const Timing& TheTiming() {
  static const Timing timing = ReadTiming();
  return timing;
}
// "\r", then spaces over the old text, then "\r": works on any terminal.
constexpr size_t MaxLineBytes = 200;

// The width of the line on the terminal now (0: none), for the signal handler.
std::atomic<int> ShownWidth{0};

void WriteAll(const char* text, size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(STDERR_FILENO, text, length);
    if (written <= 0) return;
    text += written;
    length -= size_t(written);
  }
}

void Wipe(int width) {
  char blank[MaxLineBytes + 2];
  const int n = std::min(width, int(MaxLineBytes));
  blank[0] = '\r';
  for (int i = 0; i < n; ++i) blank[1 + i] = ' ';
  blank[1 + n] = '\r';
  WriteAll(blank, size_t(n) + 2);
}
}  // namespace

ProgressLine::ProgressLine(bool wanted) : enabled(wanted && ::isatty(STDERR_FILENO) == 1) {}

ProgressLine::~ProgressLine() { Clear(); }

void ProgressLine::Start(const std::string& text) {
  Clear();
  label = text;
  started = Clock::now();
  drawnOnce = false;
}

void ProgressLine::Update(double percent) {
  if (!enabled) return;
  const auto now = Clock::now();
  if (now - started < TheTiming().showAfter) return;
  if (drawnOnce && now - lastDrawn < TheTiming().redrawInterval) return;
  char text[MaxLineBytes];
  std::snprintf(text, sizeof text, "%s %3d%%", label.c_str(), int(std::clamp(percent, 0.0, 100.0)));
  Draw(text);
  lastDrawn = now;
  drawnOnce = true;
}

void ProgressLine::Clear() {
  const int width = ShownWidth.exchange(0);
  if (width > 0) Wipe(width);
}

void ProgressLine::Draw(const std::string& text) {
  const int old = ShownWidth.load();
  std::string line = "\r";
  line.append(text, 0, MaxLineBytes);
  // Covers a longer old text.
  if (int(text.size()) < old) line.append(size_t(old) - text.size(), ' ');
  WriteAll(line.data(), line.size());
  ShownWidth.store(std::max(old, int(std::min(text.size(), MaxLineBytes))));
}

void ClearProgressAfterSignal() {
  const int width = ShownWidth.exchange(0);
  if (width > 0) Wipe(width);
}

}  // namespace quorel
