/*
 * Runs one kv27ctl command from start to exit status on the Qt event loop. Start checks the
 * arguments, opens the port and hands over to the command's method, which submits requests and
 * continues in callbacks until one of them calls Quit. Output, errors and the CSV file go through
 * writers that also watch for a stop signal, and a failed write is remembered and changes the
 * final status. The find command bypasses the normal opening and steps through ports and line
 * formats itself. With more than one line in the options the work goes to RunCtlOnLines instead.
 */
#include "ctl/CtlRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>

#include "codec/EchoedText.h"
#include "codec/HexText.h"
#include "ctl/CtlPorts.h"
#include "ctl/OutputWrite.h"
#include "ctl/WatchTally.h"
#include "master/BackupFile.h"
#include "master/LineOpener.h"
#include "master/ModbusMaster.h"
#include "master/ModuleClient.h"
#include "master/WatchRecord.h"
#include "runtime/QtRuntime.h"
#include "serial/ComPortMap.h"
#include "serial/PosixSerialLibrary.h"

#ifndef KV27_VERSION
// Fallback for a build that defines no version; the value ends up in the header of backup files.
#define KV27_VERSION "0"
#endif

namespace kv27 {

namespace {

// The COM number a port given by its path gets inside kv27ctl.
constexpr int kPathPort = 1;

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// A full key gives one reference, and the bare name of a per-channel setting gives one for each
// channel. For example "upper-limit" stands for upper-limit.ch1 and upper-limit.ch2. The problem
// text is set only when nothing is returned.
std::optional<std::vector<SettingRef>> RefsOfName(const std::string& name, std::string& problem) {
  if (auto ref = ParseSettingKey(name)) return std::vector<SettingRef>{*ref};
  // Without a dot, find returns npos and substr takes the whole name. With one, the part before it
  // is looked up, so that a wrong suffix can be told apart from an unknown setting.
  const SettingRow* row = FindSetting(name.substr(0, name.find('.')));
  if (row && row->perChannel && name.find('.') == std::string::npos) {
    std::vector<SettingRef> both;
    for (int ch = 0; ch < kChannelCount; ++ch) both.push_back({row, ch});
    return both;
  }
  // The setting exists but its suffix does not fit, so the message says what it takes instead of
  // listing the settings.
  if (row) {
    problem = "\"" + Echoed(name) + "\": " +
              (row->perChannel ? std::string(row->name) + " takes .ch1 or .ch2"
                               : std::string(row->name) + " has no channels");
  } else {
    std::string names;
    for (const SettingRow& r : Settings()) names += (names.empty() ? "" : ", ") + std::string(r.name);
    problem = "unknown setting \"" + Echoed(name) + "\"; the settings are " + names;
  }
  return std::nullopt;
}

// Goes on after a bad argument so that one run tells of them all. References are appended in
// argument order and duplicates are kept; after a false return the list holds just the good ones,
// and the caller should not use it.
bool RefsOfGetArgs(const std::vector<std::string>& args, std::vector<SettingRef>& refs,
                   const std::function<void(const std::string&)>& problem) {
  bool ok = true;
  for (const std::string& a : args) {
    if (a == "all") {
      const auto all = AllSettings();
      refs.insert(refs.end(), all.begin(), all.end());
      continue;
    }
    std::string why;
    if (const auto r = RefsOfName(a, why)) {
      refs.insert(refs.end(), r->begin(), r->end());
    } else {
      problem(why);
      ok = false;
    }
  }
  return ok;
}

namespace {

// A logical value with its list text for list settings: "7 (4~20mA)".
std::string Shown(const SettingRow& row, int32_t logical) {
  std::string t = LogicalText(row, logical);
  if (row.format == ValueFormat::kCode) {
    const std::string_view text = CodeText(row.list, logical);
    if (!text.empty()) t += " (" + std::string(text) + ")";
  }
  return t;
}

// Why writing `logical` to `row` would lose the module, "" when it would
// not: a line setting that, once in force after the restart, makes a line
// (with the rest of `line`, the one in use now) that kv27ctl itself cannot
// open, since a PC port cannot run it.
std::string LostLineProblem(const SettingRow& row, int32_t logical, LineFormat line) {
  // The line is a copy, so replacing one of its parts here leaves the caller's line alone. A code
  // that is not in its table changes nothing, and the test below then judges the line in use.
  switch (row.list) {
    case CodeList::kRate:
      if (const RateRow* rate = RateOfModuleCode(logical)) line.bitRate = rate->bitRate;
      break;
    case CodeList::kStopBits:
      if (const auto s = StopBitsOfCode(logical)) line.stopBits = *s;
      break;
    case CodeList::kParity:
      if (const auto p = ParityOfCode(logical)) line.parity = *p;
      break;
    default: return {};
  }
  if (PcCanRun(line)) return {};
  return "kv27ctl itself cannot open " + LineText(line) +
         " (a PC serial port cannot run it), so after its restart the module could not be "
         "reached; --force writes it all the same";
}

class Ctl : public QObject {
 public:
  // Keeps a reference to the options, so they must outlive this object. A negative descriptor
  // means there is no stop signal to listen for.
  Ctl(const CtlOptions& o, int stopFd) : o_(o) {
    if (stopFd >= 0) {
      stopFd_ = stopFd;
      stop_ = std::make_unique<QSocketNotifier>(stopFd, QSocketNotifier::Read);
      connect(stop_.get(), &QSocketNotifier::activated, this, [this] { OnStop(); });
    }
  }
  // The order matters: the client works on the master and the master on the library, so they go in
  // that order before the port is closed.
  ~Ctl() override {
    client_.reset();
    master_.reset();
    ReleasePort();
    if (csv_ >= 0) ::close(csv_);
  }

