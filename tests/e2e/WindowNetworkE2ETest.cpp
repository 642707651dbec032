// The window on network ports, on the real serial layer, sockets and event
// loop, against kv27-sim behind a listener on 127.0.0.1: the window's own
// polled road and a tool's master both work over tcp:// and mbtcp://.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QSpinBox>
#include <QTreeWidget>

#include "serial/RoutingSerialLibrary.h"
#include "serial/network/NetworkSerialLibrary.h"
#include "testing/SimProcess.h"
#include "tests/support/WindowOnLine.h"
#include "ui/ScanDialog.h"
#include "ui/TrendWindow.h"

using namespace kv27;

namespace {

constexpr int kCom = 21;

struct WindowOnNetwork {
  TempDir dir;
  SimProcess sim;
  QtRuntime runtime;
  PosixSerialLibrary serial{ComPortMap::ForDirectory(dir / "ports")};
  std::unique_ptr<NetworkSerialLibrary> network;
  std::unique_ptr<RoutingSerialLibrary> library;
  kv27::RecordingMessages messages;
  std::unique_ptr<QSettings> settings;
  std::unique_ptr<frmMain> window;
  std::string url;
  std::string hardwareIds;

  bool Start(const std::vector<std::string>& simArgs) {
    if (const Result<void> started = sim.Start(KV27_SIM_PATH, simArgs, dir / "sim.err"); !started) {
      ADD_FAILURE() << started.text();
      return false;
    }
    url = ListenUrlOf(sim.readyLine());
    settings = std::make_unique<QSettings>(QString::fromStdString(dir / "kv27.conf"),
                                           QSettings::IniFormat);
    settings->setValue(QStringLiteral("NetworkPorts/COM%1").arg(kCom), QString::fromStdString(url));
    network = std::make_unique<NetworkSerialLibrary>(NetworkPorts::FromSettings(*settings));
    library = std::make_unique<RoutingSerialLibrary>(serial, *network);
    window = std::make_unique<frmMain>(*library, runtime, messages, *settings);
    window->SetNetworkLibrary(network.get());
    window->show();
    return true;
  }
  ~WindowOnNetwork() { window.reset(); }
};

TEST(WindowOnNetwork, TheWindowAndItsScanWorkOverBothKindsOfNetworkPort) {
  for (const char* kind : {"--tcp", "--mbtcp"}) {
    SCOPED_TRACE(kind);
    WindowOnNetwork w;
    ASSERT_TRUE(w.Start({kind, "0", "--address", "4", "--address", "6", "--seed", "3"}));
    auto* ports = w.window->Controls().ComboPort;
    ASSERT_EQ(ports->count(), 1);
    EXPECT_EQ(ports->itemData(0, Qt::ToolTipRole).toString(), QString::fromStdString(w.url));
    ports->setCurrentIndex(0);
    w.window->Controls().Combt->setCurrentText("9600");
    QTest::mouseClick(w.window->Controls().cmdOpenPort, Qt::LeftButton);
    ASSERT_TRUE(w.window->oComm()->PortOpen())
        << (w.messages.shown.empty() ? "" : w.messages.shown[0].text.toStdString());

    // The window's own road: its hardware ID button at station 6.
    w.window->Controls().Slaveaddr->setText("6");
    QTest::mouseClick(w.window->Controls().Command29, Qt::LeftButton);
    auto* id = w.window->Controls().random_ID;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !id->text().trimmed().isEmpty(); }, 15000))
        << w.window->MonitorText().toStdString();
    EXPECT_NE(w.sim.readyLine().find(id->text().toStdString()), std::string::npos)
        << id->text().toStdString() << " in " << w.sim.readyLine();

    // A tool's master on the same port: the address scan finds 4 and 6.
    std::unique_ptr<ScanDialog> scan(StartScanTool(w.window->Tools(), nullptr));
    ASSERT_NE(scan, nullptr);
    scan->fromBox()->setValue(1);
    scan->toBox()->setValue(8);
    QTest::mouseClick(scan->startButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scan->state() == ScanDialog::State::kDone; }, 60000))
        << scan->StatusText().toStdString();
    ASSERT_EQ(scan->found().size(), 2u) << scan->ProblemsText().toStdString();
    EXPECT_EQ(scan->found()[0].address, 4);
    EXPECT_EQ(scan->found()[1].address, 6);
    EXPECT_TRUE(w.messages.shown.empty());
    // Its header names the port with its address, and no rate or format.
    auto* where = scan->findChild<QLabel*>("ScanLine");
    ASSERT_NE(where, nullptr);
    EXPECT_TRUE(where->text().contains(QString::fromStdString(w.url)))
        << where->text().toStdString();
    EXPECT_FALSE(where->text().contains(QStringLiteral("8N1"))) << where->text().toStdString();
    scan.reset();

    // The trend's header names the port with its address; the rate and
    // format the window opened it with are not sent over the network, so
    // it does not show them.
    w.window->Actions().trend->trigger();
    auto* trend = qobject_cast<TrendWindow*>(w.window->TrendWindow());
    ASSERT_NE(trend, nullptr);
    auto* info = trend->findChild<QLabel*>("TrendInfo");
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return trend->Series().Samples() > 0; }, 15000))
        << trend->StatusText().toStdString();
    EXPECT_TRUE(info->text().contains(QString::fromStdString(w.url))) << info->text().toStdString();
    EXPECT_TRUE(info->text().contains(QStringLiteral("站地址 6"))) << info->text().toStdString();
    EXPECT_FALSE(info->text().contains(QStringLiteral("9600"))) << info->text().toStdString();
    EXPECT_FALSE(info->text().contains(QStringLiteral("8N1"))) << info->text().toStdString();
    trend->close();
  }
}

}  // namespace
