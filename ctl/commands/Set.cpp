// kv27ctl set: settings written in the units get shows, each read back and
// compared.
#include <QJsonArray>

#include "ctl/CtlSession.h"
#include "ctl/SettingArgs.h"
#include "ctl/WriteReport.h"

namespace kv27 {

namespace {

// Turns NAME=VALUE arguments into checked setting values and writes them to one line. Prepare
// collects them in values_ and goes on after a bad argument, so that one run tells every problem;
// Start sends the whole list in a single Write call, and its callback reports the checks and quits
// with a status for them.
class Set : public CtlCommandRun {
 public:
  explicit Set(CtlSession& s) : s_(s) {}

  // Every value is checked first: one bad value means nothing is sent.
  bool Prepare() override {
    const CtlOptions& o = s_.options();
    bool ok = true;
    for (const std::string& a : JoinSplitAssignments(o.args)) {
      const Result<Assignment> assignment = ParseAssignment(a);
      if (!assignment) {
        s_.report().Error(assignment.text());
        ok = false;
        continue;
      }
      CheckedAssignments checked = CheckAssignments({*assignment}, o.line, o.force);
      for (const std::string& problem : checked.problems) s_.report().Error(problem);
      // A later good value cannot clear an earlier failure. With one bad argument among three, the
      // two good ones still land in values_, but Prepare returns false.
      ok = ok && checked.problems.empty();
      values_.insert(values_.end(), checked.values.begin(), checked.values.end());
    }
    if (!ok) s_.report().Error("nothing was written");
    return ok;
  }

  void Start() override {
    CtlLine& line = s_.line();
    line.client->Write(values_, [this, &line](std::vector<WriteCheck> checks) {
      QJsonArray json;
      // ReportWrites also fills json, so it has to run before the JSON report.
      const bool ok = ReportWrites(s_, line, checks, json);
      s_.report().ReportJson({{"port", QString::fromStdString(line.port.name)},
                              {"address", s_.options().address},
                              {"written", json}});
      s_.Quit(ok ? kExitDone : kExitModule);
    });
  }

 private:
  CtlSession& s_;
  std::vector<std::pair<SettingRef, int32_t>> values_;
};

}  // namespace

extern const CtlCommand kSet{
    .name = "set",
    .arguments = "NAME[.chN]=VALUE...",
    .help = {"write in the units get shows, then read back and compare",
             "(list settings: the code or the text, rate=5 or rate=9600)"},
    .options = {"--force"},
    .takes = {1, kAnyNumber, "needs NAME=VALUE pairs"},
    .needsPort = true,
    .severalLines = false,
    .run = RunOf<Set>,
};

}  // namespace kv27
