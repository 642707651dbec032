// kv27ctl ports: the COM numbers and the device or network address behind
// each, every number there is (the window's list shows those up to COM100);
// a serial port another program holds is listed too, and said to be in use.
#include <QJsonArray>
#include <optional>

#include "ctl/CtlPorts.h"
#include "ctl/CtlSession.h"
#include "serial/ComPortMap.h"
#include "serial/system/SystemSerialLibrary.h"

namespace kv27 {

namespace {

class Ports : public CtlCommandRun {
 public:
  explicit Ports(CtlSession& s) : s_(s) {}

  void Start() override {
    if (!s_.PortsFolderUsable()) return s_.Quit(kExitPort);
    std::vector<std::string> problems;
    const NetworkPorts network = ConfiguredNetworkPorts(&problems);
    for (const std::string& p : problems) s_.report().Error(p + "; skipped");
    const std::unique_ptr<SerialLibrary> ports = SystemSerialPorts();
    SerialLibrary& library = *ports;
    QJsonArray list;
    const auto listed = [&](int n, const std::string& device, std::optional<bool> inUse) {
      const std::string port = "COM" + std::to_string(n);
      QJsonObject entry{{"port", QString::fromStdString(port)},
                        {"device", QString::fromStdString(device)}};
      if (inUse) entry.insert(QStringLiteral("inUse"), *inUse);
      list.append(entry);
      s_.report().ReportText(port + "\t" + device + (inUse.value_or(false) ? "\tin use" : "") +
                             "\n");
    };
    for (int n = 1; n <= kLastComPort; ++n) {
      // A network port is listed as configured: a connect to each could
      // take the connect timeout. It hides a serial port of its number.
      if (const auto address = network.Find(n)) {
        listed(n, address->Text(), std::nullopt);
        continue;
      }
      const int opened = library.sio_open(n);
      if (opened == kSioOk) {
        library.sio_close(n);
        listed(n, library.DevicePath(n), false);
      } else if (opened == kSioInUse) {
        listed(n, library.DevicePath(n), true);
      }
    }
    s_.report().ReportJson({{"ports", list}});
    s_.Quit(kExitDone);
  }

 private:
  CtlSession& s_;
};

}  // namespace

extern const CtlCommand kPorts{
    .name = "ports",
    .arguments = "",
    .help = {"the COM numbers and the device or address behind",
             "each; \"in use\" when another program holds it"},
    .options = {},
    .takes = {},
    .needsPort = false,
    .severalLines = false,
    .run = RunOf<Ports>,
};

}  // namespace kv27
