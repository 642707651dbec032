// kv27ctl get, watch and scan on several lines at once: one master per line,
// all on the one event loop, so that N lines take about as long as the
// slowest of them. Every output line names its line's port.
#include <fcntl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "codec/HexText.h"
#include "ctl/CtlPorts.h"
#include "ctl/CtlRun.h"
#include "ctl/OutputWrite.h"
#include "ctl/WatchTally.h"
#include "master/LineOpener.h"
#include "master/ModbusMaster.h"
#include "master/ModuleClient.h"
#include "master/WatchRecord.h"
#include "runtime/QtRuntime.h"
#include "serial/NetworkAddress.h"

namespace kv27 {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
// Gives one compact object a line, so the output can be read line by line. QJsonObject keeps its
// keys sorted, so the order of the inserts does not show.
std::string Json(const QJsonObject& o) {
  return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() + "\n";
}

// The watch CSV with a port column after the time:
// time,port,reading.ch1,reading.ch2,problem.
std::string WithPortColumn(const std::string& csvLine, const std::string& port) {
  // The line must hold a comma, since substr throws when it starts at npos. "T,21.5,22.0," with
  // port COM3 becomes "T,COM3,21.5,22.0,".
  const size_t comma = csvLine.find(',');
  return csvLine.substr(0, comma) + "," + port + csvLine.substr(comma);
}

// One line: its port, master and client, and what its command gathered.
struct Line {
  std::string given;  // as given to -p
  CtlPort port;
  bool opened = false;
  std::unique_ptr<ModbusMaster> master;
  std::unique_ptr<ModuleClient> client;
  bool done = false;
  bool failed = false;
  std::string out;  // get and scan: printed when every line is done
  // watch
  std::unique_ptr<Timer> next;
  long samples = 0;
  // One entry for each of WatchedReadings(), in the same order; Sample and EndWatch pair the two
  // by index.
  std::vector<ChannelStats> stats;
};

// Runs one command over all the lines by callbacks on the event loop: Start opens the lines and
// begins the command, each line then goes on by itself, and the last one done leads to Quit. get
// and scan finish through LineDone, watch through Sample and EndWatch. The callbacks hold pointers
// to the Line objects, which stay put because lines_ holds them by unique_ptr.
class Lines : public QObject {
 public:
  // The options are kept by reference and must outlive this object. stopFd has to be a signalfd,
  // since OnStop reads a signalfd_siginfo from it; with a negative one no stop is listened for.
  Lines(const CtlOptions& o, int stopFd) : o_(o) {
    if (stopFd >= 0) {
      stopFd_ = stopFd;
      stop_ = std::make_unique<QSocketNotifier>(stopFd, QSocketNotifier::Read);
      connect(stop_.get(), &QSocketNotifier::activated, this, [this] { OnStop(); });
    }
  }
  ~Lines() override { ReleasePorts(); }

  int Run() {
    // Start waits for the first turn of the event loop: it may Quit at once on a bad argument, and
    // QCoreApplication::exit has no effect before exec runs.
    QTimer::singleShot(0, this, [this] { Start(); });
    return QCoreApplication::exec();
  }

 private:
  // As the one-line run ends: every line whose last exchanges may still
  // have a reply on its way settles first (quiet for a response time), so
  // the next program on that port never takes it; a line that will not fall
  // quiet, or a second stop, ends it sooner.
  void Quit(int status) {
    // The first status wins; a later call changes nothing.
    if (quitting_) return;
    quitting_ = true;
    // Only a success turns into kExitOutput; a port or module failure keeps its own status.
    if (status == kExitDone && (outFailed_ || csvFailed_)) status = kExitOutput;
    exitStatus_ = status;
    int longest = 0;
    for (auto& l : lines_) {
      if (!l->master) continue;
      l->master->CancelAll();
      if (!l->master->NeedsSettling()) continue;
      ++settling_;
      longest = std::max(longest, l->master->ResponseTimeoutMs());
      l->master->Settle([this] {
        if (--settling_ == 0) QCoreApplication::exit(exitStatus_);
      });
    }
    if (settling_ == 0) {
      QCoreApplication::exit(status);
      return;
    }
    // The bound follows the slowest line still settling: with response timeouts of 500 and 1000 ms
    // the event loop is left after 3000 ms at the latest.
    QTimer::singleShot(kMostSettlingFactor * longest, this, [this] { QCoreApplication::exit(exitStatus_); });
  }
  static constexpr int kMostSettlingFactor = 3;

