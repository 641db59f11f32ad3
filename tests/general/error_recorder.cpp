/*
 * Routes the error hooks into the current recorder: the constructor publishes itself through a
 * file-wide pointer, and the installed functions append boxes and close requests to its event list
 * in order.
 */
#include "error_recorder.h"

#include "general/cerror.h"

#include <ostream>

namespace quorel {

namespace {
ErrorRecorder* Active = nullptr;

void RecordBox(const char* text, const char* caption) {
  Active->events.push_back({text, caption, false});
  if (Active->insideBox) Active->insideBox();
}
void RecordClose() { Active->events.push_back({"", "", true}); }
}  // namespace

ErrorRecorder::ErrorRecorder() {
  Active = this;
  ErrorNumber = -1;
  SetErrorHooks({RecordBox, RecordClose});
}

ErrorRecorder::~ErrorRecorder() {
  // The hooks use Active without a null check, so they are replaced before it is cleared.
  SetErrorHooks(DefaultErrorHooks());
  Active = nullptr;
}

ShownEvent Box(const std::string& text) { return {text, "Error!", false}; }
ShownEvent CloseRequest() { return {"", "", true}; }

// So that gtest prints events readably when a comparison fails.
void PrintTo(const ShownEvent& e, std::ostream* out) {
  if (e.close)
    *out << "<close main window>";
  else
    *out << "[" << e.caption << "] \"" << e.text << "\"";
}

}  // namespace quorel
