/*
 * Turns a language choice into installed Qt translators and remembers which language is in force.
 * StartLanguage picks the language from the environment, then the settings; UseLanguage loads its
 * files, swaps the translators and records the choice in the one static Installed, which
 * CurrentLanguage reads. Files are loaded before anything is swapped, so a failed load of English
 * leaves the former translators in force.
 */
#include "ui/Language.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace kv27 {

namespace {

// The translators in force; Qt keeps pointers to them, so they live here.
struct Installed {
  Language language = Language::kChinese;
  std::unique_ptr<QTranslator> tool;
  std::unique_ptr<QTranslator> qt;
};

Installed& State() {
  static Installed state;
  return state;
}

// A translator loaded from the first of `dirs` that has `file`, or none.
std::unique_ptr<QTranslator> Load(const QString& file, const QStringList& dirs) {
  for (const QString& dir : dirs) {
    auto translator = std::make_unique<QTranslator>();
    // QTranslator::load also tries shortened forms of the name, so the file itself is looked for
    // first.
    if (QFileInfo::exists(QDir(dir).filePath(file)) && translator->load(file, dir)) {
      return translator;
    }
  }
  return nullptr;
}

}  // namespace

QString LanguageCode(Language language) {
  return language == Language::kEnglish ? QStringLiteral("en") : QStringLiteral("zh");
}

std::optional<Language> LanguageFromCode(const QString& code) {
  // In lower case zh_CN becomes zh_cn and matches zh_; a word such as english matches nothing,
  // since en must stand alone or be followed by _ or -.
  const QString c = code.trimmed().toLower();
  if (c == QLatin1String("en") || c.startsWith(QLatin1String("en_")) ||
      c.startsWith(QLatin1String("en-"))) {
    return Language::kEnglish;
  }
  if (c == QLatin1String("zh") || c.startsWith(QLatin1String("zh_")) ||
      c.startsWith(QLatin1String("zh-"))) {
    return Language::kChinese;
  }
  return std::nullopt;
}

Language StartLanguage(const QSettings& settings) {
  // A value that is no known code counts as unset, here and in the settings.
  if (auto chosen = LanguageFromCode(qEnvironmentVariable("KV27_LANG"))) return *chosen;
  if (auto stored =
          LanguageFromCode(settings.value(QString::fromLatin1(kLanguageKey)).toString())) {
    return *stored;
  }
  return Language::kChinese;
}

QStringList TranslationDirs() {
  QStringList dirs;
  // The program's folder is known only once the application object exists.
  if (QCoreApplication::instance()) {
    dirs << QDir(QCoreApplication::applicationDirPath())
                .filePath(QStringLiteral("../share/kv27/translations"));
  }
  dirs << QStringLiteral(KV27_BUILD_TRANSLATIONS_DIR);
  return dirs;
}

bool UseLanguage(Language language, QString* missing) {
  std::unique_ptr<QTranslator> tool;
  std::unique_ptr<QTranslator> qt;
  if (language == Language::kEnglish) {
    tool = Load(QStringLiteral("kv27_en.qm"), TranslationDirs());
    if (!tool) {
      if (missing) *missing = QStringLiteral("kv27_en.qm");
      return false;
    }
  } else {
    // Qt's own texts in Chinese. Without Debian's translations the standard
    // buttons stay English; the tool's own texts are Chinese all the same.
    qt = Load(QStringLiteral("qtbase_zh_CN.qm"),
              {QLibraryInfo::path(QLibraryInfo::TranslationsPath)});
    if (!qt && missing) *missing = QStringLiteral("qtbase_zh_CN.qm");
  }
  Installed& state = State();
  // Taken out of Qt while they still exist: the assignments below delete them.
  if (state.tool) QCoreApplication::removeTranslator(state.tool.get());
  if (state.qt) QCoreApplication::removeTranslator(state.qt.get());
  state.tool = std::move(tool);
  state.qt = std::move(qt);
  if (state.tool) QCoreApplication::installTranslator(state.tool.get());
  if (state.qt) QCoreApplication::installTranslator(state.qt.get());
  state.language = language;
  return language == Language::kEnglish || state.qt != nullptr;
}

Language CurrentLanguage() { return State().language; }

}  // namespace kv27
