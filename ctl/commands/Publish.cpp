// kv27ctl publish: the long run of watch on every line and station given,
// each sample published to an MQTT broker; the modules' identities and
// availability beside them, the publisher's own as its will, and the
// writes the plant asks for when they are allowed.
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSysInfo>
#include <cstdlib>

#include "ctl/CtlSession.h"
#include "ctl/SettingArgs.h"
#include "mqtt/BrokerClient.h"
#include "publish/JsonFormat.h"
#include "publish/Publisher.h"
#include "publish/SparkplugFormat.h"

namespace kv27 {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A port's name as one topic level: "/dev/ttyUSB0" is "ttyUSB0",
// "tcp://10.0.0.7:4001" is "tcp_10.0.0.7_4001".
std::string LineNameOf(std::string port) {
  // rfind from position 0 can match only at the very start, so "/dev/" further along a path stays;
  // the 5 is the length of that prefix. "/dev/serial/by-id/x" goes on as "serial/by-id/x" and ends
  // as "serial_by-id_x".
  if (port.rfind("/dev/", 0) == 0) port = port.substr(5);
  std::string name;
  // Whatever is not plain, "/", "+" and "#" of MQTT topics and each byte of a non-ASCII character
  // included, becomes "_", and a run of such bytes gives just one: "://" turns into a single "_".
  for (char c : port) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    if (plain) {
      name += c;
    } else if (name.empty() || name.back() != '_') {
      name += '_';
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  // Empty when the port was empty or held nothing but replaced characters: "///" gives "_", which
  // the loop above takes off again. A topic level needs some text, hence "line".
  return name.empty() ? "line" : name;
}

// The first line of the file at `path`, without its end.
Result<std::string> FirstLine(const std::string& path) {
  QFile f(Q(path));
  if (!f.open(QIODevice::ReadOnly)) return Problem{path + ": " + f.errorString().toStdString()};
  // At most 4096 bytes are read, so a longer line is cut there. An empty file is no Problem: it
  // gives an empty string.
  QByteArray line = f.readLine(4096);
  while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
  return line.toStdString();
}

// Opens the file just to learn whether it can be read; the content is not looked at, and QFile
// closes it on return. An empty path means the option was not given and passes.
Result<void> Readable(const std::string& option, const std::string& path) {
  if (path.empty()) return {};
  QFile f(Q(path));
  if (!f.open(QIODevice::ReadOnly)) {
    return Problem{option + " " + path + ": " + f.errorString().toStdString()};
  }
  return {};
}

// Prepare settles settings_ and info_ from the options and the environment; Start builds broker,
// format and publisher from them, in that order, and from then on the publisher's callbacks drive
// the run. It ends through Stop and Summary, or through onBrokerLost when no connection was ever
// made.
class Publish : public CtlCommandRun {
 public:
  explicit Publish(CtlSession& s) : s_(s) {}

  bool Prepare() override {
    const CtlOptions& o = s_.options();
    const PublishOptions& p = o.publish;
    const Result<BrokerAddress> address = ParseBrokerUrl(p.broker);
    if (!address) {
      s_.report().Error("--broker " + p.broker + ": " + address.text());
      return false;
    }
    settings_.address = *address;
    // An unreadable file is reported here with the option that named it, before a broker client
    // exists. The first failure ends the check.
    for (const auto& [option, path] :
         {std::pair{"--ca-file", p.caFile}, std::pair{"--cert", p.certFile},
          std::pair{"--key", p.keyFile}}) {
      if (const Result<void> r = Readable(option, path); !r) {
        s_.report().Error(r.text());
        return false;
      }
    }
    settings_.caFile = p.caFile;
    settings_.certFile = p.certFile;
    settings_.keyFile = p.keyFile;
    settings_.insecure = p.insecure;
    const char* user = std::getenv("KV27_MQTT_USERNAME");
    // The option wins over the environment. getenv gives null for an unset variable, which must
    // not reach std::string, hence the fallback to "".
    settings_.username = !p.username.empty() ? p.username : user ? user : "";
    // Once a password file is given the environment is not consulted, even when the file's first
    // line is empty.
    if (!p.passwordFile.empty()) {
      const Result<std::string> password = FirstLine(p.passwordFile);
      if (!password) {
        s_.report().Error("--password-file " + password.text());
        return false;
      }
      settings_.password = *password;
    } else if (const char* password = std::getenv("KV27_MQTT_PASSWORD")) {
      settings_.password = password;
    }
    // Checked after both sources are settled, so it also catches a password from the environment
    // without any user name. A user name without a password passes.
    if (!settings_.password.empty() && settings_.username.empty()) {
      s_.report().Error("a password needs a user name (--username or KV27_MQTT_USERNAME)");
      return false;
    }
    info_.prefix = p.prefix;
    // A given name is used as it stands; a host name is first made one topic level, so "pump room"
    // becomes "pump_room" and the client ID "kv27-pump_room". A broker drops the older of two
    // connections with the same client ID, so two publishers on one host need different names.
    info_.name = !p.name.empty() ? p.name : LineNameOf(QSysInfo::machineHostName().toStdString());
    settings_.clientId = "kv27-" + info_.name;
    return true;
  }

  void Start() override {
    const CtlOptions& o = s_.options();
    const PublishOptions& p = o.publish;
    std::vector<PublishedLine> lines;
    // The names and stations of a line are found by its place in o.lines, not in s_.lines(). Each
    // place is used once, so a port text given twice matches first its first place, then its
    // second.
    std::vector<bool> used(o.lines.size(), false);
    for (const auto& line : s_.lines()) {
      size_t i = 0;
      while (i < o.lines.size() && (used[i] || o.lines[i] != line->given)) ++i;
      if (i < used.size()) used[i] = true;
      const bool named = i < p.lineNames.size() && !p.lineNames[i].empty();
      const bool ownStations = i < p.lineStations.size() && !p.lineStations[i].empty();
      // The most specific stations win: those given for this line, else those for every line, else
      // the single address.
      lines.push_back({named ? p.lineNames[i] : LineNameOf(line->given), line->master.get(),
                       ownStations          ? p.lineStations[i]
                       : o.stations.empty() ? std::vector<int>{o.address}
                                            : o.stations});
    }
    PublisherOptions po;
    po.intervalMs = o.intervalMs;
    po.deadband = p.deadband;
    po.heartbeatMs = p.heartbeatMs;
    po.queueSamples = p.queueSamples;
    po.queueBytes = p.queueBytes;
    po.allowWrites = p.allowWrites;
    po.count = o.count;
    po.retries = o.retries;
    broker_ = std::make_unique<BrokerClient>(s_.runtime(), settings_);
    if (p.format == "sparkplug") {
      format_ = std::make_unique<SparkplugFormat>(info_, p.group);
    } else {
      format_ = std::make_unique<JsonFormat>(info_);
    }
    publisher_ = std::make_unique<Publisher>(s_.runtime(), *broker_, *format_, lines, po,
                                             [this](const SetCommand& c) { return CheckWrite(c); });
    publisher_->log = [this](const std::string& line) { Log(line); };
    // A loss after a first connection is left to the publisher. Otherwise ending_ is set before
    // Stop, so a repeated call returns at once, and the run ends with kExitPort and no summary.
    publisher_->onBrokerLost = [this](const std::string& why, bool, bool everConnected) {
      if (everConnected || ending_) return;
      // A broker that cannot be had at the start is a fault of the setup.
      s_.report().Error("cannot publish to " + s_.options().publish.broker + ": " + why);
      ending_ = true;
      publisher_->Stop([this] { s_.Quit(kExitPort); });
    };
    // Reaching the count ends the run just as a requested stop does, summary included. The
    // callbacks are all set before Start, so none can be missed.
    publisher_->onCounted = [this] { Stop(); };
    Log("publishing " + std::to_string(lines.size()) + " line(s) to " + p.broker + " as " +
        info_.name);
    publisher_->Start();
  }

  // Returns false while Start has not built the publisher, as there is nothing to wind down yet.
  // The first stop quits from the publisher's callback, after the summary; a second quits at once
  // without it.
  bool Stop() override {
    if (!publisher_) return false;
    // A second stop does not wait for the broker any longer.
    if (ending_) {
      s_.Quit(kExitModule);
      return true;
    }
    ending_ = true;
    publisher_->Stop([this] { Summary(); });
    return true;
  }

 private:
  void Log(const std::string& line) {
    // The warning goes with every logged line, but only when TLS is in use: without it there is no
    // certificate to verify.
    const bool off = settings_.address.tls && settings_.insecure;
    s_.report().Error(off ? line + " (TLS: the broker's certificate is not verified)" : line);
  }

  // All or nothing: one bad value refuses the whole command, and the Problem names every fault
  // found, joined by "; ". The publisher gets the checked values only when there is none.
  Result<std::vector<std::pair<SettingRef, int32_t>>> CheckWrite(const SetCommand& c) {
    const CtlOptions& o = s_.options();
    std::vector<Assignment> assignments;
    for (const auto& [name, value] : c.values) assignments.push_back({name, value});
    CheckedAssignments checked = CheckAssignments(assignments, o.line, false);
    // Runs over the values that passed CheckAssignments and adds to the same problems, so refused
    // line settings are told together with the other faults.
    for (const auto& [ref, value] : checked.values) {
      if (ref.row->lineSetting && !o.withLineSettings) {
        checked.problems.push_back(SettingKey(*ref.row, ref.channel) +
                                   ": a line setting, written only with --with-line-settings");
      }
    }
    if (!checked.problems.empty()) {
      std::string why;
      for (const std::string& problem : checked.problems)
        why += (why.empty() ? "" : "; ") + problem;
      return Problem{why};
    }
    return checked.values;
  }

  // Runs once the publisher has stopped: one report for each module, then the totals, then the
  // exit status.
  void Summary() {
    bool lost = false;
    for (const Publisher::ModuleFigures& f : publisher_->Figures()) {
      const std::string where = f.module.line + "/" + std::to_string(f.module.station);
      s_.report().Report("summary " + where + ": " + std::to_string(f.samples) + " samples, " +
                             std::to_string(f.published) + " published, " +
                             std::to_string(f.suppressed) + " within the deadband\n",
                         {{"summary", QJsonObject{{"line", Q(f.module.line)},
                                                  {"station", f.module.station},
                                                  {"samples", qint64(f.samples)},
                                                  {"published", qint64(f.published)},
                                                  {"withinDeadband", qint64(f.suppressed)}}}});
    }
    // One lost line is enough to mark the run as lost in the exit status.
    for (const auto& line : s_.lines()) lost = lost || line->master->Lost();
    const uint64_t dropped = publisher_->dropped();
    const size_t unsent = publisher_->queued();
    s_.report().Report(
        "summary: " + std::to_string(dropped) + " dropped at the queue's bound, " +
            std::to_string(unsent) + " not sent\n",
        {{"summary", QJsonObject{{"dropped", qint64(dropped)}, {"notSent", qint64(unsent)}}}});
    s_.Quit(s_.StatusOf(lost));
  }

  CtlSession& s_;
  BrokerSettings settings_;
  PublisherInfo info_;
  std::unique_ptr<BrokerClient> broker_;
  std::unique_ptr<PublishFormat> format_;
  std::unique_ptr<Publisher> publisher_;
  // Set by the first stop or by a failed first connection and not cleared again.
  bool ending_ = false;
};

}  // namespace

extern const CtlCommand kPublish{
    .name = "publish",
    .arguments = "",
    .help = {"watch's samples of every line and station, published to",
             "an MQTT broker (--broker; --config FILE for a service)"},
    .options = {"--broker",    "--config",       "--format",        "--interval",
                "--count",     "--ca-file",      "--cert",          "--key",
                "--insecure",  "--username",     "--password-file", "--name",
                "--group",     "--topic-prefix", "--line-name",     "--deadband",
                "--heartbeat", "--queue",        "--allow-writes",  "--with-line-settings"},
    .takes = {},
    .needsPort = true,
    .severalLines = true,
    .run = RunOf<Publish>,
};

}  // namespace kv27
