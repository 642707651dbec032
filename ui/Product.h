#pragma once
// The product's name, version and its maker's web address, shown by the
// splash window, the main window's caption and its About box.
#include <QCoreApplication>
#include <QString>

namespace kv27 {

// The maker's web address, in full with its scheme and a trailing slash. The
// splash window's link opens exactly this address and nothing else.
inline constexpr const char* kMakerUrl = "https://www.velmora.example/";

// The tool's version, as the caption shows it.
inline constexpr const char* kVersion = "1.1";

// "KV27 调试软件 HTTPS://WWW.VELMORA.EXAMPLE/ V1.1", in the language in force.
inline QString MainWindowCaption() {
  return QCoreApplication::translate("Product", "KV27 调试软件 %1 V%2")
      .arg(QString::fromLatin1(kMakerUrl).toUpper(), QString::fromLatin1(kVersion));
}

}  // namespace kv27
