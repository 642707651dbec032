/*
 * Checks that network addresses parse into kind, host and port and write back as the same text,
 * and that malformed ones are refused with a reason. A last test takes such addresses through a
 * settings group in a temporary INI file: load, change, save and load again.
 */
#include "serial/network/NetworkAddress.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "serial/network/NetworkPorts.h"

using namespace kv27;

namespace {

TEST(NetworkAddressTest, WellFormedAddressesParseAndWriteBackTheSame) {
  struct Case {
    const char* text;
    NetworkKind kind;
    const char* host;
    uint16_t port;
  } cases[] = {
      {"tcp://10.0.0.5:4001", NetworkKind::kRtuOverTcp, "10.0.0.5", 4001},
      {"mbtcp://127.0.0.1:502", NetworkKind::kModbusTcp, "127.0.0.1", 502},
      {"mbtcp://[::1]:1502", NetworkKind::kModbusTcp, "::1", 1502},
      {"tcp://gateway-3.plant:65535", NetworkKind::kRtuOverTcp, "gateway-3.plant", 65535},
  };
  for (const Case& c : cases) {
    const auto a = ParseNetworkAddress(c.text);
    ASSERT_TRUE(a) << c.text;
    EXPECT_EQ(a->kind, c.kind) << c.text;
    EXPECT_EQ(a->host, c.host) << c.text;
    EXPECT_EQ(a->port, c.port) << c.text;
    EXPECT_EQ(a->Text(), c.text);
    EXPECT_TRUE(HasNetworkScheme(c.text));
  }
}

TEST(NetworkAddressTest, MalformedAddressesAreRefusedWithTheReason) {
  struct Case {
    const char* text;
    const char* reason;
  } cases[] = {
      {"tcp://10.0.0.5", "no port after the host"},
      {"tcp://:502", "no host"},
      {"tcp://10.0.0.5:0", "outside 1 ... 65535"},
      {"tcp://10.0.0.5:65536", "outside 1 ... 65535"},
      {"tcp://10.0.0.5:50x", "no port number"},
      {"mbtcp://::1:502", "IPv6 address without brackets"},
      {"mbtcp://[::1:502", "no ']'"},
      {"mbtcp://a b:502", "characters no host name has"},
      {"udp://10.0.0.5:502", "no tcp:// or mbtcp:// scheme"},
      {"/dev/ttyUSB0", "no tcp:// or mbtcp:// scheme"},
  };
  for (const Case& c : cases) {
    const Result<NetworkAddress> a = ParseNetworkAddress(c.text);
    ASSERT_FALSE(a) << c.text;
    // Only a part of the message is matched, so the wording around the reason may change, but the
    // message must also quote the whole refused address.
    EXPECT_NE(a.text().find(c.reason), std::string::npos) << c.text << ": " << a.text();
    EXPECT_NE(a.text().find(c.text), std::string::npos) << a.text();
  }
  EXPECT_FALSE(HasNetworkScheme("/dev/ttyUSB0"));
  EXPECT_FALSE(HasNetworkScheme("COM3"));
}

TEST(NetworkPortsTest, TheSettingsGroupRoundTripsAndBadEntriesAreNamed) {
  QTemporaryDir dir;
  QSettings settings(dir.filePath("kv27.conf"), QSettings::IniFormat);
  settings.beginGroup(NetworkPorts::kGroup);
  settings.setValue("COM21", "tcp://10.0.0.5:4001");
  settings.setValue("COM22", "mbtcp://10.0.0.6:502");
  // From here on the entries are bad: an address without a port, a name that is not COM and a
  // number, and 101, one past the highest port.
  settings.setValue("COM23", "tcp://10.0.0.7");
  settings.setValue("PORT9", "tcp://10.0.0.8:4001");
  settings.setValue("COM101", "tcp://10.0.0.9:4001");
  // QSettings puts the open group before each key, so the group is closed before the object is
  // handed on.
  settings.endGroup();
  std::vector<std::string> problems;
  const NetworkPorts ports = NetworkPorts::FromSettings(settings, &problems);
  ASSERT_EQ(ports.All().size(), 2u);
  EXPECT_EQ(ports.Find(21)->Text(), "tcp://10.0.0.5:4001");
  EXPECT_EQ(ports.Find(22)->kind, NetworkKind::kModbusTcp);
  ASSERT_EQ(problems.size(), 3u);
  std::string all;
  // Joined into one text, so the checks do not depend on the order of the problems.
  for (const std::string& p : problems) all += p + "\n";
  EXPECT_NE(all.find("COM23=tcp://10.0.0.7: no port after the host"), std::string::npos) << all;
  EXPECT_NE(all.find("PORT9=tcp://10.0.0.8:4001: the name is not COM1 ... COM100"),
            std::string::npos);
  EXPECT_NE(all.find("COM101=tcp://10.0.0.9:4001: the name is not COM1 ... COM100"),
            std::string::npos);

  NetworkPorts changed = ports;
  changed.Remove(21);
  changed.Set(30, *ParseNetworkAddress("tcp://127.0.0.1:4001"));
  changed.Save(settings);
  settings.sync();
  QSettings again(dir.filePath("kv27.conf"), QSettings::IniFormat);
  std::vector<std::string> none;
  // Equality also proves the removal: had Save only added keys, COM21 would still be in the file
  // and load again.
  EXPECT_EQ(NetworkPorts::FromSettings(again, &none), changed);
  EXPECT_TRUE(none.empty());  // the bad entries went with the group's rewrite
}

}  // namespace
