/*
 * Converts logical values to numbers, sums up a write's outcome and gives times as UTC text.
 */
#include "publish/PublishFormat.h"

#include <algorithm>

namespace kv27 {

std::optional<double> ModuleReading::Number() const {
  if (!logical) return std::nullopt;
  const ValueFormat f = ref.row->format;
  if (f == ValueFormat::kSignedTenths || f == ValueFormat::kScaledReading) return *logical / 10.0;
  return double(*logical);
}

bool SetOutcome::ok() const {
  // all_of is true for an empty list, so a write without values is ruled out first.
  return refused.empty() && !values.empty() &&
         std::all_of(values.begin(), values.end(), [](const SetValueOutcome& v) { return v.ok; });
}

std::string UtcText(const QDateTime& time) {
  return time.toUTC().toString(Qt::ISODateWithMs).toStdString();
}

}  // namespace kv27
