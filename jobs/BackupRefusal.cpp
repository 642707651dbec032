/*
 * Turns a refusal's kind and values into one English sentence through a single switch, keeping no
 * state. The line is left to the caller, except for a key given twice, where both lines are part
 * of the sentence.
 */
#include "jobs/BackupRefusal.h"

namespace kv27 {

std::string BackupRefusalText(const BackupRefusal& r) {
  using K = BackupRefusal::Kind;
  const std::string quoted = "\"" + r.key + "\"";
  switch (r.kind) {
    case K::kNone: return {};
    case K::kNotJson: return "not valid JSON: " + r.jsonText;
    case K::kNotAnObject: return "not a backup: the file is not a JSON object";
    case K::kGivenTwice:
      return quoted + " is given twice (lines " + std::to_string(r.firstLine) + " and " +
             std::to_string(r.line) + "); a backup holds each once";
    case K::kFieldMissing: return "the field " + quoted + " is missing";
    case K::kNotAText: return quoted + " must be a text";
    case K::kBadHardwareId: return "\"hardware-id\" must be a whole number from 0 to 65535";
    case K::kSettingsNotAnObject: return "\"settings\" must be an object";
    case K::kUnknownSetting: return "unknown setting " + quoted;
    case K::kNotKept: return quoted + " is not a setting a backup keeps";
    case K::kNotAValue: return quoted + " must be a value such as \"12.5\"";
    // The key stands unquoted as a label, and valueProblem brings the reason already in words.
    case K::kBadValue: return r.key + ": " + r.valueProblem;
    case K::kSettingMissing: return "the setting " + quoted + " is missing";
  }
  // Only a kind without a case gets here; as there is no default, compilers can warn about one.
  return {};
}

}  // namespace kv27