  // --- output: as the one-line run writes it (ctl/OutputWrite.h) ----------

  StopRequest Stop() const { return {stopFd_, stopSignal_ != 0}; }
  // A failure of standard output is told once and ends the run with status
  // 1 at its end; a reader gone or a stop while the output takes nothing ends
  // the program at once, by that signal, with every port released.
  void Out(const std::string& text) {
    if (outFailed_) return;
    const WriteResult r = WriteOutput(STDOUT_FILENO, text, Stop());
    if (r.outcome == WriteOutcome::kWritten) return;
    // EndNow does not return, so the lines below handle a plain write failure only.
    if (r.outcome != WriteOutcome::kFailed) EndNow(r.outcome);
    outFailed_ = true;
    Err(std::string("cannot write the output: ") + std::strerror(r.error));
  }
  // No failure flag is kept for standard error: a message that cannot be written is dropped and
  // the run goes on, unless a stop was asked for.
  void Err(const std::string& text) {
    const WriteResult r = WriteOutput(STDERR_FILENO, "kv27ctl: " + text + "\n", Stop());
    if (r.outcome == WriteOutcome::kStopAsked) EndNow(r.outcome);
  }
  // The first failure is told and later rows are skipped. Sampling goes on, and Quit reports the
  // loss in the exit status.
  void Csv(const std::string& text) {
    if (csvFailed_) return;
    const WriteResult r = WriteOutput(csv_, text, Stop());
    if (r.outcome == WriteOutcome::kStopAsked) EndNow(r.outcome);
    if (r.outcome == WriteOutcome::kWritten) return;
    csvFailed_ = true;
    Err("cannot write " + o_.csv + ": " + std::strerror(r.error));
  }
  // The program ends inside EndBySignal, so the ports and the CSV are let go in the callback and
  // not left to the destructor.
  [[noreturn]] void EndNow(WriteOutcome why) {
    EndBySignal(why, stopFd_, stopSignal_, [this] {
      ReleasePorts();
      if (csv_ >= 0) ::close(csv_);
    });
  }
  // The client works through the master and the master through the open port, so they go in that
  // order. A second call finds nothing left to close.
  void ReleasePorts() {
    for (auto& l : lines_) {
      l->client.reset();
      l->master.reset();
      if (l->opened) l->port.library->sio_close(l->port.com);
      l->opened = false;
    }
  }

