#pragma once
// Why a backup file was refused, by the check that refused it, with the
// values it concerns: a kind and its values, not a sentence. kv27ctl says
// it in English (BackupRefusalText); the window says it in the operator's
// language from the same values.
#include <QJsonParseError>
#include <string>

#include "device/ModuleSettings.h"

namespace kv27 {

struct BackupRefusal {
  enum class Kind {
    kNone,
    kNotJson,              // the JSON parser's `jsonError`, in its words `jsonText`
    kNotAnObject,          // the file is JSON, but no object
    kGivenTwice,           // `key` is given at `firstLine` and again at `line`
    kFieldMissing,         // the field `key` is missing
    kNotAText,             // the field `key` is no text
    kBadHardwareId,        // "hardware-id" is no whole number from 0 to 65535
    kSettingsNotAnObject,  // "settings" is no object
    kUnknownSetting,       // `key` names no setting
    kNotKept,              // `key` names a setting a backup does not keep
    kNotAValue,            // `key`'s value is neither a text nor a number
    kBadValue,             // `ref`'s value `value` refused: `refusal`, in English `valueProblem`
    kSettingMissing,       // the kept setting `key` is missing
  };
  Kind kind = Kind::kNone;
  int line = 0;  // where the file has it, 1-based
  // The field or setting as the file writes it, printable and short
  // (Echoed); kNotAValue and kBadValue: as decoded.
  std::string key;
  int firstLine = 0;
  QJsonParseError::ParseError jsonError = QJsonParseError::NoError;
  std::string jsonText;
  SettingRef ref;
  std::string value;  // the value's text, printable and short (Echoed)
  ValueRefusal refusal = ValueRefusal::kOther;
  std::string valueProblem;
};

// The refusal in English, as kv27ctl says it after the file's name and
// line: "upper-limit.ch1: -3276.9 is out of range (-3276.8 to 3276.7)",
// "the field \"time\" is missing", ...; empty for kNone.
std::string BackupRefusalText(const BackupRefusal& refusal);

}  // namespace kv27
