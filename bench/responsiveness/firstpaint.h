// The time from the start of a process to the first paint of the program's info panel: a
// fresh process starts the program exactly as its entry point does and reports the moment
// the toolkit has shown the panel's first picture.
#pragma once

#include <string>

namespace quorel {

// The option that makes this executable that fresh process.
inline constexpr const char FirstPaintChildOption[] = "--first-paint-child";

// In the fresh process: runs the program until its panel has been painted once, prints the
// monotonic time of that moment in milliseconds, and returns the exit status.
int RunFirstPaintChild();
// Starts `self` with FirstPaintChildOption and returns the milliseconds from just before
// the start to the first paint, or a negative value when the child reported none.
double MeasureFirstPaint(const std::string& self);

}  // namespace quorel