  // The setting names of get and all network addresses are checked before a port is opened, so a
  // mistyped argument puts nothing on a bus.
  void Start() {
    std::vector<SettingRef> refs;
    if (o_.command == "get" &&
        !RefsOfGetArgs(o_.args, refs, [this](const std::string& problem) { Err(problem); })) {
      return Quit(kExitUsage);
    }
    for (const std::string& given : o_.lines) {
      if (std::string error; HasNetworkScheme(given) && !ParseNetworkAddress(given, &error)) {
        Err(error);
        return Quit(kExitUsage);
      }
    }
    // Every line is opened first; one that does not open is reported and
    // left out, the others go on.
    for (const std::string& given : o_.lines) {
      auto l = std::make_unique<Line>();
      l->given = given;
      std::string error;
      auto port = CtlPortOf(given, error);
      // Without a port there is no library to open it with. kSioBadParam then only fills the
      // result; the message told is the one CtlPortOf left in error.
      const int result = port ? OpenLine(*port->library, port->com, o_.line) : kSioBadParam;
      if (!port || result != kSioOk) {
        Err(port ? OpenFailureText(port->name, result, o_.line) : error);
        unopened_ = true;
        continue;
      }
      // The port moves into the Line before the master is made from its library and handle. Once
      // opened is set, ReleasePorts closes it.
      l->port = std::move(*port);
      l->opened = true;
      Line* line = l.get();
      l->master = std::make_unique<ModbusMaster>(*l->port.library, runtime_, l->port.com, o_.line);
      if (o_.timeoutMs) l->master->SetResponseTimeoutMs(*o_.timeoutMs);
      if (o_.byteTimeoutMs) l->master->SetByteTimeoutMs(*o_.byteTimeoutMs);
      l->master->SetRetries(o_.retries);
      if (o_.verbose) {
        connect(l->master.get(), &ModbusMaster::FrameLogged, this, [this, line](const MasterFrame& f) {
          const WriteResult r = WriteOutput(
              STDERR_FILENO,
              IsoNow() + " " + line->port.name + " " + std::string(DirectionMark(f.direction)) + " " +
                  GetHEXString(f.bytes) + "\n",
              Stop());
          if (r.outcome == WriteOutcome::kStopAsked) EndNow(r.outcome);
        });
      }
      connect(l->master.get(), &ModbusMaster::LineLost, this,
              [this, line] { Err(line->port.name + ": the line hung up"); });
      l->client = std::make_unique<ModuleClient>(*l->master, uint8_t(o_.address));
      lines_.push_back(std::move(l));
    }
    if (lines_.empty()) return Quit(kExitPort);
    if (o_.command == "watch") return Watch();
    for (auto& l : lines_) {
      if (o_.command == "get") Get(*l, refs);
      if (o_.command == "scan") Scan(*l);
    }
  }

  // get and scan: the outputs in the order of -p once every line is done.
  void LineDone(Line& l) {
    l.done = true;
    // Finished lines wait for the slowest, so the printed order does not depend on which answered
    // first. Problems went to standard error as they came.
    for (const auto& other : lines_) {
      if (!other->done) return;
    }
    bool failed = false;
    for (const auto& other : lines_) {
      Out(other->out);
      failed = failed || other->failed;
    }
    // An unopened port outranks a failed module: with COM1 not opened and COM3 silent the status
    // is kExitPort.
    Quit(unopened_ ? kExitPort : failed ? kExitModule : kExitDone);
  }

  std::string Where(const Line& l) const {
    return l.port.name + ", station " + std::to_string(o_.address);
  }

  void Get(Line& l, const std::vector<SettingRef>& refs) {
    l.client->Read(refs, [this, &l](std::vector<SettingReading> readings) {
      QJsonObject values, errors;
      for (const SettingReading& r : readings) {
        // One bad reading marks the whole line as failed, yet the good ones are still printed. The
        // raw value is read only once ok() holds.
        if (!r.ok()) {
          l.failed = true;
          Err(Where(l) + ": " + r.key() + ": " + r.result.problem);
          errors.insert(Q(r.key()), Q(r.result.problem));
        } else if (o_.json) {
          values.insert(Q(r.key()), QJsonObject{{"raw", int(*r.raw)}, {"value", Q(r.value.value)}});
        } else {
          l.out += l.port.name + ": " + r.key() + " = " + r.value.display + "\n";
        }
      }
      if (o_.json) {
        QJsonObject j{{"port", Q(l.port.name)}, {"address", o_.address}, {"values", values}};
        if (!errors.isEmpty()) j.insert("errors", errors);
        l.out = Json(j);
      }
      LineDone(l);
    });
  }

