// Test fixture: records what warning and error show and when they close the main window,
// in order, instead of writing to standard error.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace quorel {

struct ShownEvent {
  std::string text;     // the box's text; empty for a close request
  std::string caption;  // the box's caption; empty for a close request
  bool close;           // true for a request to close the main window
};

// While one exists, every box and close request lands in `events`. Clears any pending
// error on construction and restores the default hooks on destruction.
class ErrorRecorder {
public:
  ErrorRecorder();
  ~ErrorRecorder();
  ErrorRecorder(const ErrorRecorder&) = delete;
  ErrorRecorder& operator=(const ErrorRecorder&) = delete;

  std::vector<ShownEvent> events;
  // Called from inside each box, before it returns (to disturb errno, say).
  void (*insideBox)() = nullptr;
};

inline bool operator==(const ShownEvent& a, const ShownEvent& b) {
  return a.text == b.text && a.caption == b.caption && a.close == b.close;
}
ShownEvent Box(const std::string& text);  // a box with caption "Error!"
ShownEvent CloseRequest();
void PrintTo(const ShownEvent& e, std::ostream* out);

}  // namespace quorel
