#pragma once
// One run of a kv27ctl command, on the real serial layer and Qt's event
// loop: the lines of -p, each with its master and client; the reporter; the
// stop requests; and the one way out, Quit, which lets every line settle
// first. Every way out, by a signal too, leaves each port without its
// exclusive flag and its lock file.
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ctl/CtlCommand.h"
#include "ctl/CtlOptions.h"
#include "ctl/CtlPorts.h"
#include "ctl/CtlStatus.h"
#include "ctl/Reporter.h"
#include "jobs/LineKeeper.h"
#include "master/ModbusMaster.h"
#include "master/ModuleClient.h"
#include "runtime/QtRuntime.h"

namespace kv27 {

class StopSignals;

// One line of -p: its port, and once open its master and client.
struct CtlLine {
  std::string given;  // as given to -p
  CtlPort port;
  bool opened = false;  // false again once the line is lost (master->Lost())
  std::unique_ptr<ModbusMaster> master;
  std::unique_ptr<ModuleClient> client;
  // What its master drives for --rs485 (set up anew at each open).
  Rs485Settings drive;
  // With CtlSession::KeepLines: opens the port again once the line is lost.
  std::unique_ptr<LineKeeper> keeper;
  // A network port's connect of a reopening, which runs beside the event loop.
  std::thread connecting;

  // Lost, and its port not open again yet.
  bool away() const { return keeper && keeper->away(); }
};

// What a long run hears of its lines that come back (CtlSession::KeepLines),
// besides what the session tells of them itself.
struct LineEvents {
  // The line hung up; its port is closed, and reopened from now on.
  std::function<void(CtlLine&)> lost;
  // A try to open it again failed; the next follows after the back-off.
  std::function<void(CtlLine&)> failed;
  // Open again, with a fresh master and client.
  std::function<void(CtlLine&)> back;
};

class CtlSession : public QObject {
 public:
  // `stops` may be null (no stop requests come then).
  CtlSession(const CtlOptions& options, StopSignals* stops);
  ~CtlSession() override;

  // Runs `command`: its Prepare, the lines of -p opened when its row needs
  // a port, its Start, and the event loop until Quit. The exit status.
  int Run(const CtlCommand& command);

  const CtlOptions& options() const { return o_; }
  QtRuntime& runtime() { return runtime_; }
  Reporter& report() { return report_; }

  // The lines that opened (or that the command added), in the order of -p.
  const std::vector<std::unique_ptr<CtlLine>>& lines() const { return lines_; }
  // The first of them: the one line of a command that takes one.
  CtlLine& line() { return *lines_.front(); }
  // More than one -p: every output line names its port.
  bool several() const { return o_.lines.size() > 1; }
  // "COM3 (/dev/ttyUSB0), station 1"
  std::string Where(const CtlLine& line) const;
  // The status of a run whose lines are done: 3 when a line of -p did not
  // open (it was told), else 1 when `failed`, else 0.
  int StatusOf(bool failed) const;

  // A line the command opens and closes itself (find): released, settled
  // and logged (-v) as the lines of -p are.
  CtlLine& AddLine(std::unique_ptr<CtlLine> line);
  // From now on a line that hangs up is not given up: its port (the same
  // link, COM number or network address) is opened again with the back-off
  // of LineKeeper, and a fresh master and client take the lost ones'
  // place. Each loss, failed try and return is said on standard error
  // ("COM3 (/dev/ttyUSB0): the line hung up; opening it again", "...: the
  // line is back after 2.5 s") and, with --json, as an event on standard
  // output ({"event": "lineLost" | "reopenFailed" | "lineBack", "port",
  // "time", ...}); then `events` are called.
  void KeepLines(LineEvents events);
  // Writes `master`'s frames to standard error with -v (FrameLog.h).
  void LogFrames(ModbusMaster& master, const CtlLine& line);
  // False after telling why when KV27_PORTS names no folder: then there are
  // no COM numbers at all, which is a fault of the setup, not of a port.
  bool PortsFolderUsable();

  // Ends the run with `status` (1 instead of 0 when an output failed). A
  // line whose last exchange may still have a reply on its way settles
  // first: quiet for a response time, as the master waits before its next
  // request, so that the next program on that port does not take it for
  // the answer to its own first request. A line that will not fall quiet,
  // or a second stop, ends it sooner.
  void Quit(int status);
  bool quitting() const { return quitting_; }

 private:
  // The lines of -p opened, their masters and clients made; false (after
  // Quit) when none could be.
  bool OpenLines();
  void OnStop();
  // A master and a client for the open port of `line`.
  void MakeMaster(CtlLine& line);
  // The line hung up: told, and its port closed.
  void LoseLine(CtlLine& line);
  // One try at opening the port of a lost line again.
  void Reopen(CtlLine& line, LineKeeper::Reopened done);
  void Reopened(CtlLine& line);
  // A line's event, in --json as an object on standard output.
  void LineEvent(const CtlLine& line, const char* event, QJsonObject json);
  void ReleasePort(CtlLine& line);
  void ReleasePorts();
  // Ends the program where it stands, by SIGPIPE for a reader that has
  // gone or by the stop signal that an output waiting for room cannot
  // honour otherwise; the ports are released first, since an end by a
  // signal runs no destructor.
  [[noreturn]] void EndNow(WriteOutcome why);
  StopRequest Stop() const;

  // How many response times the lines may take to settle at the end.
  static constexpr int kMostSettlingFactor = 3;

  const CtlOptions& o_;
  StopSignals* stops_;
  QtRuntime runtime_;
  Reporter report_;
  std::unique_ptr<CtlCommandRun> run_;
  std::vector<std::unique_ptr<CtlLine>> lines_;
  bool unopened_ = false;  // a line of -p did not open
  bool quitting_ = false;
  int settling_ = 0;  // lines still settling before the end
  int exitStatus_ = kExitDone;
  int stopSignal_ = 0;              // the stop signal received, or 0
  std::optional<LineEvents> keep_;  // KeepLines was called
};

// Runs the parsed command line; needs a QCoreApplication, and the signals
// LetWritesFailWithTheirError() lets fail (StopSignals.h): a reader that
// has gone is then seen at the write, and the program ends by SIGPIPE after
// it has released the port.
int RunCtl(const CtlOptions& options, StopSignals* stops);

}  // namespace kv27