  // Start is put off until the event loop runs, because QCoreApplication::exit does nothing before
  // exec, and a command that fails at once would otherwise never end. The caller must have created
  // the QCoreApplication.
  int Run() {
    QTimer::singleShot(0, this, [this] { Start(); });
    return QCoreApplication::exec();
  }

 private:
  void Quit(int status) {
    // The first status wins. Cancelled requests may call back and ask to quit again, and those
    // calls must not replace it.
    if (quitting_) return;
    quitting_ = true;
    // A failed output only spoils a success; a run that already failed for another reason keeps
    // that status.
    if (status == kExitDone && (outFailed_ || csvFailed_)) status = kExitOutput;
    if (master_) {
      master_->CancelAll();
      if (master_->NeedsSettling()) {
        // A reply may still be on its way (a timeout, a broken reply, a
        // request cancelled on the line): the next program on this port
        // would take it for the answer to its own first request. So the
        // line settles first: quiet for a response time, as the master waits
        // before its next request. A line that will not fall quiet, or a
        // second stop, ends it sooner.
        settling_ = true;
        exitStatus_ = status;
        master_->Settle([status] { QCoreApplication::exit(status); });
        // The upper bound for settling: with a response timeout of 500 ms the program ends after
        // 1500 ms at the latest. Whichever of the two exits comes first decides, and both carry
        // the same status.
        QTimer::singleShot(kMostSettlingFactor * master_->ResponseTimeoutMs(), this,
                           [status] { QCoreApplication::exit(status); });
        return;
      }
    }
    QCoreApplication::exit(status);
  }
  // How many response times the line may take to settle at the end.
  static constexpr int kMostSettlingFactor = 3;

  // --- output and the ways out ----------------------------------------------

  // Standard output. A failure is told once and ends the run with status 1;
  // what was written stays written, and nothing more is tried.
  void Out(const std::string& text) {
    if (outFailed_) return;
    const WriteResult r = WriteOutput(STDOUT_FILENO, text, Stop());
    if (r.outcome == WriteOutcome::kWritten) return;
    // EndNow does not return, so from here on the outcome is a plain write error.
    if (r.outcome != WriteOutcome::kFailed) EndNow(r.outcome);
    outFailed_ = true;
    Err(std::string("cannot write the output: ") + std::strerror(r.error));
  }
  // One compact object to a line, so a reader can take the output line by line, also while a watch
  // is running.
  void OutJson(const QJsonObject& o) {
    Out(QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() + "\n");
  }
  void Err(const std::string& text) { ToStderr("kv27ctl: " + text + "\n"); }
  // Standard error has nowhere to tell its own failures; a stop while it
  // takes nothing still ends the program.
  void ToStderr(const std::string& text) {
    const WriteResult r = WriteOutput(STDERR_FILENO, text, Stop());
    // Other failures are dropped here, and the run goes on without its messages.
    if (r.outcome == WriteOutcome::kStopAsked) EndNow(r.outcome);
  }
  // The watch's CSV file; false after telling of a failure (once).
  bool ToCsv(const std::string& text) {
    // After the first failure nothing more is written, so the file has no gap followed by later
    // rows.
    if (csvFailed_) return false;
    const WriteResult r = WriteOutput(csv_, text, Stop());
    if (r.outcome == WriteOutcome::kStopAsked) EndNow(r.outcome);
    if (r.outcome == WriteOutcome::kWritten) return true;
    CsvFailed(r.error);
    return false;
  }
  void CsvFailed(int error) {
    csvFailed_ = true;
    Err("cannot write " + o_.csv + ": " + std::strerror(error));
  }

  // What a write needs to notice a stop: the descriptor to wait on, and whether a signal has
  // already been read from it. The second part matters because OnStop consumes the signal, so the
  // descriptor no longer shows it.
  StopRequest Stop() const { return {stopFd_, stopSignal_ != 0}; }

  // May be called repeatedly: the flag makes a second call do nothing, so the destructor and
  // EndNow can both rely on it.
  void ReleasePort() {
    if (library_ && opened_) library_->sio_close(com_);
    opened_ = false;
  }

  // Ends the program where it stands: by SIGPIPE for a reader that has gone,
  // as any Unix filter ends (whatever SIGPIPE's disposition was handed
  // down), or by the stop signal that an output waiting for room cannot
  // honour otherwise. The
  // port, its exclusive flag and its lock file are released first: an end by
  // a signal runs no destructor.
  [[noreturn]] void EndNow(WriteOutcome why) {
    EndBySignal(why, stopFd_, stopSignal_, [this] {
      ReleasePort();
      if (csv_ >= 0) ::close(csv_);
    });
  }

  std::string Where() const {
    return name_ + ", station " + std::to_string(o_.address);
  }

