#pragma once
// One run of a kv27ctl command, on the real serial layer and Qt's event
// loop: the lines of -p, each with its master and client; the reporter; the
// stop requests; and the one way out, Quit, which lets every line settle
// first. Every way out, by a signal too, leaves each port without its
// exclusive flag and its lock file.
#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "ctl/CtlCommand.h"
#include "ctl/CtlOptions.h"
#include "ctl/CtlPorts.h"
#include "ctl/CtlStatus.h"
#include "ctl/Reporter.h"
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
  // The line hung up: told, and its port closed.
  void LoseLine(CtlLine& line);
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
  int stopSignal_ = 0;  // the stop signal received, or 0
};

// Runs the parsed command line; needs a QCoreApplication, and the signals
// LetWritesFailWithTheirError() lets fail (StopSignals.h): a reader that
// has gone is then seen at the write, and the program ends by SIGPIPE after
// it has released the port.
int RunCtl(const CtlOptions& options, StopSignals* stops);

}  // namespace kv27
