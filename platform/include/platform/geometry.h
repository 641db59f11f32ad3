// Points, sizes and rectangles in pixels, as windows, messages and drawing give them. Plain C++ only.
#pragma once

namespace quorel {

struct POINT {
  int x = 0;
  int y = 0;
};

struct SIZE {
  int cx = 0;
  int cy = 0;
};

// A rectangle from (left, top) up to but not including (right, bottom).
struct RECT {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

}  // namespace quorel