  // The port by COM number or by path; false after a message when it does
  // not open.
  bool Open() {
    // Kept only for the folder test after a failed open; a network port has no path to test.
    std::string path = o_.port;
    if (HasNetworkScheme(o_.port)) {
      std::string error;
      auto port = CtlPortOf(o_.port, error);
      if (!port) {
        Err(error);
        return false;
      }
      library_ = std::move(port->library);
      com_ = port->com;
      name_ = port->name;
      // A slash marks the text as a path, so it is not taken for a COM number.
      path.clear();
    } else if (const auto n = ParseComNumber(o_.port); n && o_.port.find('/') == std::string::npos) {
      if (!PortsFolderUsable()) return false;
      // The serial ports and the network ports of the settings.
      library_ = AllPortsLibrary();
      com_ = *n;
      path = library_->DevicePath(com_);
      name_ = PortName(com_, path);
    } else {
      // A map with this one device, which gives it a number of its own whatever the COM numbers of
      // the system are.
      library_ = std::make_unique<PosixSerialLibrary>(ComPortMap::ForDevices({{kPathPort, o_.port}}));
      com_ = kPathPort;
      // With the error code nothing is thrown for a missing file; the name then stays as given,
      // and the open below reports the failure.
      std::error_code ec;
      const auto target = std::filesystem::canonical(o_.port, ec);
      name_ = o_.port + (!ec && target.string() != o_.port ? " (" + target.string() + ")" : "");
    }
    const int result = OpenLine(*library_, com_, o_.line);
    if (result != kSioOk) {
      std::error_code ec;
      if (result == kSioSystemError && !path.empty() && std::filesystem::is_directory(path, ec)) {
        Err("cannot open " + name_ + ": it is a folder, not a serial device");
      } else {
        Err(OpenFailureText(name_, result, o_.line));
      }
      return false;
    }
    // Set only after a successful open, since ReleasePort closes the port on the strength of this
    // flag.
    opened_ = true;
    master_ = std::make_unique<ModbusMaster>(*library_, runtime_, com_, o_.line);
    // Without the option the master keeps its own timeouts; a value is applied only when one was
    // given.
    if (o_.timeoutMs) master_->SetResponseTimeoutMs(*o_.timeoutMs);
    if (o_.byteTimeoutMs) master_->SetByteTimeoutMs(*o_.byteTimeoutMs);
    master_->SetRetries(o_.retries);
    if (o_.verbose) {
      connect(master_.get(), &ModbusMaster::FrameLogged, this, [this](const MasterFrame& f) {
        std::string line = IsoNow() + " " + std::string(DirectionMark(f.direction)) + " " +
                           GetHEXString(f.bytes);
        // The outcome is added only to received frames that are not good, so an ordinary exchange
        // stays short.
        if (f.direction == FrameDirection::kReceived && f.outcome != MasterOutcome::kOk) {
          line += "  (" + std::string(OutcomeName(f.outcome)) + ")";
        }
        if (f.direction == FrameDirection::kUnexpected) line += "  (unexpected, dropped)";
        ToStderr(line + "\n");
      });
    }
    connect(master_.get(), &ModbusMaster::LineLost, this, [this] {
      Err(name_ + ": the line hung up");
    });
    client_ = std::make_unique<ModuleClient>(*master_, uint8_t(o_.address));
    return true;
  }

  // False after a message when KV27_PORTS names no folder: then there are
  // no COM numbers at all, which is a fault of the setup, not of a port.
  bool PortsFolderUsable() {
    // Checked before a COM number is looked up, so that the message names the cause instead of a
    // port that does not open.
    const std::string problem = ComPortMap::EnvironmentProblem();
    if (problem.empty()) return true;
    Err(problem);
    return false;
  }

  void Start() {
    const std::string& c = o_.command;
    // These two commands use the COM map without going through Open, so they need this check here.
    if ((c == "ports" || c == "find") && !PortsFolderUsable()) return Quit(kExitPort);
    if (c == "ports") return Ports();
    if (c == "find") return Find();
    // Everything the command says is checked before the port is opened.
    std::vector<SettingRef> refs;
    std::vector<std::pair<SettingRef, int32_t>> values;
    std::optional<Backup> backup;
    if (c == "get" && !ParseGet(refs)) return Quit(kExitUsage);
    if (c == "set" && !ParseSet(values)) return Quit(kExitUsage);
    // The assignment is intended: the backup is kept for Restore, and an empty one ends the run
    // before the port is touched.
    if (c == "restore" && !(backup = ReadBackupFile())) return Quit(kExitUsage);
    // Open would fail on a bad address too, but with the status of a port problem. Checked here it
    // counts as a usage error.
    if (std::string error; HasNetworkScheme(o_.port) && !ParseNetworkAddress(o_.port, &error)) {
      Err(error);
      return Quit(kExitUsage);
    }
    if (!Open()) return Quit(kExitPort);
    if (c == "get") return Get(refs);
    if (c == "set") return Set(values);
    if (c == "watch") return Watch();
    if (c == "backup") return MakeBackup();
    if (c == "restore") return Restore(*backup);
    if (c == "restart") return Restart();
    if (c == "scan") return Scan();
    // Reached only by a command that none of the tests above know.
    Quit(kExitUsage);
  }

  void OnStop() {
    signalfd_siginfo info{};
    // Nothing could be read, so no signal is recorded and the run goes on.
    if (::read(stopFd_, &info, sizeof info) <= 0) return;
    // From now on an output that has no room gives up instead of waiting.
    stopSignal_ = int(info.ssi_signo);
    // The result is already decided and only the wait for a quiet line remains, so a stop now ends
    // with the status saved by Quit.
    if (settling_) {
      QCoreApplication::exit(exitStatus_);
      return;
    }
    // A stop is the ordinary end of a watch, so the summary is still printed and "interrupted" is
    // not.
    if (watching_) {
      EndWatch();
      return;
    }
    Err("interrupted");
    Quit(kExitModule);
  }

  // --- ports ---------------------------------------------------------------

