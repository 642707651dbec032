// The window's network ports: the settings' [NetworkPorts] in the COM list
// with their address as tooltip, and 工具 > 网络端口… adding, editing and
// removing them. Nothing is connected: the address refuses connections.
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <cerrno>
#include <cstring>

#include "serial/RoutingSerialLibrary.h"
#include "testing/LoopbackPeer.h"
#include "tests/support/WindowFixture.h"
#include "ui/NetworkPortsDialog.h"

namespace {

// The window here runs on a RoutingSerialLibrary made of the fake local library and a
// NetworkSerialLibrary. The latter takes its ports from the settings when StartWithNetwork builds
// it, so a test writes its [NetworkPorts] entries before that call.
class NetworkPortsTest : public WindowTest {
 protected:
  // The routing library refers to the network library and the window to the routing library, so
  // they are made in this order.
  void StartWithNetwork() {
    network = std::make_unique<NetworkSerialLibrary>(NetworkPorts::FromSettings(*settings));
    routing = std::make_unique<RoutingSerialLibrary>(library, *network);
    window = std::make_unique<frmMain>(*routing, runtime, messages, *settings);
    window->SetNetworkLibrary(network.get());
    window->show();
  }
  // The window goes first: routing and network belong to this class and are destroyed before the
  // base fixture's members, and the window still refers to both.
  void TearDown() override {
    window.reset();
    WindowTest::TearDown();
  }
  QStringList PortEntries() const {
    QStringList out;
    auto* combo = List("ComboPort");
    for (int i = 0; i < combo->count(); ++i) {
      out << combo->itemText(i) + " " + combo->itemData(i, Qt::ToolTipRole).toString();
    }
    return out;
  }
  // The menu action has to return with the dialog still up, because the tests go on to fill it in
  // from the same thread. Null when the window has no such dialog.
  NetworkPortsDialog* OpenDialog() {
    window->Actions().networkPorts->trigger();
    return window->findChild<NetworkPortsDialog*>();
  }
  // Writes into cells that are already there; item() gives null for a row not yet added, so
  // addButton comes first. Nothing reaches the settings before OK.
  void SetRow(NetworkPortsDialog* d, int row, const QString& port, const QString& address) {
    d->table()->item(row, NetworkPortsDialog::kPortColumn)->setText(port);
    d->table()->item(row, NetworkPortsDialog::kAddressColumn)->setText(address);
  }

  RefusingPort refusing;
  // Built from the port number of refusing, which therefore has to be declared above it.
  QString far = QStringLiteral("tcp://127.0.0.1:%1").arg(refusing.Port());
  std::unique_ptr<NetworkSerialLibrary> network;
  std::unique_ptr<RoutingSerialLibrary> routing;
};

TEST_F(NetworkPortsTest, TheSettingsNetworkPortsAreInTheComListWithTheirAddress) {
  AddPorts({1, 30});
  settings->setValue("NetworkPorts/COM21", far);
  settings->setValue("NetworkPorts/COM5", "mbtcp://[::1]:502");
  StartWithNetwork();
  // Local and network ports are merged by number, not by text or by their order in the settings:
  // COM5 comes before COM21 although it was written after it.
  EXPECT_EQ(PortEntries(),
            (QStringList{"COM1 " + QString::fromStdString(library.DevicePath(1)),
                         "COM5 mbtcp://[::1]:502", "COM21 " + far,
                         "COM30 " + QString::fromStdString(library.DevicePath(30))}));
  // Opening it is a connection; a refused one says so, as a port that is
  // not there does, with the system's own words for it.
  List("ComboPort")->setCurrentIndex(2);
  // Entry 2, counted from 0, is COM21, the address that refuses.
  Click("cmdOpenPort");
  EXPECT_FALSE(window->oComm()->PortOpen());
  ASSERT_EQ(messages.shown.size(), 1u);
  // The system's words are taken from strerror at run time, so the expectation holds whatever the
  // platform calls ECONNREFUSED.
  EXPECT_EQ(messages.shown[0].text, "打开串口失败: COM21 (" + far +
                                        ") 拒绝连接 (该地址没有服务在监听): " +
                                        QString::fromUtf8(std::strerror(ECONNREFUSED)));
}

TEST_F(NetworkPortsTest, TheDialogAddsEditsAndRemovesPortsInTheSettingsAndTheList) {
  AddPorts({1});
  settings->setValue("NetworkPorts/COM21", "mbtcp://127.0.0.1:1502");
  StartWithNetwork();
  NetworkPortsDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->isVisible());
  ASSERT_EQ(d->table()->rowCount(), 1);
  EXPECT_EQ(d->table()->item(0, 0)->text(), "COM21");
  EXPECT_EQ(d->table()->item(0, 1)->text(), "mbtcp://127.0.0.1:1502");

