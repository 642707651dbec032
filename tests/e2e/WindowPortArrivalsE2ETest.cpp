// The window's port list and its readings on a real line: kv27-sim on a
// pseudo-terminal behind the link COM3 goes away while the window has it
// open and comes back; the system's word on it comes from a stand-in.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>

#include "testing/FakePortArrivals.h"
#include "testing/SimProcess.h"
#include "tests/support/WindowOnLine.h"

using namespace kv27;

namespace {

// kv27-sim making the link COM3 of a ports directory; started again in the
// same place, as an adapter plugged in again under the same name.
struct SimOnCom3 {
  TempDir dir;
  std::string ports = dir / "ports";
  std::string link = ports + "/COM3";
  SimProcess sim;

  Result<void> Start() {
    std::error_code ec;
    std::filesystem::create_directories(ports, ec);
    return sim.Start(KV27_SIM_PATH, {"--link", link, "--rate", "9600", "--seed", "5"},
                     dir / "sim.err");
  }
};

}  // namespace

TEST(WindowPortArrivals, AModuleThatGoesAndComesBackIsOfferedAgainAndReadsAfresh) {
  SimOnCom3 module;
  const Result<void> started = module.Start();
  ASSERT_TRUE(started) << started.text();
  FakePortArrivals arrivals;
  WindowOnLine tool;
  tool.Start(module.ports, &arrivals);
  ASSERT_TRUE(tool.Open(3, "9600"));
  tool.Edit("Slaveaddr")->setText("1");
  tool.Click("Command10");
  ASSERT_TRUE(tool.WaitForText("Conversion_H", "100")) << tool.window->MonitorText().toStdString();
  EXPECT_FALSE(tool.window->Readings().Old("Conversion_H"));

  // Unplugged: the module's terminal closes and its link goes with it.
  ASSERT_EQ(module.sim.Stop(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tool.window->oComm()->PortOpen(); }, 15000));
  arrivals.Remove(module.link);
  QCoreApplication::processEvents();
  ASSERT_EQ(tool.messages.shown.size(), 1u);
  EXPECT_TRUE(tool.messages.shown[0].text.startsWith("串口已断开: COM3"))
      << tool.messages.shown[0].text.toStdString();
  EXPECT_EQ(tool.List("ComboPort")->findText("COM3"), -1);

  // Plugged in again: listed, selected, and it opens and answers.
  const Result<void> again = module.Start();
  ASSERT_TRUE(again) << again.text();
  arrivals.Arrive(module.link);
  EXPECT_EQ(tool.List("ComboPort")->currentText(), "COM3");
  tool.Click("cmdOpenPort");
  ASSERT_TRUE(tool.window->oComm()->PortOpen());
  // Another station address: the reading is old until it is read again.
  tool.Edit("Slaveaddr")->setText("2");
  EXPECT_TRUE(tool.window->Readings().Old("Conversion_H"));
  tool.Edit("Slaveaddr")->setText("1");
  EXPECT_TRUE(tool.window->Readings().Old("Conversion_H"));
  tool.Click("Command10");
  ASSERT_TRUE(tool.WaitForText("Conversion_H", "100")) << tool.window->MonitorText().toStdString();
  EXPECT_FALSE(tool.window->Readings().Old("Conversion_H"));
  EXPECT_TRUE(tool.window->Readings().ReadAt("Conversion_H").isValid());
  EXPECT_EQ(tool.messages.shown.size(), 1u);
  tool.window.reset();
  EXPECT_EQ(module.sim.Stop(), 0);
}
