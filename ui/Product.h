#pragma once
// The product's name and its maker's web address, shown by the splash window
// and in the main window's caption.
#include <QString>

namespace kv27 {

// The maker's web address, in full with its scheme and a trailing slash. The
// splash window's link opens exactly this address and nothing else.
inline constexpr const char* kMakerUrl = "https://www.velmora.example/";

// "KV27 调试软件 HTTPS://WWW.VELMORA.EXAMPLE/ V1.1"
inline QString MainWindowCaption() {
  return QStringLiteral("KV27 调试软件 ") + QString::fromLatin1(kMakerUrl).toUpper() +
         QStringLiteral(" V1.1");
}

}  // namespace kv27