  void Ports() {
    std::vector<std::string> problems;
    const NetworkPorts network = ConfiguredNetworkPorts(&problems);
    // A bad entry costs only itself; the remaining ports are still listed.
    for (const std::string& p : problems) Err(p + "; skipped");
    PosixSerialLibrary library(ComPortMap::FromEnvironment());
    QJsonArray list;
    for (int n = 1; n <= kListedComPorts; ++n) {
      // A network port is listed as configured: a connect to each could
      // take the connect timeout. It hides a serial port of its number.
      if (const auto address = network.Find(n)) {
        const std::string device = address->Text();
        if (o_.json) {
          list.append(QJsonObject{{"port", Q("COM" + std::to_string(n))}, {"device", Q(device)}});
        } else {
          Out("COM" + std::to_string(n) + "\t" + device + "\n");
        }
        continue;
      }
      // A serial port is listed only if it can be opened now, so one that is missing or held by
      // another program does not appear. It is closed at once, as only its existence and device
      // are wanted.
      if (library.sio_open(n) != kSioOk) continue;
      library.sio_close(n);
      const std::string device = library.DevicePath(n);
      if (o_.json) {
        list.append(QJsonObject{{"port", Q("COM" + std::to_string(n))}, {"device", Q(device)}});
      } else {
        Out("COM" + std::to_string(n) + "\t" + device + "\n");
      }
    }
    if (o_.json) OutJson({{"ports", list}});
    Quit(kExitDone);
  }

  // --- get -----------------------------------------------------------------

  bool ParseGet(std::vector<SettingRef>& refs) {
    return RefsOfGetArgs(o_.args, refs, [this](const std::string& problem) { Err(problem); });
  }

  // Good readings are printed even when others fail, but a single failure makes the exit status
  // kExitModule. With JSON the failures are also collected under "errors", a key that is left out
  // when there are none.
  void Get(const std::vector<SettingRef>& refs) {
    client_->Read(refs, [this](std::vector<SettingReading> readings) {
      bool failed = false;
      QJsonObject values, errors;
      for (const SettingReading& r : readings) {
        if (!r.ok()) {
          failed = true;
          Err(Where() + ": " + r.key() + ": " + r.result.problem);
          errors.insert(Q(r.key()), Q(r.result.problem));
          continue;
        }
        if (o_.json) {
          QJsonObject v{{"raw", int(*r.raw)}, {"value", Q(r.value.value)}};
          // These keys appear only when they have text, so a reader of the JSON must treat them as
          // optional.
          if (!r.value.listText.empty()) v.insert("text", Q(r.value.listText));
          if (!r.value.engineering.empty()) v.insert("engineering", Q(r.value.engineering));
          if (!r.value.unit.empty()) v.insert("unit", Q(r.value.unit));
          if (!r.value.fault.empty()) v.insert("fault", Q(r.value.fault));
          values.insert(Q(r.key()), v);
        } else {
          Out(r.key() + " = " + r.value.display + "\n");
        }
      }
      if (o_.json) {
        QJsonObject o{{"port", Q(name_)}, {"address", o_.address}, {"values", values}};
        if (!errors.isEmpty()) o.insert("errors", errors);
        OutJson(o);
      }
      Quit(failed ? kExitModule : kExitDone);
    });
  }

  // --- set -----------------------------------------------------------------

  bool ParseSet(std::vector<std::pair<SettingRef, int32_t>>& values) {
    bool ok = true;
    for (const std::string& a : o_.args) {
      // Split at the first equals sign: "upper-limit.ch1=12.5" gives the name "upper-limit.ch1"
      // and the value "12.5".
      const size_t eq = a.find('=');
      if (eq == std::string::npos) {
        Err("\"" + Echoed(a) + "\": give NAME=VALUE, for example upper-limit.ch1=12.5");
        ok = false;
        continue;
      }
      std::string problem;
      const std::string name = a.substr(0, eq);
      const auto refs = RefsOfName(name, problem);
      if (!refs) {
        Err(problem);
        ok = false;
        continue;
      }
      // The references of one name share their row, so the value is parsed and checked once for
      // all its channels.
      const SettingRow& row = *refs->front().row;
      const ParsedValue v = ParseValue(row, a.substr(eq + 1));
      if (!v.logical) {
        Err(name + ": " + v.problem);
        ok = false;
        continue;
      }
      if (const std::string lost = LostLineProblem(row, *v.logical, o_.line);
          !lost.empty() && !o_.force) {
        Err(name + " = " + Shown(row, *v.logical) + ": " + lost);
        ok = false;
        continue;
      }
      // A name without a channel becomes one write for each channel, with the same value.
      for (const SettingRef& r : *refs) values.push_back({r, *v.logical});
    }
    if (!ok) Err("nothing was written");
    return ok;
  }

  // Prints the outcome of writes; true when all were verified.
  bool Report(const std::vector<WriteCheck>& checks, QJsonArray* json) {
    bool ok = true, line = false;
    for (const WriteCheck& c : checks) {
      const std::string key = SettingKey(*c.ref.row, c.ref.channel);
      const std::string text = LogicalText(*c.ref.row, c.logical);
      if (json) {
        QJsonObject j{{"setting", Q(key)}, {"value", Q(text)}, {"verified", c.ok}};
        if (!c.ok) j.insert("problem", Q(c.problem));
        json->append(j);
      }
      if (c.ok) {
        if (!o_.json) Out(key + " = " + text + ": written and read back\n");
        // Remembered only for writes that were verified, so the hint about a restart is not given
        // for a setting that did not change.
        line = line || c.ref.row->lineSetting;
      } else {
        ok = false;
        Err(Where() + ": " + key + " = " + text + ": " + c.problem);
      }
    }
    if (line && !o_.json) {
      Out("address, rate, stop-bits and parity take effect after a restart (kv27ctl restart)\n");
    }
    return ok;
  }