  // A new row takes the first free number from COM21 on.
  d->addButton()->click();
  // COM21 is taken by the row from the settings, so the search goes one further.
  ASSERT_EQ(d->table()->rowCount(), 2);
  EXPECT_EQ(d->table()->item(1, 0)->text(), "COM22");
  SetRow(d, 1, "COM22", far);
  // The rename from COM21 to COM23 is the harder half of the save: the old key has to go as well
  // as the new one come.
  SetRow(d, 0, "COM23", "mbtcp://127.0.0.1:1503");  // edited
  d->okButton()->click();
  EXPECT_FALSE(d->isVisible());
  QCoreApplication::processEvents();

  // Read afresh from the settings, not from the dialog or the library, to show what a next start
  // would find.
  const NetworkPorts saved = NetworkPorts::FromSettings(*settings);
  ASSERT_EQ(saved.All().size(), 2u);
  EXPECT_EQ(saved.Find(22)->Text(), far.toStdString());
  EXPECT_EQ(saved.Find(23)->Text(), "mbtcp://127.0.0.1:1503");
  EXPECT_FALSE(saved.Has(21));
  // The running library follows the save too, without a new window.
  EXPECT_TRUE(network->Serves(23));
  EXPECT_FALSE(network->Serves(21));
  EXPECT_EQ(PortEntries(), (QStringList{"COM1 " + QString::fromStdString(library.DevicePath(1)),
                                        "COM22 " + far, "COM23 mbtcp://127.0.0.1:1503"}));

  // Removed again.
  d = OpenDialog();
  ASSERT_NE(d, nullptr);
  // The remove button works on the current row, so one is made current first. Only counts are
  // checked below, so it does not matter which of the two ports row 0 holds.
  d->table()->setCurrentCell(0, 0);
  d->removeButton()->click();
  d->okButton()->click();
  QCoreApplication::processEvents();
  EXPECT_EQ(NetworkPorts::FromSettings(*settings).All().size(), 1u);
  // COM1 and the one network port that remains.
  EXPECT_EQ(PortEntries().size(), 2);
}

TEST_F(NetworkPortsTest, AnUnsoundRowKeepsTheDialogOpenAndChangesNothing) {
  settings->setValue("NetworkPorts/COM21", far);
  StartWithNetwork();
  // Each case spoils the second row only; the first keeps the sound COM21. The messages count rows
  // from 1, so table row 1 is named as 第 2 行.
  const struct {
    const char* port;
    const char* address;
    const char* problem;
  } cases[] = {
      {"COM22", "tcp://127.0.0.1", "第 2 行: \"tcp://127.0.0.1\" 不是网络地址"},
      {"COM101", "tcp://127.0.0.1:4001", "第 2 行: 端口 \"COM101\" 应为 COM1 ~ COM100"},
      {"COM21", "tcp://127.0.0.1:4001", "第 2 行: COM21 已经有地址"},
  };
  for (const auto& c : cases) {
    NetworkPortsDialog* d = OpenDialog();
    ASSERT_NE(d, nullptr);
    d->addButton()->click();
    SetRow(d, 1, c.port, c.address);
    d->okButton()->click();
    EXPECT_TRUE(d->isVisible()) << c.port;
    // Only the start is compared, as the label may go on after naming the problem.
    EXPECT_TRUE(d->problemLabel()->text().startsWith(QString::fromUtf8(c.problem)))
        << d->problemLabel()->text().toStdString();
    // Drops the bad row, so the next case opens on one row again and its added row is row 1.
    d->reject();
    QCoreApplication::processEvents();
    const NetworkPorts saved = NetworkPorts::FromSettings(*settings);
    EXPECT_EQ(saved.All().size(), 1u);
    EXPECT_EQ(saved.Find(21)->Text(), far.toStdString());
  }
}

TEST_F(NetworkPortsTest, TheEntryAndTheDialogSpeakEnglish) {
  StartWithNetwork();
  // Switched after the window is built: the menu entry has to change its text in place.
  window->SetLanguage(kv27::Language::kEnglish);
  EXPECT_EQ(window->Actions().networkPorts->text(), "Network Ports…");
  // The dialog is made in the language in force.
  NetworkPortsDialog* d = OpenDialog();
  ASSERT_NE(d, nullptr);
  // Titled as the menu entry that opens it.
  EXPECT_EQ(d->windowTitle(), "Network Ports");
  EXPECT_EQ(d->addButton()->text(), "Add");
  EXPECT_EQ(d->table()->horizontalHeaderItem(1)->text(), "Address");
  d->reject();
  // Back to Chinese, the language the other tests here expect.
  window->SetLanguage(kv27::Language::kChinese);
}

}  // namespace
