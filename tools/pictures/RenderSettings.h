#pragma once
// What the programs that render the window's pictures share: a settings
// store of their own, so that a picture never depends on (or changes) the
// user's remembered port and rate, with COM1 and 9600 bit/s remembered, and
// the language that KV27_LANG asks for in force.
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>

#include "ui/Language.h"
#include "ui/frmMain.h"

namespace kv27 {

struct RenderSettings {
  QTemporaryDir dir;
  QSettings settings{dir.filePath(QStringLiteral("kv27.conf")), QSettings::IniFormat};

  // False, after saying so on stderr, when the language's translation is
  // missing.
  bool Prepare() {
    settings.setValue(frmMain::kComPortKey, "0");
    settings.setValue(frmMain::kBaudrateKey, "5");
    if (UseLanguage(StartLanguage(settings))) return true;
    std::fprintf(stderr, "the translation of the language asked for is missing\n");
    return false;
  }
};

}  // namespace kv27
