#pragma once
// The product's name, version and its maker's web address, shown by the
// splash window, the main window's caption and its About box. The build
// takes the maker's address, the names and the id from here for the
// package, the desktop entry and the AppStream entry (packaging/Product.cmake).
#include <QCoreApplication>
#include <QString>

namespace kv27 {

// The build and a package test read the maker's address, the names and the id
// line by line (packaging/Product.cmake, tests/package/product_name_test.sh):
// the lines of those values stay as written, and formatting leaves them be.
// clang-format off

// The maker's web address, in full with its scheme and a trailing slash. The
// splash window's link opens exactly this address and nothing else.
inline constexpr const char* kMakerUrl = "https://www.velmora.example/";

// What the tool is, named the same in every place that names it: the About
// box, the desktop entry, the AppStream entry, the manual pages and the
// package's description. (The splash and the caption keep their own words.)
// ProductName() gives it in the language in force; the English translation
// is kProductNameEnglish.
inline constexpr const char* kProductNameChinese =
    QT_TRANSLATE_NOOP("Product", "KV27 双通道模拟量模块配置工具");
inline constexpr const char* kProductNameEnglish = "KV27 two-channel analog module configuration tool";
inline QString ProductName() { return QCoreApplication::translate("Product", kProductNameChinese); }

// The tool's id on the desktop (the AppStream id, and the desktop entry's
// file name without ".desktop"): the maker's domain reversed, then the
// program's name.
inline constexpr const char* kAppId = "example.velmora.kv27";

// The tool's version, as the caption shows it (the project's version in
// CMakeLists.txt, which the build checks against it; the Windows programs'
// version resources take theirs from here).
inline constexpr const char* kVersion = "1.1";

// The maker, as the About box and the Windows programs' version resources
// name it.
inline constexpr const char* kMakerName = "Velmora";

// The copyright of the tool's own code, as LICENSE states it.
inline constexpr const char* kCopyright = "Copyright (c) 2026 KV27 tool developers";

// clang-format on

// "KV27 调试软件 HTTPS://WWW.VELMORA.EXAMPLE/ V1.1", in the language in force.
inline QString MainWindowCaption() {
  return QCoreApplication::translate("Product", "KV27 调试软件 %1 V%2")
      .arg(QString::fromLatin1(kMakerUrl).toUpper(), QString::fromLatin1(kVersion));
}

}  // namespace kv27
