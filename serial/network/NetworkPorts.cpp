/*
 * Reads the map of COM numbers to network addresses from a settings group and writes it back.
 * Loading checks the name and the address of each entry, puts the good ones in ports_ and lists
 * the others with a reason; the overload with `problems` turns that list into text lines. Save
 * writes only what the map holds, so an entry skipped on loading does not survive a save.
 */
#include "serial/network/NetworkPorts.h"

#include <QSettings>
#include <QStringList>

namespace kv27 {

namespace {

constexpr int kMaxNetworkCom = NetworkPorts::kMaxNetworkCom;

// "COM21" -> 21; none for anything else.
std::optional<int> ComOfKey(const QString& key) {
  if (!key.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) return std::nullopt;
  bool ok = false;
  const int n = key.mid(3).toInt(&ok);
  // toInt takes a leading plus sign, so "COM+5" has to be refused separately. The range check
  // refuses "COM0" and "COM101".
  if (!ok || n < 1 || n > kMaxNetworkCom || key.mid(3).startsWith('+')) return std::nullopt;
  return n;
}

}  // namespace

std::string NetworkPorts::Skipped::Text() const {
  return "[" + std::string(kGroup) + "] " + key + "=" + value + ": " + why;
}

NetworkPorts NetworkPorts::FromSettings(QSettings& settings, std::vector<std::string>* problems) {
  std::vector<Skipped> skipped;
  NetworkPorts ports = FromSettings(settings, skipped);
  for (const Skipped& entry : skipped) {
    if (problems) problems->push_back(entry.Text());
  }
  return ports;
}

// Adds to `skipped` without clearing it. beginGroup and endGroup must stay paired, or the caller's
// later keys would land inside this group.
NetworkPorts NetworkPorts::FromSettings(QSettings& settings, std::vector<Skipped>& skipped) {
  NetworkPorts ports;
  settings.beginGroup(QLatin1String(kGroup));
  const QStringList keys = settings.childKeys();
  for (const QString& key : keys) {
    const std::string value = settings.value(key).toString().toStdString();
    const auto com = ComOfKey(key);
    const Result<NetworkAddress> address = ParseNetworkAddress(value);
    // The name is judged first, so an entry wrong in both parts is reported for its name alone.
    const std::string why = !com ? "the name is not COM1 ... COM" + std::to_string(kMaxNetworkCom)
                            : !address ? address.text()
                                       : std::string();
    if (com && address) {
      // Two spellings of one number, such as "COM5" and "COM05", both get here; the later one
      // replaces the earlier.
      ports.Set(*com, *address);
    } else {
      skipped.push_back({key.toStdString(), value, !com, why});
    }
  }
  settings.endGroup();
  return ports;
}

void NetworkPorts::Save(QSettings& settings) const {
  settings.beginGroup(QLatin1String(kGroup));
  // The old entries go first: setValue touches only the keys it is given, and a port taken out of
  // ports_ would be back at the next load.
  settings.remove(QString());
  for (const auto& [port, address] : ports_) {
    settings.setValue(QStringLiteral("COM%1").arg(port), QString::fromStdString(address.Text()));
  }
  settings.endGroup();
}

std::optional<NetworkAddress> NetworkPorts::Find(int port) const {
  const auto it = ports_.find(port);
  if (it == ports_.end()) return std::nullopt;
  return it->second;
}

}  // namespace kv27
