#pragma once
// What a test of the window's language looks for in a text shown in
// Chinese: a sentence in Latin letters (two words of two letters or more
// with nothing but spaces, digits and punctuation between them). Names of settings
// ("lower-limit.ch1"), units ("ms"), "ID", "CH1" and line settings ("9600 8N1") are single words
// and pass.
#include <QRegularExpression>
#include <QString>

namespace kv27 {

inline bool HasLatinSentence(const QString& text) {
  static const QRegularExpression sentence(
      QStringLiteral("[A-Za-z]{2,}[ ,;:.()0-9-]* [ ,;:.()0-9-]*[A-Za-z]{2,}"));
  return sentence.match(text).hasMatch();
}

}  // namespace kv27