  void Scan(Line& l) {
    // A timeout given with -t holds for each probe too; otherwise the probe timeout is worked out
    // from the line's settings.
    const int timeout = o_.timeoutMs.value_or(ProbeTimeoutMs(o_.line));
    l.client->Scan(
        o_.from, o_.to, timeout,
        [this, &l](int address, const MasterResult& r) {
          // Only a reply that came in damaged or did not match is told here. Plain silence is what
          // most empty addresses give and is passed over.
          if (r.outcome == MasterOutcome::kCrcError || r.outcome == MasterOutcome::kMismatch ||
              r.outcome == MasterOutcome::kIncomplete) {
            Err(l.port.name + ": station " + std::to_string(address) + ": " + r.problem);
          }
        },
        [this, &l](std::vector<ScanHit> hits) {
          QJsonArray found;
          for (const ScanHit& h : hits) {
            found.append(h.address);
            l.out += l.port.name + ": station " + std::to_string(h.address) + " answers " +
                     (h.result.ok() ? "(hardware ID " + std::to_string(h.result.registers[0]) + ")"
                                    : "with " + h.result.problem) +
                     "\n";
          }
          // Replaces the text gathered above, so JSON output holds no plain lines.
          if (o_.json) l.out = Json({{"port", Q(l.port.name)}, {"found", found}});
          if (hits.empty()) {
            l.failed = true;
            Err("no station answered from " + std::to_string(o_.from) + " to " +
                   std::to_string(o_.to) + " at " + LineText(o_.line) + " on " + l.port.name);
          }
          LineDone(l);
        });
  }

  // --- watch ---------------------------------------------------------------

