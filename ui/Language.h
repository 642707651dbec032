#pragma once
// The operator's language. Chinese is the tool's own language: the sources
// hold its texts, so Chinese needs no translation of the tool's texts, only
// Qt's own Chinese (standard buttons, the text boxes' context menus).
// English comes from kv27_en.qm and Qt's built-in English.
//
// The choice never depends on the system locale (LANG, LC_ALL, LANGUAGE):
// Chinese unless KV27_LANG or the remembered setting says English.
#include <QSettings>
#include <QString>
#include <optional>

namespace kv27 {

enum class Language { kChinese, kEnglish };

// The settings key and its decimal-free values ("zh", "en"); what the store
// holds never changes with the language shown.
inline constexpr const char* kLanguageKey = "Config/Language";
QString LanguageCode(Language language);
std::optional<Language> LanguageFromCode(const QString& code);

// The language to start in: KV27_LANG ("en" or "zh", also "en_GB", "zh_CN"
// and the like) when set to one of them, else the remembered one, else
// Chinese.
Language StartLanguage(const QSettings& settings);

// Installs the translators of `language` application-wide, replacing those of
// the language before; every widget then gets a LanguageChange event. False
// when a translation file is not found (`missing` names it): English is then
// not chosen and the language stays as it was; Chinese is chosen all the
// same, with Qt's standard texts left in English.
bool UseLanguage(Language language, QString* missing = nullptr);
Language CurrentLanguage();

// Where kv27_en.qm is looked for: <program>/../share/kv27/translations (the
// installed package), then the build tree's translations folder.
QStringList TranslationDirs();

}  // namespace kv27
