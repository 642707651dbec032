/*
 * Folds each sample into running figures that outlive the points, which are trimmed from the front
 * as newer keys arrive.
 */
#include "ui/TrendSeries.h"

#include <algorithm>
#include <cmath>

namespace kv27 {

void TrendSeries::Add(const TrendPoint& point) {
  ++samples_;
  for (int q = 0; q < kTrendQuantityCount; ++q) {
    for (int ch = 0; ch < kChannelCount; ++ch) {
      const double v = point.values[size_t(q)][size_t(ch)];
      if (std::isnan(v)) continue;
      TrendStats& s = stats_[size_t(q)][size_t(ch)];
      // The first value sets both bounds, since the stored zeros would otherwise pass for a
      // minimum or maximum.
      s.min = s.count ? std::min(s.min, v) : v;
      s.max = s.count ? std::max(s.max, v) : v;
      s.sum += v;
      ++s.count;
    }
  }
  points_.push_back(point);
  const double oldest = point.key - window_;
  while (!points_.empty() && points_.front().key < oldest) points_.pop_front();
}

void TrendSeries::Clear() {
  points_.clear();
  stats_ = {};
  samples_ = 0;
}

}  // namespace kv27
