// kv27ctl get: settings and readings by name, in the window's units, from
// one line or from every line of -p at once.
#include <QJsonObject>

#include "ctl/CtlSession.h"
#include "ctl/JsonValues.h"
#include "ctl/ResultsInOrder.h"
#include "ctl/SettingArgs.h"

namespace kv27 {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A value read, in the JSON form: the raw register, the value as a number
// (null on a measuring error) and as the text set takes, and what belongs to
// it (list text, engineering value, fault).
QJsonObject JsonOf(const SettingReading& r) {
  const QJsonValue value =
      r.value.logical ? JsonNumber(*r.ref.row, *r.value.logical) : QJsonValue(QJsonValue::Null);
  QJsonObject v{{"raw", int(*r.raw)}, {"value", value}, {"valueText", Q(r.value.value)}};
  if (!r.value.listText.empty()) v.insert("text", Q(r.value.listText));
  if (!r.value.engineering.empty()) {
    v.insert("engineering", JsonNumber(r.value.engineering));
    v.insert("engineeringText", Q(r.value.engineering));
  }
  if (!r.value.unit.empty()) v.insert("unit", Q(r.value.unit));
  if (!r.value.fault.empty()) v.insert("fault", Q(r.value.fault));
  return v;
}

class Get : public CtlCommandRun {
 public:
  explicit Get(CtlSession& s) : s_(s) {}

  bool Prepare() override {
    bool ok = true;
    for (const std::string& arg : s_.options().args) {
      const auto refs = RefsOfGetArg(arg);
      if (!refs) {
        s_.report().Error(refs.text());
        ok = false;
        continue;
      }
      refs_.insert(refs_.end(), refs->begin(), refs->end());
    }
    return ok;
  }

  // Every line reads at once.
  void Start() override {
    results_ = std::make_unique<ResultsInOrder>(s_);
    for (size_t i = 0; i < s_.lines().size(); ++i) {
      CtlLine& line = *s_.lines()[i];
      line.client->Read(refs_, [this, i, &line](std::vector<SettingReading> readings) {
        std::string text;
        QJsonObject values, errors;
        const std::string label = s_.several() ? line.port.name + ": " : "";
        bool failed = false;
        for (const SettingReading& r : readings) {
          if (!r.ok()) {
            failed = true;
            s_.report().Error(s_.Where(line) + ": " + r.key() + ": " + r.result.problem);
            errors.insert(Q(r.key()), Q(r.result.problem));
            continue;
          }
          values.insert(Q(r.key()), JsonOf(r));
          text += label + r.key() + " = " + r.value.display + "\n";
        }
        QJsonObject json{
            {"port", Q(line.port.name)}, {"address", s_.options().address}, {"values", values}};
        if (!errors.isEmpty()) json.insert("errors", errors);
        results_->Done(i, text, json, failed);
      });
    }
  }

 private:
  CtlSession& s_;
  std::vector<SettingRef> refs_;
  std::unique_ptr<ResultsInOrder> results_;
};

}  // namespace

extern const CtlCommand kGet{
    .name = "get",
    .arguments = "NAME[.chN]... | all",
    .help = {"values in the window's units (NAME alone: both channels)"},
    .options = {},
    .takes = {1, kAnyNumber, "needs setting names, or all"},
    .needsPort = true,
    .severalLines = true,
    .run = RunOf<Get>,
};

}  // namespace kv27
