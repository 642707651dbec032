#include "ctl/CtlSession.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "ctl/FrameLog.h"
#include "ctl/StopSignals.h"
#include "jobs/WatchRecord.h"
#include "serial/ComPortMap.h"
#include "serial/network/NetworkAddress.h"

namespace kv27 {

CtlSession::CtlSession(const CtlOptions& options, StopSignals* stops)
    : o_(options),
      stops_(stops),
      report_(
          options.json, [this] { return Stop(); }, [this](WriteOutcome why) { EndNow(why); }) {}

CtlSession::~CtlSession() {
  run_.reset();
  for (auto& l : lines_) {
    if (l->keeper) l->keeper->Stop();
    if (l->connecting.joinable()) l->connecting.join();
  }
  for (auto& l : lines_) {
    l->client.reset();
    l->master.reset();
  }
  ReleasePorts();
}

int CtlSession::Run(const CtlCommand& command) {
  run_ = command.run(*this);
  if (stops_) stops_->Watch(this, [this] { OnStop(); });
  QTimer::singleShot(0, this, [this, &command] {
    // Everything the command says is checked before a port is opened.
    if (!run_->Prepare()) return Quit(kExitUsage);
    if (command.needsPort && !OpenLines()) return;
    run_->Start();
  });
  return QCoreApplication::exec();
}

std::string CtlSession::Where(const CtlLine& line) const {
  return line.port.name + ", station " + std::to_string(o_.address);
}

int CtlSession::StatusOf(bool failed) const {
  return unopened_ ? kExitPort : failed ? kExitModule : kExitDone;
}

CtlLine& CtlSession::AddLine(std::unique_ptr<CtlLine> line) {
  lines_.push_back(std::move(line));
  return *lines_.back();
}

void CtlSession::LogFrames(ModbusMaster& master, const CtlLine& line) {
  if (!o_.verbose) return;
  connect(&master, &ModbusMaster::FrameLogged, this, [this, &line](const MasterFrame& f) {
    report_.Stderr(FrameLogLine(f, IsoNow(), several() ? line.port.name : std::string()));
  });
}

bool CtlSession::PortsFolderUsable() {
  const std::string problem = ComPortMap::EnvironmentProblem();
  if (problem.empty()) return true;
  report_.Error(problem);
  return false;
}

bool CtlSession::OpenLines() {
  const std::vector<std::string> given = o_.lines.empty() ? std::vector{o_.port} : o_.lines;
  for (const std::string& g : given) {
    if (!HasNetworkScheme(g)) continue;
    if (const Result<NetworkAddress> address = ParseNetworkAddress(g); !address) {
      report_.Error(address.text());
      Quit(kExitUsage);
      return false;
    }
  }
  // Every line is opened first, the network ones at the same time; one that
  // does not open is told (in the order of -p) and left out, and the others
  // go on.
  std::vector<std::unique_ptr<CtlLine>> made;
  std::vector<std::string> problems;  // by line: why it did not open, or ""
  std::vector<const CtlPort*> ports;
  for (const std::string& g : given) {
    made.push_back(nullptr);
    problems.push_back(IsComNumber(g) ? ComPortMap::EnvironmentProblem() : std::string());
    if (!problems.back().empty()) continue;
    Result<CtlPort> port = CtlPortOf(g);
    if (!port) {
      problems.back() = port.text();
      continue;
    }
    made.back() = std::make_unique<CtlLine>();
    made.back()->given = g;
    made.back()->port = std::move(*port);
    ports.push_back(&made.back()->port);
  }
  const std::vector<Result<void>> opened = OpenCtlPorts(ports, o_.line);
  std::vector<Rs485Settings> drives(made.size());
  for (size_t i = 0, next = 0; i < made.size(); ++i) {
    if (!made[i]) continue;
    const Result<void>& o = opened[next++];
    if (!o) {
      problems[i] = o.text();
      continue;
    }
    const Result<Rs485Settings> rs485 = SetUpCtlRs485(made[i]->port, o_.rs485);
    if (rs485) {
      drives[i] = *rs485;
    } else {
      problems[i] = rs485.text();
    }
  }
  for (size_t i = 0; i < made.size(); ++i) {
    std::unique_ptr<CtlLine>& m = made[i];
    if (!problems[i].empty()) {
      report_.Error(problems[i]);
      unopened_ = true;
      continue;
    }
    m->opened = true;
    m->drive = drives[i];
    MakeMaster(AddLine(std::move(m)));
  }
  if (lines_.empty()) {
    Quit(kExitPort);
    return false;
  }
  return true;
}

void CtlSession::MakeMaster(CtlLine& line) {
  line.master =
      std::make_unique<ModbusMaster>(*line.port.library, runtime_, line.port.com, o_.line);
  if (o_.timeoutMs) line.master->SetResponseTimeoutMs(*o_.timeoutMs);
  if (o_.byteTimeoutMs) line.master->SetByteTimeoutMs(*o_.byteTimeoutMs);
  if (o_.copyWindowMs) line.master->SetCopyWindowMs(*o_.copyWindowMs);
  line.master->SetRetries(o_.retries);
  line.master->SetRs485(line.drive);
  LogFrames(*line.master, line);
  connect(line.master.get(), &ModbusMaster::LineLost, this, [this, &line] { LoseLine(line); });
  line.client = std::make_unique<ModuleClient>(*line.master, uint8_t(o_.address));
}

void CtlSession::KeepLines(LineEvents events) {
  keep_ = std::move(events);
  for (auto& l : lines_) {
    CtlLine& line = *l;
    line.keeper = std::make_unique<LineKeeper>(
        runtime_, [this, &line](LineKeeper::Reopened done) { Reopen(line, std::move(done)); });
    connect(line.keeper.get(), &LineKeeper::Failed, this,
            [this, &line, told = std::string()](int attempt, const std::string& problem,
                                                int nextInMs) mutable {
              // Said again only when the reason changes: a long absence
              // does not fill the screen.
              if (attempt == 1 || problem != told) report_.Error(problem + "; trying again");
              told = problem;
              LineEvent(line, "reopenFailed",
                        {{"attempt", attempt},
                         {"problem", QString::fromStdString(problem)},
                         {"nextInMs", nextInMs}});
              if (keep_->failed) keep_->failed(line);
            });
    connect(line.keeper.get(), &LineKeeper::Back, this, [this, &line](uint32_t awayMs) {
      char away[32];
      std::snprintf(away, sizeof away, "%.1f", awayMs / 1000.0);
      report_.Error(line.port.name + ": the line is back after " + away + " s");
      LineEvent(line, "lineBack", {{"awayMs", qint64(awayMs)}});
      Reopened(line);
    });
  }
}

void CtlSession::LineEvent(const CtlLine& line, const char* event, QJsonObject json) {
  if (!o_.json) return;
  json.insert("event", event);
  json.insert("port", QString::fromStdString(line.port.name));
  json.insert("time", QString::fromStdString(IsoNow()));
  report_.ReportJson(json);
}

namespace {
// Opens `port` again as the lines of -p were opened, its RS-485 direction
// set up anew: what its master is to drive, or why not (closed again then).
Result<Rs485Settings> OpenAgain(const CtlPort& port, const CtlOptions& o) {
  if (const Result<void> opened = OpenCtlPort(port, o.line); !opened) return opened.problem();
  return SetUpCtlRs485(port, o.rs485);
}
}  // namespace

void CtlSession::Reopen(CtlLine& line, LineKeeper::Reopened done) {
  if (quitting_) return;
  const auto take = [&line, done](const Result<Rs485Settings>& opened) {
    line.opened = opened.ok();
    if (!opened) return done(opened.problem());
    line.drive = *opened;
    done({});
  };
  if (!line.port.library->IsNetworkPort(line.port.com)) return take(OpenAgain(line.port, o_));
  // A connect waits up to its bound: beside the event loop, so that the
  // other lines read on meanwhile.
  if (line.connecting.joinable()) line.connecting.join();
  QPointer<CtlSession> self(this);
  line.connecting = std::thread([this, self, &line, take] {
    Result<Rs485Settings> opened = OpenAgain(line.port, o_);
    QMetaObject::invokeMethod(
        this,
        [this, self, &line, take, opened = std::move(opened)] {
          if (!self) return;
          if (quitting_) {
            if (opened) line.port.library->sio_close(line.port.com);
            return;
          }
          take(opened);
        },
        Qt::QueuedConnection);
  });
}

void CtlSession::Reopened(CtlLine& line) {
  // The lost master has nothing left to end (its requests ended when the
  // line hung up); a fresh one starts on the reopened port without the old
  // one's history of a line that is no more.
  line.client.reset();
  line.master.reset();
  MakeMaster(line);
  if (keep_->back) keep_->back(line);
}

void CtlSession::Quit(int status) {
  if (quitting_) return;
  quitting_ = true;
  for (auto& l : lines_) {
    if (l->keeper) l->keeper->Stop();
  }
  if (status == kExitDone && report_.failed()) status = kExitOutput;
  exitStatus_ = status;
  int longest = 0;
  for (auto& l : lines_) {
    if (!l->master) continue;
    l->master->CancelAll();
    if (!l->master->NeedsSettling()) continue;
    ++settling_;
    longest = std::max({longest, kMostSettlingFactor * l->master->ResponseTimeoutMs(),
                        l->master->SettleMostMs() + l->master->ResponseTimeoutMs()});
    l->master->Settle([this] {
      if (--settling_ == 0) QCoreApplication::exit(exitStatus_);
    });
  }
  if (settling_ == 0) {
    QCoreApplication::exit(status);
    return;
  }
  QTimer::singleShot(longest, this, [this] { QCoreApplication::exit(exitStatus_); });
}

void CtlSession::OnStop() {
  const int signo = stops_->Take();
  if (signo == 0) return;
  // Any other signal ends the program as it would have, the ports let go.
  if (!IsStopRequest(signo))
    EndBySignal(WriteOutcome::kStopAsked, signo, [this] { ReleasePorts(); });
  // From now on an output that has no room gives up instead of waiting.
  stopSignal_ = signo;
  if (settling_ > 0) {
    QCoreApplication::exit(exitStatus_);
    return;
  }
  if (run_ && run_->Stop()) return;
  report_.Error("interrupted");
  Quit(kExitModule);
}

StopRequest CtlSession::Stop() const {
  return {stops_ ? stops_->Descriptor() : -1, stopSignal_ != 0};
}

void CtlSession::LoseLine(CtlLine& line) {
  // Told once; the port is let go at once (its lock file too), as nothing
  // more is read on it. The master ends what is asked of it from now on.
  ReleasePort(line);
  if (!line.keeper || quitting_) return report_.Error(line.port.name + ": the line hung up");
  report_.Error(line.port.name + ": the line hung up; opening it again");
  LineEvent(line, "lineLost", {{"problem", "the line hung up"}});
  line.keeper->Lose();
  if (keep_->lost) keep_->lost(line);
}

void CtlSession::ReleasePort(CtlLine& line) {
  if (line.opened) line.port.library->sio_close(line.port.com);
  line.opened = false;
}

void CtlSession::ReleasePorts() {
  for (auto& l : lines_) ReleasePort(*l);
}

void CtlSession::EndNow(WriteOutcome why) {
  int signo = stopSignal_;
  if (why == WriteOutcome::kStopAsked && signo == 0 && stops_) signo = stops_->Take();
  EndBySignal(why, signo, [this] { ReleasePorts(); });
}

int RunCtl(const CtlOptions& options, StopSignals* stops) {
  const CtlCommand* command = FindCtlCommand(options.command);
  if (!command) return kExitUsage;  // the parser lets none through
  CtlSession session(options, stops);
  return session.Run(*command);
}

}  // namespace kv27
