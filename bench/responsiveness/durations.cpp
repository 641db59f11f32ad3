/*
 * Reduces a list of millisecond timings to its summary figures and reads the clock for taking
 * them.
 */
#include "durations.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <time.h>

namespace quorel {

namespace {
constexpr double NearestRankShare = 0.99;
}

TDurationFigures Summarise(std::vector<double> ms) {
  TDurationFigures figures;
  figures.Count = ms.size();
  if (ms.empty()) return figures;
  std::sort(ms.begin(), ms.end());
  // For 10 values the rank is ceil(9.9) = 10, index 9: below 100 values P99Ms equals the maximum.
  const auto rank = static_cast<std::size_t>(std::ceil(NearestRankShare * double(ms.size())));
  figures.P99Ms = ms[std::max<std::size_t>(rank, 1) - 1];
  figures.MaxMs = ms.back();
  figures.TotalMs = std::accumulate(ms.begin(), ms.end(), 0.0);
  // Comes last because the move gives ms away.
  figures.MedianMs = Median(std::move(ms));
  return figures;
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  // Sorted 1, 2, 4, 9 gives (2 + 4) / 2 = 3.
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

}  // namespace quorel
