#pragma once
// The values of kv27ctl's JSON form: numbers, beside the texts that the
// text form shows.
#include <QJsonValue>
#include <cstdint>
#include <string>

#include "device/ModuleSettings.h"

namespace kv27 {

// `logical` of `row` as a JSON number in the row's unit: 12.5 for 125
// tenths, the code of a list setting, the number itself otherwise.
inline QJsonValue JsonNumber(const SettingRow& row, int32_t logical) {
  if (row.format == ValueFormat::kSignedTenths || row.format == ValueFormat::kScaledReading) {
    return logical / 10.0;
  }
  return logical;
}

// A decimal text ("12.345", "-3") as a JSON number; null when it is none.
inline QJsonValue JsonNumber(const std::string& text) {
  bool ok = false;
  const double v = QString::fromStdString(text).toDouble(&ok);
  return ok ? QJsonValue(v) : QJsonValue(QJsonValue::Null);
}

}  // namespace kv27
