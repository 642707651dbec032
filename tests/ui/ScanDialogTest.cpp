// The address scan against two simulated modules on one line (stations 3
// and 9) in virtual time: found as they answer, with their hardware IDs,
// the time left, stop, and the chosen station put into 地址.
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include "testing/SimulatedBus.h"
#include "tests/support/ToolHostFixture.h"
#include "ui/ScanDialog.h"

namespace kv27 {
namespace {

// Puts both stations on port 1 before the host opens it. The tests then drive the dialog with
// mouse clicks and let virtual time run until it reaches the state they wait for.
class ScanDialogTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    ASSERT_TRUE(at3.Configure(LineFormat{}, 3));
    ASSERT_TRUE(at9.Configure(LineFormat{}, 9));
    bus.emplace(library, 1);
    bus->Attach(at3);
    bus->Attach(at9);
    host.OpenPort();
  }
  // Takes things down in the reverse order of SetUp: the master that uses the port, then the bus
  // behind it, then the base fixture. The dialogs are locals of the tests and are already gone by
  // now.
  void TearDown() override {
    host.master.reset();
    bus.reset();
    ToolTest::TearDown();
  }
  // Uses EXPECT because a fatal ASSERT cannot return from a function with a result; a caller that
  // wants to stop on null has to assert itself.
  std::unique_ptr<ScanDialog> Open() {
    std::unique_ptr<ScanDialog> dialog(StartScanTool(host, nullptr));
    EXPECT_NE(dialog, nullptr);
    return dialog;
  }
  // Reads the rows from top to bottom, so comparing the result checks the order and the absence of
  // duplicates as well as the stations.
  std::vector<int> Addresses(const ScanDialog& d) {
    std::vector<int> a;
    for (int i = 0; i < d.list()->topLevelItemCount(); ++i) {
      a.push_back(d.list()->topLevelItem(i)->text(ScanDialog::kAddressColumn).toInt());
    }
    return a;
  }
  // Counts whatever was written to port 1, which equals the probes as long as a test sends nothing
  // else there.
  size_t ProbesOnLine() const { return library.Port(1)->writes.size(); }

  Kv27Model at3{3};
  Kv27Model at9{9};
  // Declared after the modules attached to it, so it is destroyed before them, and optional so
  // that SetUp can build it once they are configured.
  std::optional<SimulatedBus> bus;
};

TEST_F(ScanDialogTest, FindsStationsThreeAndNineWithTheirIdsAsTheyAnswer) {
  auto dialog = Open();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->fromBox()->value(), 1);
  EXPECT_EQ(dialog->toBox()->value(), 247);
  EXPECT_EQ(host.live, 0) << "no session before 开始";
  const uint32_t start = runtime.clock().GetTickCount();
  QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
  ASSERT_EQ(dialog->state(), ScanDialog::State::kScanning);
  EXPECT_EQ(host.live, 1);
  EXPECT_FALSE(dialog->startButton()->isEnabled());
  EXPECT_TRUE(dialog->stopButton()->isEnabled());
  const double reckoned = dialog->TimeLeftMs();
  // The first estimate charges each of the 247 stations the full cost of a probe that times out.
  EXPECT_DOUBLE_EQ(reckoned, 247 * ScanProbeCostMs({}, ProbeTimeoutMs({}), 0));

  // Station 3 is listed while the scan goes on.
  ASSERT_TRUE(Until([&] { return dialog->found().size() == 1; }));
  EXPECT_EQ(dialog->state(), ScanDialog::State::kScanning);
  EXPECT_EQ(Addresses(*dialog), std::vector<int>{3});
  EXPECT_EQ(dialog->list()->topLevelItem(0)->text(ScanDialog::kIdColumn),
            QString::number(at3.HardwareId()));
  // Stations 1 and 2 have timed out and 3 has answered, so three are done and 247 - 3 = 244 remain
  // in the estimate below. Its 27 seconds come to roughly 110 ms a station.
  EXPECT_EQ(dialog->progress()->value(), 3);
  EXPECT_EQ(dialog->progress()->maximum(), 247);
  EXPECT_DOUBLE_EQ(dialog->TimeLeftMs(), 244 * ScanProbeCostMs({}, ProbeTimeoutMs({}), 0));
  EXPECT_EQ(dialog->TimeLeftText(), "剩余时间 0:27");

  ASSERT_TRUE(Until([&] { return dialog->state() == ScanDialog::State::kDone; }));
  const double took = double(runtime.clock().GetTickCount() - start);
  EXPECT_LE(took, reckoned) << "the time left never promises too little";
  // The scan may beat the estimate only by what the two answering stations save, at most one probe
  // cost each, plus a tolerance of 1 ms for each of the 247 stations.
  EXPECT_GT(took, reckoned - 2 * ScanProbeCostMs({}, ProbeTimeoutMs({}), 0) - 247);
  EXPECT_EQ(Addresses(*dialog), (std::vector<int>{3, 9}));
  EXPECT_EQ(dialog->list()->topLevelItem(1)->text(ScanDialog::kIdColumn),
            QString::number(at9.HardwareId()));
  EXPECT_EQ(dialog->progress()->value(), 247);
  EXPECT_EQ(ProbesOnLine(), 247u);
  EXPECT_TRUE(dialog->ProblemsText().isEmpty());
  // The session is given back shortly after the state turns to done, not necessarily in the same
  // step, so a little time passes before the check. Stopping by hand releases it at once.
  runtime.Advance(10);
  EXPECT_EQ(host.live, 0);

  // Choosing station 9 puts it into 地址.
  QTreeWidgetItem* nine = dialog->list()->topLevelItem(1);
  const QRect rect = dialog->list()->visualItemRect(nine);
  // The item's rectangle is in viewport coordinates, so the click has to go to the viewport and
  // not to the tree widget itself.
  QTest::mouseClick(dialog->list()->viewport(), Qt::LeftButton, {}, rect.center());
  EXPECT_EQ(host.addressField, 9);
  EXPECT_TRUE(dialog->StatusText().contains("站地址 9 已填入“地址”"));
}

