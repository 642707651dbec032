// kv27ctl find: the window's port and rate search. Every port in turn, at
// every format and rate asked for: the formats in the order asked (8N1
// first by default), the rates of each in the search's order. The first
// reply ends the search, or with --all the search of that port. The ports
// are those of --ports (COM numbers, by default COM1 ... COM16) or those of
// -p (any port -p takes: a COM number, a device path, a network address).
#include <QJsonObject>
#include <QTimer>

#include "ctl/CtlPorts.h"
#include "ctl/CtlSession.h"
#include "master/LineOpener.h"
#include "serial/ComPortMap.h"
#include "serial/system/SystemSerialLibrary.h"

namespace kv27 {

namespace {

class Find : public CtlCommandRun {
 public:
  explicit Find(CtlSession& s) : s_(s) {}

  bool Prepare() override {
    const CtlOptions& o = s_.options();
    if (o.lines.empty()) return true;
    if (!o.ports.empty()) {
      s_.report().Error("-p and --ports both name the ports to search; give one of them");
      return false;
    }
    for (const std::string& g : o.lines) {
      if (!HasNetworkScheme(g)) continue;
      if (const Result<NetworkAddress> address = ParseNetworkAddress(g); !address) {
        s_.report().Error(address.text());
        return false;
      }
    }
    return true;
  }

  void Start() override {
    const CtlOptions& o = s_.options();
    if (o.lines.empty() && !s_.PortsFolderUsable()) return s_.Quit(kExitPort);
    auto line = std::make_unique<CtlLine>();
    if (o.lines.empty()) line->port.library = SystemSerialPorts();
    line_ = &s_.AddLine(std::move(line));
    for (const StopBits stop : o.stopBitsList) {
      for (const Parity parity : o.parities) {
        for (const int32_t rate : o.rates) {
          const LineFormat format{rate, stop, parity};
          if (PcCanRun(format)) {
            formats_.push_back(format);
          } else if (o.verbose && stop == o.stopBitsList.front() && parity == o.parities.front()) {
            s_.report().Error("skipped " + std::to_string(rate) +
                              " bit/s: a PC port cannot run it");
          }
        }
      }
    }
    NextPort();
  }

 private:
  void Later(void (Find::*step)()) {
    QTimer::singleShot(0, &s_, [this, step] { (this->*step)(); });
  }

  void NextPort() {
    CtlLine& line = *line_;
    if (line.opened) {
      line.port.library->sio_close(line.port.com);
      line.opened = false;
    }
    if (line.master) line.master.release()->deleteLater();  // it may be calling back now
    const CtlOptions& o = s_.options();
    const bool given = !o.lines.empty();
    if (portIndex_ >= (given ? o.lines.size() : o.ports.size())) {
      if (found_ > 0) return s_.Quit(kExitDone);
      // Not one of the ports given could be opened: as for every command
      // that opens the ports of -p.
      if (given && opened_ == 0) return s_.Quit(kExitPort);
      s_.report().Error("no module answered on the ports and rates tried");
      s_.report().ReportJson({{"found", false}});
      return s_.Quit(kExitModule);
    }
    if (given) {
      const std::string& g = o.lines[portIndex_++];
      if (IsComNumber(g) && !s_.PortsFolderUsable()) return Later(&Find::NextPort);
      Result<CtlPort> port = CtlPortOf(g);
      if (!port) {
        s_.report().Error(port.text());
        return Later(&Find::NextPort);
      }
      // The master of the port before may still be calling back into its
      // library; both go when the search ends.
      if (line.port.library) spent_.push_back(std::move(line.port.library));
      line.port = std::move(*port);
      given_ = g;
    } else {
      line.port.com = o.ports[portIndex_++];
      line.port.name = PortName(line.port.com, line.port.library->DevicePath(line.port.com));
    }
    formatIndex_ = 0;
    NextFormat();
  }

