/*
 * Walks the checks once, giving each its JSON object and then either a text line or an error, and
 * adds the restart notice at most once after them. A failed check does not stop the rest, and an
 * empty list counts as success.
 */
#include "ctl/WriteReport.h"

#include <QJsonObject>

#include "ctl/SettingArgs.h"

namespace kv27 {

bool ReportWrites(CtlSession& s, const CtlLine& line, const std::vector<WriteCheck>& checks,
                  QJsonArray& json) {
  bool ok = true, lineSetting = false;
  for (const WriteCheck& c : checks) {
    const std::string key = SettingKey(*c.ref.row, c.ref.channel);
    const std::string text = LogicalText(*c.ref.row, c.logical);
    // As get shows it: a list setting with its text, "input-type.ch1 = 2 (0-10V)".
    const std::string shown = Shown(*c.ref.row, c.logical);
    QJsonObject j{{"setting", QString::fromStdString(key)},
                  {"value", QString::fromStdString(text)},
                  {"verified", c.ok}};
    if (!c.ok) j.insert("problem", QString::fromStdString(c.problem));
    json.append(j);
    if (c.ok) {
      s.report().ReportText(key + " = " + shown + ": written and read back\n");
      // Only a verified write counts here, so a line setting that failed does not bring the
      // restart notice by itself.
      lineSetting = lineSetting || c.ref.row->lineSetting;
    } else {
      ok = false;
      s.report().Error(s.Where(line) + ": " + key + " = " + shown + ": " + c.problem);
    }
  }
  if (lineSetting) {
    s.report().ReportText(std::string(kLineSettingsAfterRestart) + "\n");
  }
  return ok;
}

}  // namespace kv27