TEST_F(ScanDialogTest, StopEndsTheScanAndNothingMoreGoesOnTheLine) {
  auto dialog = Open();
  dialog->fromBox()->setValue(1);
  dialog->toBox()->setValue(40);
  QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
  ASSERT_TRUE(Until([&] { return dialog->found().size() == 2; }));
  // Both stations are found by probe 9; waiting for 15 makes the stop fall in the silent stretch,
  // well before the end at 40.
  ASSERT_TRUE(Until([&] { return ProbesOnLine() >= 15; }));
  QTest::mouseClick(dialog->stopButton(), Qt::LeftButton);
  EXPECT_EQ(dialog->state(), ScanDialog::State::kStopped);
  EXPECT_EQ(host.live, 0);
  const size_t probes = ProbesOnLine();
  EXPECT_LT(probes, 40u);
  // Ten seconds is far more than the remaining stations would need, so a scan still running would
  // show up as further writes.
  runtime.Advance(10000);
  EXPECT_EQ(ProbesOnLine(), probes);
  EXPECT_FALSE(host.master->Busy());
  EXPECT_EQ(Addresses(*dialog), (std::vector<int>{3, 9}));
  EXPECT_TRUE(dialog->startButton()->isEnabled());
  EXPECT_TRUE(dialog->TimeLeftText().isEmpty());
  // And it starts again from the beginning.
  QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
  ASSERT_TRUE(Until([&] { return dialog->state() == ScanDialog::State::kDone; }));
  // The second run must replace the first one's rows; appended ones would give 3, 9, 3, 9.
  EXPECT_EQ(Addresses(*dialog), (std::vector<int>{3, 9}));
}

TEST_F(ScanDialogTest, AGarbledAnswerIsNotedAndTheScanGoesOn) {
  // Station 3 still answers, but with a bad CRC. It must be noted as a problem and stay out of the
  // list, while station 9 further on is found as usual.
  at3.faults().corruptCrc = true;
  auto dialog = Open();
  dialog->toBox()->setValue(12);
  QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
  ASSERT_TRUE(Until([&] { return dialog->state() == ScanDialog::State::kDone; }));
  EXPECT_EQ(Addresses(*dialog), std::vector<int>{9});
  EXPECT_TRUE(dialog->ProblemsText().startsWith("站 3: CRC 校验错误"))
      << dialog->ProblemsText().toStdString();
}

TEST_F(ScanDialogTest, AnotherToolWorkingKeepsTheScanFromStarting) {
  // Holds the host's tool session, which the dialog asks for when the start button is clicked and
  // not when it opens.
  auto other = host.BeginToolWork();
  ASSERT_TRUE(other);
  // Emptied so that the single message counted below comes from the refused start.
  host.messages.Clear();
  auto dialog = Open();
  QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
  EXPECT_EQ(dialog->state(), ScanDialog::State::kRefused);
  EXPECT_EQ(host.messages.shown.size(), 1u) << "the window says why";
  EXPECT_EQ(ProbesOnLine(), 0u);
  // A refusal is not final: once the other session is released, the same dialog can start with a
  // second click.
  other.reset();
  QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
  EXPECT_EQ(dialog->state(), ScanDialog::State::kScanning);
}

}  // namespace
}  // namespace kv27