  void NextFormat() {
    CtlLine& line = *line_;
    SerialLibrary& library = *line.port.library;
    const CtlOptions& o = s_.options();
    if (formatIndex_ >= formats_.size()) return Later(&Find::NextPort);
    const LineFormat format = formats_[formatIndex_++];
    const int result = line.opened ? SetLine(library, line.port.com, format)
                                   : OpenLine(library, line.port.com, format);
    if (result != kSioOk) {
      const std::string why =
          OpenFailureText(line.port.name, result, format, library.SystemReason(line.port.com));
      if (!o.lines.empty()) {
        // A port asked for by name is never passed over in silence.
        s_.report().Error(why);
      } else if (result != kSioNoDevice && result != kSioBadPort) {
        s_.report().Error(why + "; skipped");
      } else if (o.verbose) {
        s_.report().Error(why);
      }
      return Later(&Find::NextPort);  // the rest of this port
    }
    if (!line.opened) {
      const Result<Rs485Settings> rs485 = SetUpCtlRs485(line.port, o.rs485);
      if (!rs485) {
        s_.report().Error(rs485.text());
        return Later(&Find::NextPort);
      }
      line.opened = true;
      ++opened_;
      line.master = std::make_unique<ModbusMaster>(library, s_.runtime(), line.port.com, format);
      line.master->SetRs485(*rs485);
      if (o.byteTimeoutMs) line.master->SetByteTimeoutMs(*o.byteTimeoutMs);
      if (o.copyWindowMs) line.master->SetCopyWindowMs(*o.copyWindowMs);
      s_.LogFrames(*line.master, line);
    }
    line.master->SetLine(format);
    MasterRequest probe =
        MasterRequest::Read(kProbeAddress, Function::kReadHolding, kProbeRegister, kProbeCount);
    probe.timeoutMs = ProbeTimeoutMs(format);
    probe.retries = 0;
    if (o.verbose) s_.report().Error("trying " + line.port.name + " at " + LineText(format));
    line.master->Submit(probe, [this, format](const MasterResult& r) {
      if (r.outcome != MasterOutcome::kOk && r.outcome != MasterOutcome::kException) {
        return Later(&Find::NextFormat);
      }
      ++found_;
      Identify(format);
    });
  }

  // The station address and hardware ID of the module found, read at the
  // probe's address (a lone module answers it whatever its own); then what
  // was found is told.
  void Identify(const LineFormat format) {
    const auto read = [this](uint16_t reg) {
      const CtlOptions& o = s_.options();
      MasterRequest r = MasterRequest::Read(kProbeAddress, Function::kReadHolding, reg, 1);
      if (o.timeoutMs) r.timeoutMs = *o.timeoutMs;
      r.retries = o.retries;
      return r;
    };
    line_->master->Submit(read(kRegAddress), [this, format, read](const MasterResult& a) {
      if (!a.ok()) return Found(format, a, {});
      line_->master->Submit(read(kRegHardwareId),
                            [this, format, a](const MasterResult& id) { Found(format, a, id); });
    });
  }

  void Found(const LineFormat format, const MasterResult& address, const MasterResult& id) {
    const CtlLine& line = *line_;
    QJsonObject json{
        {"found", true},
        {"port",
         QString::fromStdString(given_.empty() ? "COM" + std::to_string(line.port.com) : given_)},
        {"device", QString::fromStdString(line.port.library->DevicePath(line.port.com))},
        {"rate", int(format.bitRate)},
        {"format", QString::fromStdString(LineText(format))}};
    std::string text = "found: " + line.port.name + " at " + LineText(format) + "\n";
    if (address.ok() && id.ok()) {
      const int station = *LogicalOf(*FindSetting("address"), address.registers[0]);
      json.insert("address", station);
      json.insert("hardware-id", int(id.registers[0]));
      text += "station " + std::to_string(station) + " (hardware ID " +
              std::to_string(id.registers[0]) + ")\n";
    } else {
      const std::string problem = address.ok() ? id.problem : address.problem;
      json.insert("problem", QString::fromStdString(problem));
      s_.report().Error(line.port.name +
                        ": the station address and hardware ID were not read: " + problem);
    }
    s_.report().Report(text, json);
    if (!s_.options().all) return s_.Quit(kExitDone);
    Later(&Find::NextPort);
  }

  CtlSession& s_;
  CtlLine* line_ = nullptr;
  std::vector<std::unique_ptr<SerialLibrary>> spent_;  // the libraries of ports searched before
  std::vector<LineFormat> formats_;                    // what each port is tried at, in order
  size_t portIndex_ = 0;
  size_t formatIndex_ = 0;
  int found_ = 0;
  int opened_ = 0;     // ports opened at all
  std::string given_;  // the -p of the port searched now, or "" for --ports
};

}  // namespace

extern const CtlCommand kFind{
    .name = "find",
    .arguments = "",
    .help = {"the port and rate search (default COM1-COM16, or the",
             "ports of -p; every rate, 8N1 or -P/-s; --all-formats:",
             "every parity and stop bits; --all: every port with a", "module, not only the first)"},
    .options = {"--ports", "--rates", "--parity", "--stop-bits", "--all-formats", "--all"},
    .takes = {},
    .needsPort = false,
    .severalLines = true,
    .run = RunOf<Find>,
};

}  // namespace kv27
