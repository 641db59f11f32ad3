// The progress of a long job on standard error: one line, rewritten in place. Shown only
// when standard error is a terminal (and not with -q), and only for a job that has run
// for a moment already, so short files never flash a line.
#pragma once

#include <chrono>
#include <string>

namespace quorel {

class ProgressLine {
public:
  explicit ProgressLine(bool wanted);
  ~ProgressLine();  // Clear()
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // A new job starts: its time counts from now.
  void Start(const std::string& label);
  // percent: 0 to 100. Redraws at most every RedrawInterval.
  void Update(double percent);
  // Removes the line, so the next output starts on a clean line.
  void Clear();

  bool Enabled() const { return enabled; }

private:
  void Draw(const std::string& text);

  bool enabled;
  std::string label;
  std::chrono::steady_clock::time_point started, lastDrawn;
  bool drawnOnce = false;
};

// Wipes a progress line that is on the terminal now (write only: async-signal-safe).
void ClearProgressAfterSignal();

}  // namespace quorel
