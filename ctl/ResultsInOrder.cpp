/*
 * Keeps each result in its line's own slot, so arrival order does not matter, and reports nothing
 * until the countdown of unfinished lines reaches zero.
 */
#include "ctl/ResultsInOrder.h"

namespace kv27 {

ResultsInOrder::ResultsInOrder(CtlSession& session)
    : s_(session), kept_(session.lines().size()), pending_(kept_.size()) {}

void ResultsInOrder::Done(size_t index, std::string text, QJsonObject json, bool failed) {
  kept_[index] = {std::move(text), std::move(json)};
  failed_ = failed_ || failed;
  if (--pending_ > 0) return;
  for (const Kept& k : kept_) s_.report().Report(k.text, k.json);
  s_.Quit(s_.StatusOf(failed_));
}

}  // namespace kv27
