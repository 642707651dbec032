#pragma once
// The window's settings are decimal texts in the settings store.
#include <QSettings>
#include <QString>
#include <QVariant>
#include <optional>

namespace kv27 {

// A stored whole number (an index, a time) as a decimal text, or none when it
// is absent or not a number.
inline std::optional<int> StoredInteger(const QSettings& settings, const char* key) {
  const QVariant v = settings.value(QString::fromLatin1(key));
  if (!v.isValid()) return std::nullopt;
  bool ok = false;
  const int index = v.toString().trimmed().toInt(&ok, 10);
  if (!ok) return std::nullopt;
  return index;
}

}  // namespace kv27
