// The window's batch commissioning tool against kv27-sim on a pty, on the
// real serial layer and the Qt event loop: three modules, each swapped for
// the next (SIGUSR2) when the status line says to disconnect it, the
// report checked line by line.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "testing/CommissionProfile.h"
#include "testing/SimProcess.h"
#include "tests/support/WindowOnLine.h"
#include "ui/CommissionDialog.h"

using namespace kv27;

TEST(WindowCommission, ThreeModulesOnKv27SimThroughTheMenu) {
  TempDir dir;
  const std::string ports = dir / "ports";
  ASSERT_TRUE(std::filesystem::create_directory(ports));
  SimProcess sim;
  const Result<void> started =
      sim.Start(KV27_SIM_PATH, {"--link", ports + "/COM3", "--id", "4659"}, dir / "sim.err");
  ASSERT_TRUE(started.ok()) << started.text();
  std::ofstream(dir / "profile.json") << kCommissionProfileJson;

  WindowOnLine tool;
  tool.Start(ports);
  ASSERT_TRUE(tool.Open(3, "9600"));
  tool.window->Actions().commission->trigger();
  auto* dialog = tool.window->findChild<CommissionDialog*>();
  ASSERT_NE(dialog, nullptr);
  dialog->profileEdit()->setText(QString::fromStdString(dir / "profile.json"));
  dialog->reportEdit()->setText(QString::fromStdString(dir / "batch.csv"));
  dialog->firstBox()->setValue(30);
  dialog->countBox()->setValue(3);
  std::vector<QString> said;
  QObject::connect(dialog, &CommissionDialog::StatusShown, [&](const QString& text) {
    said.push_back(text);
    if (text.endsWith(QStringLiteral("请断开"))) sim.SignalForLine(SIGUSR2);
  });
  QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
  // Three modules at about a second each; a loaded machine may take longer.
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->state() == CommissionDialog::State::kFinished; },
                              120000))
      << (said.empty() ? std::string() : said.back().toStdString());
  EXPECT_EQ(said.back(), "结束: 完成 3 个, 失败 0 个, 跳过 0 个");
  EXPECT_NE(std::find(said.begin(), said.end(), "模块 2/3 已完成: ID 4660 → 站地址 31 — 请断开"),
            said.end());
  ASSERT_EQ(dialog->table()->topLevelItemCount(), 3);
  // The retries each module took, beside its result, as in the report.
  EXPECT_EQ(dialog->table()->headerItem()->text(CommissionDialog::kRetriesColumn), "重试");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(dialog->table()->topLevelItem(i)->text(CommissionDialog::kRetriesColumn), "0");
  }
  const auto rows = LinesOf(Slurp(dir / "batch.csv"));
  ASSERT_EQ(rows.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    const std::string& row = rows[size_t(i) + 1];
    EXPECT_EQ(row.substr(0, 2), std::to_string(i + 1) + ",") << row;
    EXPECT_NE(row.find("," + std::to_string(4659 + i) + "," + std::to_string(30 + i) +
                       ",9600,1,none," + kCommissionProfileColumns + ",verified,,0"),
              std::string::npos)
        << row;
  }
  // The port is the window's again: its own read answers.
  EXPECT_TRUE(QTest::qWaitFor([&] { return tool.window->Controls().Command9->isEnabled(); }, 5000));
  tool.window.reset();
  EXPECT_EQ(sim.Stop(), 0);
}
