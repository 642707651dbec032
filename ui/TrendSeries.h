#pragma once
// What the live trend keeps of its samples: the points of the last hour
// (older ones go as new ones come, so a day at ten samples a second holds
// no more than an hour's worth), and per channel and quantity the count,
// minimum, maximum and mean of every value since the start. A missed value
// is NaN: it is kept as a gap and never counts in the figures.
#include <array>
#include <cstddef>
#include <deque>

#include "device/RegisterMap.h"

namespace kv27 {

enum class TrendQuantity {
  kEngineering,  // V or mA by the channel's input type (adc16-input)
  kReading,      // the scaled reading (reading.chN)
  kCounts,       // the converter's raw counts (adc16-input)
};
inline constexpr int kTrendQuantityCount = 3;

struct TrendPoint {
  double key = 0;  // seconds: since the epoch of the trend's start plus elapsed time
  // By quantity, then channel; NaN where the value was missed.
  std::array<std::array<double, kChannelCount>, kTrendQuantityCount> values{};
  double& at(TrendQuantity q, int ch) { return values[size_t(q)][size_t(ch)]; }
  double at(TrendQuantity q, int ch) const { return values[size_t(q)][size_t(ch)]; }
};

struct TrendStats {
  long count = 0;  // values taken
  double min = 0, max = 0, sum = 0;
  double mean() const { return count ? sum / double(count) : 0; }
};

class TrendSeries {
 public:
  static constexpr double kDefaultWindowSeconds = 3600;
  explicit TrendSeries(double windowSeconds = kDefaultWindowSeconds) : window_(windowSeconds) {}

  // Adds `point` (keys ascending) and drops the points older than the
  // window before it.
  void Add(const TrendPoint& point);
  // The points kept, oldest first.
  const std::deque<TrendPoint>& Points() const { return points_; }
  // The key before which points have gone (the newest key less the window).
  double OldestKept() const { return points_.empty() ? 0 : points_.back().key - window_; }
  double WindowSeconds() const { return window_; }

  // Since the start (or the last Clear), not only the window.
  const TrendStats& Stats(TrendQuantity q, int ch) const { return stats_[size_t(q)][size_t(ch)]; }
  long Samples() const { return samples_; }
  void Clear();

 private:
  double window_;
  std::deque<TrendPoint> points_;
  std::array<std::array<TrendStats, kChannelCount>, kTrendQuantityCount> stats_{};
  long samples_ = 0;
};

}  // namespace kv27
