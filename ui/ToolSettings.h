#pragma once
// The tool's per-user settings store: application "kv27", where the main
// window keeps the group "Config" (keys "ComPort" and "Baudrate", decimal
// texts). On Linux this is ~/.config/kv27/kv27.conf (XDG_CONFIG_HOME).
#include <QSettings>
#include <memory>

namespace kv27 {

inline std::unique_ptr<QSettings> OpenToolSettings() {
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                     QStringLiteral("kv27"), QStringLiteral("kv27"));
}

}  // namespace kv27
