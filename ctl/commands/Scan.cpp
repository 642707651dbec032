// kv27ctl scan: the station addresses that answer, on one line or on every
// line of -p at once.
#include <unistd.h>

#include <QJsonArray>
#include <QJsonObject>

#include "ctl/CtlSession.h"
#include "ctl/ResultsInOrder.h"

namespace kv27 {

namespace {

class Scan : public CtlCommandRun {
 public:
  explicit Scan(CtlSession& s) : s_(s) {}

  // One probe per address, every line at once. The progress line is only
  // for one line on a terminal.
  void Start() override {
    const CtlOptions& o = s_.options();
    const int timeout = o.timeoutMs.value_or(ProbeTimeoutMs(o.line));
    terminal_ = !s_.several() && ::isatty(2);
    results_ = std::make_unique<ResultsInOrder>(s_);
    for (size_t i = 0; i < s_.lines().size(); ++i) {
      CtlLine& line = *s_.lines()[i];
      // The run ends as it waited: after a silent probe the line settles
      // for the probe's time, not for a read's.
      line.master->SetResponseTimeoutMs(timeout);
      line.client->Scan(
          o.from, o.to, timeout,
          [this, &line](int address, const MasterResult& r) {
            const CtlOptions& o = s_.options();
            if (terminal_) {
              s_.report().Stderr("\rscanning station " + std::to_string(address) + " (" +
                                 std::to_string(o.from) + " ... " + std::to_string(o.to) + ")   ");
            }
            if (r.outcome == MasterOutcome::kCrcError || r.outcome == MasterOutcome::kMismatch ||
                r.outcome == MasterOutcome::kIncomplete) {
              if (terminal_) s_.report().Stderr("\n");
              s_.report().Error(line.port.name + ": station " + std::to_string(address) + ": " +
                                r.problem);
            }
          },
          [this, i, &line](std::vector<ScanHit> hits) {
            const CtlOptions& o = s_.options();
            if (terminal_) s_.report().Stderr("\r\033[K");
            std::string text;
            const std::string label = s_.several() ? line.port.name + ": " : "";
            QJsonArray found;
            for (const ScanHit& h : hits) {
              found.append(h.address);
              text += label + "station " + std::to_string(h.address) + " answers " +
                      (h.result.ok() ? "(hardware ID " + std::to_string(h.result.registers[0]) + ")"
                                     : "with " + h.result.problem) +
                      "\n";
            }
            if (hits.empty()) {
              s_.report().Error("no station answered from " + std::to_string(o.from) + " to " +
                                std::to_string(o.to) + " at " + LineText(o.line) + " on " +
                                line.port.name);
            }
            results_->Done(i, text,
                           {{"port", QString::fromStdString(line.port.name)}, {"found", found}},
                           hits.empty());
          });
    }
  }

 private:
  CtlSession& s_;
  bool terminal_ = false;
  std::unique_ptr<ResultsInOrder> results_;
};

}  // namespace

extern const CtlCommand kScan{
    .name = "scan",
    .arguments = "",
    .help = {"the station addresses that answer"},
    .options = {"--from", "--to"},
    .takes = {},
    .needsPort = true,
    .severalLines = true,
    .run = RunOf<Scan>,
};

}  // namespace kv27
