#include "ctl/CtlSession.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>

#include "ctl/FrameLog.h"
#include "ctl/StopSignals.h"
#include "master/WatchRecord.h"
#include "serial/ComPortMap.h"
#include "serial/NetworkAddress.h"

namespace kv27 {

CtlSession::CtlSession(const CtlOptions& options, StopSignals* stops)
    : o_(options),
      stops_(stops),
      report_(
          options.json, [this] { return Stop(); }, [this](WriteOutcome why) { EndNow(why); }) {}

CtlSession::~CtlSession() {
  run_.reset();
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
  // Every line is opened first; one that does not open is told and left
  // out, and the others go on.
  for (const std::string& g : given) {
    if (IsComNumber(g) && !PortsFolderUsable()) {
      unopened_ = true;
      continue;
    }
    Result<CtlPort> port = CtlPortOf(g);
    if (!port) {
      report_.Error(port.text());
      unopened_ = true;
      continue;
    }
    if (const Result<void> opened = OpenCtlPort(*port, o_.line); !opened) {
      report_.Error(opened.text());
      unopened_ = true;
      continue;
    }
    auto made = std::make_unique<CtlLine>();
    made->given = g;
    made->port = std::move(*port);
    made->opened = true;
    CtlLine& line = AddLine(std::move(made));
    line.master =
        std::make_unique<ModbusMaster>(*line.port.library, runtime_, line.port.com, o_.line);
    if (o_.timeoutMs) line.master->SetResponseTimeoutMs(*o_.timeoutMs);
    if (o_.byteTimeoutMs) line.master->SetByteTimeoutMs(*o_.byteTimeoutMs);
    line.master->SetRetries(o_.retries);
    LogFrames(*line.master, line);
    connect(line.master.get(), &ModbusMaster::LineLost, this,
            [this, &line] { report_.Error(line.port.name + ": the line hung up"); });
    line.client = std::make_unique<ModuleClient>(*line.master, uint8_t(o_.address));
  }
  if (lines_.empty()) {
    Quit(kExitPort);
    return false;
  }
  return true;
}

void CtlSession::Quit(int status) {
  if (quitting_) return;
  quitting_ = true;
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

void CtlSession::ReleasePorts() {
  for (auto& l : lines_) {
    if (l->opened) l->port.library->sio_close(l->port.com);
    l->opened = false;
  }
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
