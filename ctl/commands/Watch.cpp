// kv27ctl watch: both channels' readings again and again, on one line or
// on every line of -p at once, with a summary at the end (the count
// reached, or a stop asked).
#include <QJsonObject>
#include <cstdio>
#include <cstdlib>

#include "ctl/CtlSession.h"
#include "ctl/WatchTally.h"
#include "jobs/WatchRecord.h"
#include "runtime/Clock.h"

namespace kv27 {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The watch CSV of several lines, with a port column after the time:
// time,port,reading.ch1,reading.ch2,problem.
std::string WithPortColumn(const std::string& csvLine, const std::string& port) {
  const size_t comma = csvLine.find(',');
  return csvLine.substr(0, comma) + "," + port + csvLine.substr(comma);
}

class Watch : public CtlCommandRun {
 public:
  explicit Watch(CtlSession& s) : s_(s) {}

  void Start() override {
    const CtlOptions& o = s_.options();
    if (!o.csv.empty()) {
      if (const Result<void> opened = s_.report().OpenCsv(o.csv); !opened) {
        s_.report().Error(opened.text());
        return s_.Quit(kExitUsage);
      }
      const std::string header = WatchCsvHeader();
      if (!s_.report().Csv((s_.several() ? WithPortColumn(header, "port") : header) + "\n")) {
        return s_.Quit(kExitOutput);
      }
    }
    watching_ = true;
    for (const auto& line : s_.lines()) {
      auto w = std::make_unique<Watched>();
      w->line = line.get();
      w->stats.assign(WatchedReadings().size(), {});
      w->next = s_.runtime().CreateTimer(&s_);
      Watched* watched = w.get();
      QObject::connect(w->next.get(), &Timer::Tick, &s_, [this, watched] {
        watched->next->Stop();
        Sample(*watched);
      });
      watched_.push_back(std::move(w));
    }
    if (!o.noReconnect) {
      // As fast as the line allows, a lost line gives one missed sample per
      // failed try to open it again; at an interval, one per interval.
      s_.KeepLines({.lost = {},
                    .failed =
                        [this](CtlLine& line) {
                          Watched& w = Of(line);
                          if (s_.options().intervalMs == 0 && w.waiting) Gap(w);
                        },
                    .back =
                        [this](CtlLine& line) {
                          Watched& w = Of(line);
                          if (w.waiting) Sample(w);
                        }});
    }
    for (const auto& w : watched_) Sample(*w);
  }

  bool Stop() override {
    if (!watching_) return false;
    EndWatch();
    return true;
  }

 private:
  // One line's samples.
  struct Watched {
    CtlLine* line = nullptr;
    std::unique_ptr<Timer> next;
    long samples = 0;
    std::vector<ChannelStats> stats;
    bool done = false;  // its count reached, or its line lost for good
    bool lost = false;  // its line hung up: the samples it would have had are lost
    // As fast as the line allows, its line lost: the next sample waits for
    // a try to open it again.
    bool waiting = false;
  };

  Watched& Of(const CtlLine& line) {
    for (const auto& w : watched_) {
      if (w->line == &line) return *w;
    }
    std::abort();  // every line of the session is watched
  }

  void Sample(Watched& w) {
    if (!watching_ || w.done) return;
    w.waiting = false;
    const std::string time = IsoNow();
    const uint32_t started = s_.runtime().clock().GetTickCount();
    // A master that found its line gone tells its keeper right after the
    // sample it ended.
    if (w.line->away() || w.line->master->Lost()) {
      if (s_.options().intervalMs == 0) {
        w.waiting = true;
        return;
      }
      return Taken(w, time, started, LineLostReadings());
    }
    // Both channels in one request: read at one moment, and twice as often.
    w.line->client->ReadTogether(WatchedReadings(), {},
                                 [this, &w, time, started](std::vector<SettingReading> readings) {
                                   Taken(w, time, started, readings);
                                 });
  }

  // A missed sample of a lost line, as fast as the line allows.
  void Gap(Watched& w) {
    w.waiting = false;
    Taken(w, IsoNow(), s_.runtime().clock().GetTickCount(), LineLostReadings());
  }

