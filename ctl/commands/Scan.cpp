// kv27ctl scan: the station addresses that answer, on one line or on every
// line of -p at once.
#include <QJsonArray>
#include <QJsonObject>

#include "ctl/CtlSession.h"
#include "ctl/OutputWrite.h"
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
    terminal_ = !s_.several() && IsTerminal(2);
    results_ = std::make_unique<ResultsInOrder>(s_);
    reached_.assign(s_.lines().size(), o.from - 1);
    for (size_t i = 0; i < s_.lines().size(); ++i) {
      CtlLine& line = *s_.lines()[i];
      // The run ends as it waited: after a silent probe the line settles
      // for the probe's time, not for a read's.
      line.master->SetResponseTimeoutMs(timeout);
      line.client->Scan(
          o.from, o.to, timeout,
          [this, i, &line](int address, const MasterResult& r) {
            const CtlOptions& o = s_.options();
            // A probe that could not go out (the line was lost) scanned nothing.
            if (r.outcome != MasterOutcome::kLineError) reached_[i] = address;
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
            QJsonObject json{{"port", QString::fromStdString(line.port.name)}, {"found", found}};
            const int reached = reached_[i];
            const bool cut = reached < o.to;
            if (cut) {
              // How far it got, so that its list is not taken for the whole.
              const std::string range = std::to_string(o.from) + " ... " + std::to_string(o.to);
              s_.report().Error(line.port.name + ": the scan ended " +
                                (reached < o.from ? "before station " + std::to_string(o.from)
                                                  : "after station " + std::to_string(reached)) +
                                " of " + range);
              json.insert("complete", false);
              json.insert("scannedTo", reached);
            } else if (hits.empty()) {
              s_.report().Error("no station answered from " + std::to_string(o.from) + " to " +
                                std::to_string(o.to) + " at " + LineText(o.line) + " on " +
                                line.port.name);
            }
            results_->Done(i, text, json, hits.empty() || cut);
          });
    }
  }

 private:
  CtlSession& s_;
  bool terminal_ = false;
  // By line: the last address probed (from - 1 before the first).
  std::vector<int> reached_;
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