  void Set(const std::vector<std::pair<SettingRef, int32_t>>& values) {
    client_->Write(values, [this](std::vector<WriteCheck> checks) {
      QJsonArray json;
      const bool ok = Report(checks, &json);
      if (o_.json) OutJson({{"port", Q(name_)}, {"address", o_.address}, {"written", json}});
      Quit(ok ? kExitDone : kExitModule);
    });
  }

  // --- watch ---------------------------------------------------------------

  void Watch() {
    if (!o_.csv.empty()) {
      // An existing file is emptied. This happens after the port has opened, so a failed open
      // leaves an earlier recording alone.
      csv_ = ::open(o_.csv.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (csv_ < 0) {
        Err("cannot write " + o_.csv + ": " + std::strerror(errno));
        return Quit(kExitUsage);
      }
      if (!ToCsv(WatchCsvHeader() + "\n")) return Quit(kExitOutput);
    }
    watching_ = true;
    // One tally per watched reading, in the order of WatchedReadings; Sample and EndWatch both
    // rely on the same index.
    stats_.assign(WatchedReadings().size(), {});
    next_ = runtime_.createTimer(this);
    connect(next_.get(), &Timer::Tick, this, [this] {
      // Stopped at each tick so that it fires once per start. The next start comes after the
      // reply, so samples do not overlap on a slow line.
      next_->Stop();
      Sample();
    });
    Sample();
  }

  void Sample() {
    if (!watching_) return;
    const std::string time = IsoNow();
    const uint32_t started = runtime_.clock().GetTickCount();
    // Both channels in one request: read at one moment, and twice as often.
    client_->ReadTogether(WatchedReadings(), {}, [this, time, started](std::vector<SettingReading> readings) {
      // The watch may have ended while the request was under way. Its callback must then neither
      // count a sample nor write to the closed file.
      if (!watching_) return;
      // Failed samples count as well, so a count of 10 means ten attempts, not ten good values.
      ++samples_;
      std::string line = time, problems;
      QJsonObject json{{"time", Q(time)}};
      for (size_t i = 0; i < readings.size(); ++i) {
        TallyReading(readings[i], stats_[i], line, json, problems);
      }
      if (!problems.empty()) json.insert("problem", Q(problems));
      if (o_.json) {
        OutJson(json);
      } else {
        Out(line + "\n");
      }
      // The row is written even if readings failed, which keeps the times in the file continuous.
      if (csv_ >= 0) ToCsv(WatchCsvRow(time, readings) + "\n");
      // Samples that can be neither shown nor kept are not read.
      if (outFailed_ || csvFailed_) return EndWatch();
      if (o_.count && samples_ >= *o_.count) return EndWatch();
      // The time the request took is part of the interval: at 1000 ms, a reply after 130 ms leaves
      // 870 ms to wait. If it took the whole interval or more, the next sample starts at once and
      // the missed time is not made up.
      const uint32_t took = ElapsedMs(runtime_.clock().GetTickCount(), started);
      if (o_.intervalMs == 0 || took >= uint32_t(o_.intervalMs)) return Sample();
      next_->SetInterval(int(uint32_t(o_.intervalMs) - took));
      next_->Start();
    });
  }

  void EndWatch() {
    // Cleared before the requests are cancelled, so that a callback caused by the cancelling
    // returns without doing anything.
    watching_ = false;
    if (next_) next_->Stop();
    if (master_) master_->CancelAll();
    // A close can report a write error that was not seen earlier, so it is checked, unless a
    // failure has already been told.
    if (csv_ >= 0 && ::close(csv_) != 0 && !csvFailed_) CsvFailed(errno);
    // Marks the file as closed, so the destructor and EndNow do not close the descriptor a second
    // time.
    csv_ = -1;
    const auto refs = WatchedReadings();
    QJsonObject json{{"samples", qint64(samples_)}};
    std::string text = "summary: " + std::to_string(samples_) + " samples\n";
    long values = 0;
    for (size_t i = 0; i < refs.size(); ++i) {
      const ChannelStats& s = stats_[i];
      const std::string key = SettingKey(*refs[i].row, refs[i].channel);
      values += s.values;
      QJsonObject j{{"values", qint64(s.values)}, {"missed", qint64(s.missed)}};
      text += key + ": " + std::to_string(s.values) + " values, " + std::to_string(s.missed) +
              " missed";
      if (s.values > 0) {
        char mean[32];
        // The sum is in tenths of the shown unit: 3 values with the sum 375 give a mean of 12.50.
        // The enclosing test keeps the division away from zero values.
        std::snprintf(mean, sizeof mean, "%.2f", s.sum / double(s.values) / 10.0);
        const std::string min = LogicalText(*refs[i].row, s.min);
        const std::string max = LogicalText(*refs[i].row, s.max);
        text += ", min " + min + ", max " + max + ", mean " + mean;
        j.insert("min", Q(min));
        j.insert("max", Q(max));
        j.insert("mean", Q(mean));
      }
      text += "\n";
      json.insert(Q(key), j);
    }
    if (o_.json) {
      OutJson({{"summary", json}});
    } else {
      Out(text);
    }
    // Samples without a single value mean the module did not answer, which is a failure. A watch
    // stopped before its first sample is not.
    Quit(samples_ > 0 && values == 0 ? kExitModule : kExitDone);
  }

  // --- backup and restore --------------------------------------------------

  void MakeBackup() {
    // The backup is all or nothing: if it cannot be assembled, the readings that failed are told
    // and no file is written.
    client_->Read(BackupReads(), [this](std::vector<SettingReading> readings) {
      Backup header;
      header.version = KV27_VERSION;
      header.time = IsoNow();
      header.port = name_;
      header.device = library_->DevicePath(com_);
      header.address = o_.address;
      const BackupAssembly assembly = AssembleBackup(header, readings);
      if (!assembly.backup) {
        for (const SettingReading& r : assembly.failed) {
          Err(Where() + ": " + r.key() + ": " + r.result.problem);
        }
        Err("no backup written");
        return Quit(kExitModule);
      }
      const Backup& b = *assembly.backup;
      QString error;
      FileFailure failure{};
      if (!SaveBackupFile(Q(o_.args[0]), b, &error, &failure)) {
        Err("cannot write " + o_.args[0] + ": " + error.toStdString());
        // A file that could not be written counts as an output failure, and the other kinds of
        // failure as a usage error.
        return Quit(failure == FileFailure::kNotWritten ? kExitOutput : kExitUsage);
      }
      if (o_.json) {
        OutJson({{"file", Q(o_.args[0])}, {"settings", int(b.settings.size())},
                 {"hardware-id", b.hardwareId}});
      } else {
        Out("backup of " + Where() + " (hardware ID " + std::to_string(b.hardwareId) +
            "): " + std::to_string(b.settings.size()) + " settings written to " + o_.args[0] +
            "\n");
      }
      Quit(kExitDone);
    });
  }

  // Runs before the port is opened, so a file that is unreadable or malformed is refused without
  // touching the module. A parse error is told as path, line number and problem.
  std::optional<Backup> ReadBackupFile() {
    const std::string& path = o_.args[0];
    const BackupText text = ReadBackupText(Q(path));
    if (!text.text) {
      Err("cannot read " + path + ": " + text.problem);
      Err("the file is refused; nothing was written");
      return std::nullopt;
    }
    const BackupParse parsed = ParseBackup(*text.text);
    if (!parsed.backup) {
      Err(path + ":" + std::to_string(parsed.line) + ": " + parsed.problem);
      Err("the file is refused; nothing was written");
      return std::nullopt;
    }
    return parsed.backup;
  }

  // The module's settings are read first. The first alone: a station that
  // does not answer it is told at once, with where to look, instead of
  // after a timeout for every setting.
  void Restore(const Backup& backup) {
    // KeptSettings must not be empty, since its first entry is taken without a test.
    std::vector<SettingRef> rest = KeptSettings();
    const SettingRef first = rest.front();
    rest.erase(rest.begin());
    client_->Read({first}, [this, backup, rest](std::vector<SettingReading> module) {
      // The read may be called back after Quit has cancelled it; going on would submit new
      // requests while the program is ending.
      if (quitting_) return;
      const SettingReading& r = module.front();
      // Only silence ends the restore here. Any other failure shows that something is on the line,
      // so the reading is kept and judged with the rest.
      if (r.result.outcome == MasterOutcome::kTimeout) {
        Err(Where() + ": " + r.key() + ": " + r.result.problem);
        Err("no answer at " + LineText(o_.line) +
            ": check the line settings (-b, -s, -P) and the station address (-a); "
            "kv27ctl find searches the ports and rates, kv27ctl scan the station addresses");
        Err("nothing was written");
        if (o_.json) OutJson({{"differences", QJsonArray()}, {"written", QJsonArray()}});
        return Quit(kExitModule);
      }
      // Mutable because the callback appends to its own copy of the first reading, which puts the
      // readings back into one list for the comparison.
      client_->Read(rest, [this, backup, module](std::vector<SettingReading> others) mutable {
        module.insert(module.end(), others.begin(), others.end());
        CompareAndWrite(backup, module);
      });
    });
  }

  // Prints the differences first and decides afterwards, so the user sees them even when the
  // restore is refused. Writing starts only if the module was read in full, no write would lose it
  // (or --force is given), and this is not a dry run.
  void CompareAndWrite(const Backup& backup, const std::vector<SettingReading>& module) {
    const auto items = CompareWithModule(backup, module, o_.withLineSettings);
    std::vector<std::pair<SettingRef, int32_t>> writes;
    bool unread = false;
    int same = 0;
    std::vector<std::string> lost;  // the writes that would lose the module, why
    QJsonArray diff;
    for (const RestoreItem& item : items) {
      const SettingRow& row = *item.ref.row;
      const std::string key = SettingKey(row, item.ref.channel);
      const std::string file = Shown(row, item.file);
      // A setting that was not read has no module value, and is shown as a question mark.
      const std::string mod = item.module ? Shown(row, *item.module) : "?";
      std::string action;
      switch (item.action) {
        // The continue belongs to the loop, not the switch, so equal settings are only counted and
        // do not appear in the list of differences.
        case RestoreAction::kSame: ++same; continue;
        case RestoreAction::kWrite:
          action = o_.dryRun ? "would be written" : "to write";
          writes.push_back({item.ref, item.file});
          if (std::string p = LostLineProblem(row, item.file, o_.line); !p.empty()) {
            lost.push_back(key + " = " + file + ": " + p);
          }
          break;
        case RestoreAction::kLeftAlone:
          action = "left alone (a line setting; --with-line-settings writes it)";
          break;
        case RestoreAction::kUnread: {
          unread = true;
          action = "could not be read";
          // The reason is looked up in the readings by row and channel, as the restore item
          // carries only the fact that it was not read.
          for (const SettingReading& r : module) {
            if (r.ref.row == item.ref.row && r.ref.channel == item.ref.channel) {
              action += ": " + r.result.problem;
            }
          }
          break;
        }
      }
      diff.append(QJsonObject{{"setting", Q(key)}, {"module", Q(mod)}, {"file", Q(file)},
                              {"action", Q(action)}});
      if (!o_.json) Out(key + ": module " + mod + ", file " + file + ": " + action + "\n");
    }
    if (!o_.json) Out(std::to_string(same) + " settings as in the file\n");
    // Without the full state of the module it is unknown which settings differ, so not even the
    // known differences are written.
    if (unread) {
      Err(Where() + ": the module could not be read in full; nothing was written");
      if (o_.json) OutJson({{"differences", diff}, {"written", QJsonArray()}});
      return Quit(kExitModule);
    }
    // A single dangerous write stops them all, so the module does not end up with part of the
    // backup.
    if (!lost.empty() && !o_.force && !o_.dryRun) {
      for (const std::string& l : lost) Err(l);
      Err("nothing was written");
      if (o_.json) OutJson({{"differences", diff}, {"written", QJsonArray()}});
      return Quit(kExitUsage);
    }
    // With JSON this prints the same two keys as a real restore, "written" being empty, so a
    // reader needs no special case.
    if (o_.dryRun || writes.empty()) {
      if (o_.json) OutJson({{"differences", diff}, {"written", QJsonArray()}});
      if (!o_.json) Out(o_.dryRun ? "dry run: nothing written\n" : "nothing to write\n");
      return Quit(kExitDone);
    }
    client_->Write(writes, [this, diff](std::vector<WriteCheck> checks) {
      QJsonArray json;
      const bool ok = Report(checks, &json);
      if (o_.json) OutJson({{"differences", diff}, {"written", json}});
      Quit(ok ? kExitDone : kExitModule);
    });
  }

  // --- restart, scan, find -------------------------------------------------

  void Restart() {
    client_->Restart([this](const MasterResult& r) {
      if (!r.ok()) {
        Err(Where() + ": restart: " + r.problem);
        return Quit(kExitModule);
      }
      if (o_.json) {
        OutJson({{"restarted", true}});
      } else {
        Out("restart sent to " + Where() + "; the written line settings and address are in force now\n");
      }
      Quit(kExitDone);
    });
  }

  void Scan() {
    // A timeout given by the user applies to each probe; otherwise it is derived from the line, as
    // in the find command.
    const int timeout = o_.timeoutMs.value_or(ProbeTimeoutMs(o_.line));
    // The progress line rewrites itself with a carriage return, which makes sense only on a
    // terminal and would clutter a log file.
    const bool terminal = ::isatty(2);
    client_->Scan(
        o_.from, o_.to, timeout,
        [this, terminal](int address, const MasterResult& r) {
          if (terminal) {
            ToStderr("\rscanning station " + std::to_string(address) + " (" +
                     std::to_string(o_.from) + " ... " + std::to_string(o_.to) + ")   ");
          }
          // Something answered, but not intelligibly. That is told as it happens, while a plain
          // timeout is the normal result for an unused address and stays silent.
          if (r.outcome == MasterOutcome::kCrcError || r.outcome == MasterOutcome::kMismatch ||
              r.outcome == MasterOutcome::kIncomplete) {
            // Leaves the progress line standing and starts a new one, so the message does not
            // overwrite it.
            if (terminal) ToStderr("\n");
            Err(name_ + ": station " + std::to_string(address) + ": " + r.problem);
          }
        },
        [this, terminal](std::vector<ScanHit> hits) {
          // Back to the start of the line and erase to its end, so the results do not mix with the
          // last progress text.
          if (terminal) ToStderr("\r\033[K");
          QJsonArray found;
          for (const ScanHit& h : hits) {
            found.append(h.address);
            if (o_.json) continue;
            // A station that answers with an error has no register to show, but it has been found
            // all the same and counts as a hit.
            if (h.result.ok()) {
              Out("station " + std::to_string(h.address) + " answers (hardware ID " +
                  std::to_string(h.result.registers[0]) + ")\n");
            } else {
              Out("station " + std::to_string(h.address) + " answers with " + h.result.problem +
                  "\n");
            }
          }
          if (o_.json) OutJson({{"port", Q(name_)}, {"found", found}});
          if (hits.empty()) {
            Err("no station answered from " + std::to_string(o_.from) + " to " +
                std::to_string(o_.to) + " at " + LineText(o_.line) + " on " + name_);
          }
          Quit(hits.empty() ? kExitModule : kExitDone);
        });
  }

  // Every port in turn, at every format and rate asked for: the formats in
  // the order asked (8N1 first by default), the rates of each in the
  // search's order. The first reply ends the search, or with --all the
  // search of that port.
  void Find() {
    library_ = std::make_unique<PosixSerialLibrary>(ComPortMap::FromEnvironment());
    for (const StopBits stop : o_.stopBitsList) {
      // Formats make the outer loops and rates the inner one. With 2 formats and 3 rates a port is
      // tried up to 6 times, with all rates of the first format before the second.
      for (const Parity parity : o_.parities) {
        for (const int32_t rate : o_.rates) {
          const LineFormat line{rate, stop, parity};
          if (PcCanRun(line)) {
            // The message is tied to the first format asked for, so that a rate is not reported
            // again for each further format.
            lines_.push_back(line);
          } else if (o_.verbose && stop == o_.stopBitsList.front() && parity == o_.parities.front()) {
            Err("skipped " + std::to_string(rate) + " bit/s: a PC port cannot run it");
          }
        }
      }
    }
    portIndex_ = 0;
    NextPort();
  }

  // Leaves the current port, if any, and takes up the next. The port is closed and its master
  // dropped first, as the next port gets a master of its own. When no port is left, the number of
  // finds decides the status.
  void NextPort() {
    if (opened_) {
      library_->sio_close(com_);
      opened_ = false;
    }
    if (master_) master_.release()->deleteLater();  // it may be calling back now
    if (portIndex_ >= o_.ports.size()) {
      if (found_ > 0) return Quit(kExitDone);
      Err("no module answered on the ports and rates tried");
      if (o_.json) OutJson({{"found", false}});
      return Quit(kExitModule);
    }
    // The index moves on at once, so a later call takes the next port however this one ends.
    com_ = o_.ports[portIndex_++];
    name_ = PortName(com_, library_->DevicePath(com_));
    lineIndex_ = 0;
    NextLine();
  }

  void NextLine() {
    if (lineIndex_ < lines_.size()) {
      const LineFormat line = lines_[lineIndex_++];
      // A port that is already open only changes its line, which saves closing and opening it for
      // each rate.
      const int result = opened_ ? SetLine(*library_, com_, line) : OpenLine(*library_, com_, line);
      if (result != kSioOk) {
        // A number without a device is normal in a search and is mentioned only when verbose.
        // Other failures, such as a port in use, may hide the module and are always told.
        if (result != kSioNoDevice && result != kSioBadPort) {
          Err(OpenFailureText(name_, result, line) + "; skipped");
        } else if (o_.verbose) {
          Err(OpenFailureText(name_, result, line));
        }
        // Goes through the event loop, not by a direct call, so a long list of failing ports does
        // not nest calls ever deeper.
        QTimer::singleShot(0, this, [this] { NextPort(); });  // the rest of this port
        return;
      }
      // Once per port: later lines reuse this master, and its log connection is not made twice.
      if (!opened_) {
        opened_ = true;
        master_ = std::make_unique<ModbusMaster>(*library_, runtime_, com_, line);
        if (o_.byteTimeoutMs) master_->SetByteTimeoutMs(*o_.byteTimeoutMs);
        if (o_.verbose) {
          connect(master_.get(), &ModbusMaster::FrameLogged, this, [this](const MasterFrame& f) {
            ToStderr(IsoNow() + " " + std::string(DirectionMark(f.direction)) + " " +
                     GetHEXString(f.bytes) + "\n");
          });
        }
      }
      // Tells the master about the line now set on the port, so both agree before the probe is
      // sent.
      master_->SetLine(line);
      MasterRequest probe =
          MasterRequest::Read(kProbeAddress, Function::kReadHolding, kProbeRegister, kProbeCount);
      probe.timeoutMs = ProbeTimeoutMs(line);
      // A wrong rate is the usual case here, so a single attempt per line keeps the search short.
      probe.retries = 0;
      if (o_.verbose) Err("trying " + name_ + " at " + LineText(line));
      master_->Submit(probe, [this, line](const MasterResult& r) {
        // An exception is a refusal, but a well-formed one, so it proves the rate and format as
        // well as data would.
        if (r.outcome == MasterOutcome::kOk || r.outcome == MasterOutcome::kException) {
          ++found_;
          if (o_.json) {
            OutJson({{"found", true}, {"port", Q("COM" + std::to_string(com_))},
                     {"device", Q(library_->DevicePath(com_))}, {"rate", int(line.bitRate)},
                     {"format", Q(LineText(line))}});
          } else {
            Out("found: " + name_ + " at " + LineText(line) + "\n");
          }
          if (!o_.all) return Quit(kExitDone);
          // Deferred because NextPort gives up the master whose callback is running now. The
          // remaining lines of this port are skipped.
          QTimer::singleShot(0, this, [this] { NextPort(); });
          return;
        }
        QTimer::singleShot(0, this, [this] { NextLine(); });
      });
      return;
    }
    QTimer::singleShot(0, this, [this] { NextPort(); });
  }

  const CtlOptions& o_;
  // Declared before the master, which uses it, so it is destroyed after it.
  QtRuntime runtime_;
  std::unique_ptr<SerialLibrary> library_;
  // The port's number in the current library, which for a port given by path is not a COM number
  // of the system.
  int com_ = 0;
  bool opened_ = false;
  std::string name_;
  std::unique_ptr<ModbusMaster> master_;
  std::unique_ptr<ModuleClient> client_;
  bool quitting_ = false;
  bool settling_ = false;  // the line settles before the end
  int exitStatus_ = kExitDone;
  // Read from but not closed here; it stays with the caller. -1 when there is none.
  int stopFd_ = -1;
  int stopSignal_ = 0;     // the stop signal received, or 0
  bool outFailed_ = false;  // standard output failed (and it was told)
  bool csvFailed_ = false;  // the CSV file failed (and it was told)
  std::unique_ptr<QSocketNotifier> stop_;

  // watch
  bool watching_ = false;
  // Waits out the rest of the interval between two samples; null until a watch begins.
  std::unique_ptr<Timer> next_;
  // Descriptor of the CSV file, -1 when none is open.
  int csv_ = -1;
  long samples_ = 0;
  std::vector<ChannelStats> stats_;

  // find
  std::vector<LineFormat> lines_;  // what each port is tried at, in order
  // The next port to try, not the current one; lineIndex_ works the same way and starts again at 0
  // for each port.
  size_t portIndex_ = 0;
  size_t lineIndex_ = 0;
  // Ports with an answer, not lines, since the search leaves a port after its first hit.
  int found_ = 0;
};

}  // namespace

// Runs the command to its end and returns the exit status. The options are only referred to, so
// they must stay valid and unchanged during the call.
int RunCtl(const CtlOptions& options, int stopFd) {
  if (options.lines.size() > 1) return RunCtlOnLines(options, stopFd);
  Ctl ctl(options, stopFd);
  return ctl.Run();
}

}  // namespace kv27