  // The sample of `readings`, begun at `started`, shown and kept; then the
  // next.
  void Taken(Watched& w, const std::string& time, uint32_t started,
             const std::vector<SettingReading>& readings) {
    if (!watching_) return;
    const CtlOptions& o = s_.options();
    const std::string& port = w.line->port.name;
    ++w.samples;
    std::string text = time;
    QJsonObject json{{"time", Q(time)}};
    if (s_.several()) {
      text += " " + port;
      json.insert("port", Q(port));
    }
    std::string problems;
    for (size_t i = 0; i < readings.size(); ++i) {
      TallyReading(readings[i], w.stats[i], text, json, problems);
    }
    if (!problems.empty()) json.insert("problem", Q(problems));
    s_.report().Report(text + "\n", json);
    if (s_.report().csvOpen()) {
      const std::string row = WatchCsvRow(time, readings);
      s_.report().Csv((s_.several() ? WithPortColumn(row, CsvField(port)) : row) + "\n");
    }
    // Samples that can be neither shown nor kept are not read.
    if (s_.report().failed()) return EndWatch();
    // A lost line that is not opened again is read no more; the others go on.
    w.lost = w.line->away() || w.line->master->Lost();
    if ((w.lost && !w.line->keeper) || (o.count && w.samples >= *o.count)) {
      w.done = true;
      for (const auto& other : watched_) {
        if (!other->done) return;
      }
      return EndWatch();
    }
    const uint32_t took = ElapsedMs(s_.runtime().clock().GetTickCount(), started);
    if (o.intervalMs == 0 || took >= uint32_t(o.intervalMs)) return Sample(w);
    w.next->SetInterval(int(uint32_t(o.intervalMs) - took));
    w.next->Start();
  }

  void EndWatch() {
    watching_ = false;
    for (const auto& w : watched_) {
      w->next->Stop();
      w->line->master->CancelAll();
    }
    s_.report().CloseCsv();
    const auto refs = WatchedReadings();
    bool silent = false;  // a line that sampled and never had a value
    bool lost = false;
    for (const auto& w : watched_) {
      // A line that is kept counts as lost only when it has not come back.
      if (w->line->keeper) w->lost = w->line->away() || w->line->master->Lost();
      lost = lost || w->lost;
      const std::string& port = w->line->port.name;
      const std::string label = s_.several() ? port + ": " : "";
      QJsonObject json{{"samples", qint64(w->samples)}};
      if (s_.several()) json.insert("port", Q(port));
      if (w->lost) json.insert("lineLost", true);
      std::string text = (s_.several() ? "summary " + port : std::string("summary")) + ": " +
                         std::to_string(w->samples) + " samples\n";
      if (const int losses = w->line->keeper ? w->line->keeper->losses() : 0; losses > 0) {
        json.insert("lineLosses", losses);
        text += label + "line lost " + std::to_string(losses) + (losses == 1 ? " time" : " times") +
                (w->lost ? ", not back\n" : ", back each time\n");
      }
      long values = 0;
      for (size_t i = 0; i < refs.size(); ++i) {
        const ChannelStats& s = w->stats[i];
        const std::string key = SettingKey(*refs[i].row, refs[i].channel);
        values += s.values;
        QJsonObject j{{"values", qint64(s.values)}, {"missed", qint64(s.missed)}};
        text += label + key + ": " + std::to_string(s.values) + " values, " +
                std::to_string(s.missed) + " missed";
        if (s.values > 0) {
          char mean[32];
          std::snprintf(mean, sizeof mean, "%.2f", s.sum / double(s.values) / 10.0);
          const std::string min = LogicalText(*refs[i].row, s.min);
          const std::string max = LogicalText(*refs[i].row, s.max);
          text += ", min " + min + ", max " + max + ", mean " + mean;
          j.insert("min", JsonNumber(*refs[i].row, s.min));
          j.insert("max", JsonNumber(*refs[i].row, s.max));
          j.insert("mean", JsonNumber(mean));
          j.insert("minText", Q(min));
          j.insert("maxText", Q(max));
          j.insert("meanText", Q(mean));
        }
        text += "\n";
        json.insert(Q(key), j);
      }
      s_.report().Report(text, {{"summary", json}});
      silent = silent || (w->samples > 0 && values == 0);
    }
    s_.Quit(s_.StatusOf(silent || lost));
  }

  CtlSession& s_;
  bool watching_ = false;
  std::vector<std::unique_ptr<Watched>> watched_;
};

}  // namespace

extern const CtlCommand kWatch{
    .name = "watch",
    .arguments = "",
    .help = {"both channels' readings, repeatedly (--interval 0:",
             "as fast as the line allows; Ctrl-C ends with a summary)"},
    .options = {"--interval", "--count", "--csv", "--no-reconnect"},
    .takes = {},
    .needsPort = true,
    .severalLines = true,
    .run = RunOf<Watch>,
};

}  // namespace kv27
