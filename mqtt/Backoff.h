#pragma once
// The waits between attempts to reach a broker: 0.5 s, doubling up to 30 s,
// and from 0.5 s again once a session was had.
namespace kv27 {

class Backoff {
 public:
  static constexpr int kFirstMs = 500;
  static constexpr int kMostMs = 30000;

  // The wait before the next attempt; the one after it is twice as long.
  int Next() {
    const int wait = next_;
    next_ = next_ >= kMostMs / 2 ? kMostMs : next_ * 2;
    return wait;
  }
  void Reset() { next_ = kFirstMs; }

 private:
  int next_ = kFirstMs;
};

}  // namespace kv27
