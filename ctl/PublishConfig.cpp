/*
 * Fills the publish options from a JSON file, then checks them as a whole. ReadConfig finds each
 * key's row in the option table by its flag, turns the JSON value into option text and hands it to
 * that row's own read function. The lines follow after the options, their names and stations
 * stored at the same index as their port. What the command line set must already be in o.given and
 * o.lines, because these decide what the file may still set.
 */
#include "ctl/PublishConfig.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <map>

#include "ctl/CtlOptionTable.h"
#include "ctl/CtlOptions.h"
#include "ctl/CtlValues.h"
#include "device/StationAddress.h"

namespace kv27 {

namespace {

// The file's keys that are options of another spelling.
const std::map<std::string, std::string> kFlags = {
    {"rate", "-b"},    {"parity", "-P"},  {"stop-bits", "-s"},
    {"timeout", "-t"}, {"retries", "-r"}, {"stations", "-a"},
};

// A key without an entry in kFlags is taken as a long option: "rate" gives "-b", "deadband" gives
// "--deadband".
std::string FlagOf(const std::string& key) {
  const auto it = kFlags.find(key);
  return it != kFlags.end() ? it->second : "--" + key;
}

// A JSON value as the option's text: a number or a text as it stands,
// true for an option without a value.
Result<std::string> TextOf(const QJsonValue& v) {
  if (v.isString()) return v.toString().toStdString();
  // Fifteen significant digits give back the decimal as it was typed: 0.2 becomes "0.2" and 9600
  // becomes "9600", without the binary rounding that 17 digits would show.
  if (v.isDouble()) return QString::number(v.toDouble(), 'g', 15).toStdString();
  if (v.isArray()) {
    std::string list;
    for (const QJsonValue& item : v.toArray()) {
      if (!item.isDouble()) return Problem{"a list of numbers"};
      list += (list.empty() ? "" : ",") + QString::number(item.toDouble(), 'g', 15).toStdString();
    }
    return list;
  }
  return Problem{"a number, a text or a list of numbers"};
}

// Both spellings take the same path: [1, 2] becomes "1,2" before NumberList reads it, and
// "1,2,5-8" gives 1, 2, 5, 6, 7, 8. One address out of range refuses the whole list.
Result<std::vector<int>> StationsOf(const QJsonValue& v) {
  const Result<std::string> text = TextOf(v);
  if (!text) return text.problem();
  const auto list = NumberList(*text, false);
  if (!list) return list.problem();
  std::vector<int> stations;
  for (long long n : *list) {
    if (!IsStationAddress(n, false))
      return Problem{"a station address is " + StationRangeText(" ... ", false)};
    stations.push_back(int(n));
  }
  return stations;
}

Result<void> ReadConfig(CtlOptions& o) {
  const std::string& path = o.publish.config;
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    return Problem{"--config " + path + ": " + file.errorString().toStdString()};
  }
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError) {
    return Problem{path + ": not JSON at byte " + std::to_string(error.offset) + ": " +
                   error.errorString().toStdString()};
  }
  if (!doc.isObject()) return Problem{path + ": not a JSON object of options"};
  const QJsonObject top = doc.object();
  const auto fromCommandLine = [&o](const CtlOption* row) {
    return std::find(o.given.begin(), o.given.end(), row->flag) != o.given.end();
  };
  // QJsonObject goes through its keys in sorted order, not in the file's. The first problem ends
  // the reading, and the options read before it stay set in `o`.
  for (auto it = top.begin(); it != top.end(); ++it) {
    const std::string key = it.key().toStdString();
    if (key == "lines") continue;
    if (key == "password") {
      return Problem{path +
                     ": a password is not kept in the configuration; name its file in "
                     "\"password-file\""};
    }
    const CtlOption* row = key == "config" || key == "lines" ? nullptr : FindCtlOption(FlagOf(key));
    // The row's flag is compared, not the key, so these options are refused whichever spelling
    // found the row. Ports come in through "lines" instead.
    if (!row || key.empty() || row->flag == "-p" || row->flag == "-h" || row->flag == "--version") {
      return Problem{path + ": unknown key \"" + key + "\""};
    }
    // Tested after the key is known to be valid but before its value is looked at: a misspelt key
    // is refused even so, while an overridden value is skipped unread.
    if (fromCommandLine(row)) continue;
    std::string value;
    if (!row->takesValue()) {
      if (!it.value().isBool()) return Problem{path + ": \"" + key + "\" is true or false"};
      // false counts as if the key were left out; only true goes on to the option's read function.
      if (!it.value().toBool()) continue;
    } else {
      const Result<std::string> text = TextOf(it.value());
      if (!text) return Problem{path + ": \"" + key + "\": " + text.text()};
      value = *text;
    }
    if (const Result<void> read = row->read(o, value); !read) {
      return Problem{path + ": \"" + key + "\" " + value + ": " + read.text()};
    }
  }
  const QJsonValue lines = top.value("lines");
  // One line from the command line is enough to leave the file's list out whole; the two are not
  // merged.
  if (lines.isUndefined() || !o.lines.empty()) return {};
  if (!lines.isArray() || lines.toArray().isEmpty()) {
    return Problem{path + ": \"lines\" is a list of lines, each with its \"port\""};
  }
  for (const QJsonValue& l : lines.toArray()) {
    // Qt gives an empty object for an entry that is no object, and an empty text for a port that
    // is no text, so both end in the message about the missing port.
    const QJsonObject line = l.toObject();
    const std::string port = line.value("port").toString().toStdString();
    if (port.empty()) return Problem{path + ": each line has its \"port\""};
    for (auto it = line.begin(); it != line.end(); ++it) {
      if (it.key() != "port" && it.key() != "name" && it.key() != "stations") {
        return Problem{path + ": " + port + ": unknown key \"" + it.key().toStdString() + "\""};
      }
    }
    const std::string name = line.value("name").toString().toStdString();
    // In MQTT "/" separates topic levels, and "+" and "#" are wildcards.
    if (name.find_first_of("/+#") != std::string::npos) {
      return Problem{path + ": " + port + ": a name is one topic level, without /, + and #"};
    }
    std::vector<int> stations;
    if (line.contains("stations")) {
      const auto s = StationsOf(line.value("stations"));
      if (!s) return Problem{path + ": " + port + ": \"stations\": " + s.text()};
      stations = *s;
    }
    o.lines.push_back(port);
    o.port = port;
    // Keeps the index equal to the port's: for the third line o.lines holds 3, so the names are
    // brought to 2 and this one lands at index 2. An unnamed line still takes its place, as "".
    o.publish.lineNames.resize(o.lines.size() - 1);
    o.publish.lineNames.push_back(name);
    o.publish.lineStations.resize(o.lines.size() - 1);
    o.publish.lineStations.push_back(stations);
  }
  return {};
}

}  // namespace

Result<void> ApplyPublishConfig(CtlOptions& o) {
  if (o.command != "publish") return {};
  if (!o.publish.config.empty()) {
    if (const Result<void> read = ReadConfig(o); !read) return read;
  }
  // Checked after the file is read, so that a broker from either source counts; the same holds for
  // the certificate and key below.
  if (o.publish.broker.empty())
    return Problem{"publish needs --broker URL (or \"broker\" in --config)"};
  // With no line listed one name is still allowed: max(0, 1) is 1.
  if (o.publish.lineNames.size() > std::max<size_t>(o.lines.size(), 1)) {
    return Problem{"more --line-name than -p"};
  }
  if (o.publish.certFile.empty() != o.publish.keyFile.empty()) {
    return Problem{"--cert and --key go together"};
  }
  return {};
}

}  // namespace kv27
