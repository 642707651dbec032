/*
 * Builds the English text of a problem from its kind and values, without changing or storing
 * anything. Each kind reads just the fields it concerns, so the others may stay at their defaults.
 * A failed verification is the one kind that joins several findings, one for each setting that did
 * not pass.
 */
#include "jobs/CommissionProblem.h"

namespace kv27 {

namespace {

std::string SettingText(const CommissionProblem::Setting& s) {
  const std::string key = SettingKey(*s.ref.row, s.ref.channel);
  // The order matters: an unknown code and a failed read are told first, so `read` is known to
  // hold a value when the last return dereferences it.
  if (s.unknownCode) return key + ": unknown code " + std::to_string(*s.unknownCode);
  if (!s.read) return key + ": " + s.result.problem;
  return key + " reads " + LogicalText(*s.ref.row, *s.read) + ", not " +
         LogicalText(*s.ref.row, s.expected);
}

}  // namespace

std::string CommissionProblemText(const CommissionProblem& p) {
  using K = CommissionProblem::Kind;
  // A lambda, so that the setting's row is dereferenced only for the two write kinds; other kinds
  // need not set `ref`.
  const auto writing = [&] {
    return "writing " + SettingKey(*p.ref.row, p.ref.channel) + " = " +
           LogicalText(*p.ref.row, p.value) + ": ";
  };
  switch (p.kind) {
    case K::kNone: return {};
    case K::kWriteRefused: return writing() + "refused, " + p.result.problem;
    case K::kWriteUnknown:
      return writing() + p.result.problem + " (whether the module took it is not known)";
    case K::kRestartFailed: return "restart: " + p.result.problem;
    case K::kLineNotSet:
      return "the port could not be set to " + LineText(p.line) + " to verify the module";
    case K::kOtherModule:
      return "station " + std::to_string(p.address) + " answers with ID " +
             std::to_string(p.hardwareId) + " after the restart";
    case K::kNoAnswer:
      return "no answer at station " + std::to_string(p.address) + " at " + LineText(p.line) +
             " within " + std::to_string(p.ms) + " ms of the restart";
    case K::kVerification: {
      std::string text = "verification: ";
      for (size_t i = 0; i < p.settings.size(); ++i) {
        // The separator goes before every finding but the first, as in "offset.ch1 reads 0, not 3;
        // offset.ch2 reads 1, not 3".
        text += (i ? "; " : "") + SettingText(p.settings[i]);
      }
      return text;
    }
    case K::kStopped: return "stopped before it was verified";
    case K::kLineLost: return "the line was lost";
    case K::kLineFailed: return p.result.problem;
    case K::kNoAddressLeft:
      return "no station address is left from " + std::to_string(p.address) + " to 247";
    case K::kReportNotWritten: return "the report could not be written: " + p.reason;
    case K::kLineNotSetBack: return "the port could not be set back to " + LineText(p.line);
  }
  return {};
}

}  // namespace kv27
