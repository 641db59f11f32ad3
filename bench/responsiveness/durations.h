// A series of measured durations and the figures the report gives of it.
#pragma once

#include <cstddef>
#include <vector>

namespace quorel {

struct TDurationFigures {
  std::size_t Count = 0;
  double MedianMs = 0;
  double P99Ms = 0;  // nearest rank: 99 % of the durations are at most this long
  double MaxMs = 0;
  double TotalMs = 0;
};

TDurationFigures Summarise(std::vector<double> ms);
// The middle value (the mean of the two middle ones for an even count); 0 for none.
double Median(std::vector<double> values);
// Milliseconds on the monotonic clock, from an arbitrary origin shared by every process.
double MonotonicMs();

}  // namespace quorel