  void Watch() {
    if (!o_.csv.empty()) {
      // O_TRUNC empties an existing file, so each watch starts its CSV anew.
      csv_ = ::open(o_.csv.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (csv_ < 0) {
        Err("cannot write " + o_.csv + ": " + std::strerror(errno));
        return Quit(kExitUsage);
      }
      Csv(WithPortColumn(WatchCsvHeader(), "port") + "\n");
    }
    // Set before the first Sample, which does nothing while this is false.
    watching_ = true;
    for (auto& l : lines_) {
      l->stats.assign(WatchedReadings().size(), {});
      l->next = runtime_.createTimer(this);
      Line* line = l.get();
      connect(l->next.get(), &Timer::Tick, this, [this, line] {
        // Makes the timer fire once a start; Sample sets the next wait when its reading is in.
        line->next->Stop();
        Sample(*line);
      });
      Sample(*l);
    }
  }

  void Sample(Line& l) {
    if (!watching_) return;
    const std::string time = IsoNow();
    const uint32_t started = runtime_.clock().GetTickCount();
    l.client->ReadTogether(WatchedReadings(), {}, [this, &l, time, started](std::vector<SettingReading> readings) {
      // A reading that comes in after EndWatch is dropped, so it cannot alter the summary or reach
      // the closed CSV.
      if (!watching_) return;
      ++l.samples;
      std::string text = time + " " + l.port.name;
      QJsonObject json{{"time", Q(time)}, {"port", Q(l.port.name)}};
      std::string problems;
      for (size_t i = 0; i < readings.size(); ++i) {
        TallyReading(readings[i], l.stats[i], text, json, problems);
      }
      if (!problems.empty()) json.insert("problem", Q(problems));
      Out(o_.json ? Json(json) : text + "\n");
      if (csv_ >= 0) Csv(WithPortColumn(WatchCsvRow(time, readings), CsvField(l.port.name)) + "\n");
      // A line that has its count starts no further timer and waits; the last line to get there
      // ends the watch for all.
      if (o_.count && l.samples >= *o_.count) {
        l.done = true;
        for (const auto& other : lines_) {
          if (!other->done) return;
        }
        return EndWatch();
      }
      // The interval runs from start to start. At 1000 ms, a reading that took 300 ms is followed
      // by a wait of 700 ms, and one that took 1200 ms by the next sample at once.
      const uint32_t took = ElapsedMs(runtime_.clock().GetTickCount(), started);
      if (o_.intervalMs == 0 || took >= uint32_t(o_.intervalMs)) return Sample(l);
      l.next->SetInterval(int(uint32_t(o_.intervalMs) - took));
      l.next->Start();
    });
  }

  void EndWatch() {
    watching_ = false;
    // Close can be the first to report a failed write, so its result counts as a CSV failure too.
    if (csv_ >= 0 && ::close(csv_) != 0 && !csvFailed_) {
      csvFailed_ = true;
      Err("cannot write " + o_.csv + ": " + std::strerror(errno));
    }
    csv_ = -1;
    const auto refs = WatchedReadings();
    bool silent = false;
    for (auto& l : lines_) {
      if (l->next) l->next->Stop();
      l->master->CancelAll();
      QJsonObject json{{"port", Q(l->port.name)}, {"samples", qint64(l->samples)}};
      std::string text = "summary " + l->port.name + ": " + std::to_string(l->samples) + " samples\n";
      long values = 0;
      for (size_t i = 0; i < refs.size(); ++i) {
        const ChannelStats& s = l->stats[i];
        const std::string key = SettingKey(*refs[i].row, refs[i].channel);
        values += s.values;
        QJsonObject j{{"values", qint64(s.values)}, {"missed", qint64(s.missed)}};
        text += l->port.name + ": " + key + ": " + std::to_string(s.values) + " values, " +
                std::to_string(s.missed) + " missed";
        if (s.values > 0) {
          char mean[32];
          // The stored sums are in tenths: a sum of 751 over 3 values gives "25.03". The check on
          // s.values above keeps the division from a zero count.
          std::snprintf(mean, sizeof mean, "%.2f", s.sum / double(s.values) / 10.0);
          text += ", min " + LogicalText(*refs[i].row, s.min) + ", max " +
                  LogicalText(*refs[i].row, s.max) + ", mean " + mean;
          j.insert("mean", Q(mean));
        }
        text += "\n";
        json.insert(Q(key), j);
      }
      Out(o_.json ? Json({{"summary", json}}) : text);
      // A line is silent when it took samples and none gave a value; one stopped before its first
      // sample is not.
      silent = silent || (l->samples > 0 && values == 0);
    }
    Quit(unopened_ ? kExitPort : silent ? kExitModule : kExitDone);
  }

  void OnStop() {
    signalfd_siginfo info{};
    // Reading takes the signal off the descriptor. Its number is kept, so that a later EndNow can
    // end the program by the same signal.
    if (::read(stopFd_, &info, sizeof info) <= 0) return;
    stopSignal_ = int(info.ssi_signo);
    // A stop while the lines settle ends the wait, with the status already chosen.
    if (settling_ > 0) {
      QCoreApplication::exit(exitStatus_);
      return;
    }
    // For watch a stop is the normal end: the summary follows and the status comes from the
    // samples.
    if (watching_) return EndWatch();
    Err("interrupted");
    Quit(kExitModule);
  }

  const CtlOptions& o_;
  // Declared before lines_, so it is destroyed after the masters and timers that were made with
  // it.
  QtRuntime runtime_;
  std::vector<std::unique_ptr<Line>> lines_;
  bool unopened_ = false;
  bool quitting_ = false;
  bool watching_ = false;
  int csv_ = -1;
  bool csvFailed_ = false;
  bool outFailed_ = false;
  int stopSignal_ = 0;
  int settling_ = 0;  // lines still settling before the end
  int exitStatus_ = 0;
  int stopFd_ = -1;
  std::unique_ptr<QSocketNotifier> stop_;
};

}  // namespace

// Needs a QCoreApplication already made, blocks until the event loop ends and returns the exit
// status.
int RunCtlOnLines(const CtlOptions& options, int stopFd) {
  Lines lines(options, stopFd);
  return lines.Run();
}

}  // namespace kv27
