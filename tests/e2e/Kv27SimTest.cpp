// The window against kv27-sim, the simulated module as a program of its own
// on a pseudo-terminal: kv27-sim makes the link COM3 in the test's ports
// directory, and the window opens it through KV27_PORTS like any port.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "WindowOnLine.h"
#include "tests/sim/SimProcess.h"

TEST(Kv27Sim, WindowReadsTheModulesValues) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string ports = dir / "ports";
  std::filesystem::create_directory(ports);

  SimProcess sim;
  std::string error;
  ASSERT_TRUE(sim.Start(KV27_SIM_PATH, {"--link", ports + "/COM3", "--rate", "9600", "--seed", "7"},
                        dir / "sim.err", &error))
      << error;
  // The ready line names the module's hardware ID.
  std::smatch id;
  ASSERT_TRUE(std::regex_search(sim.readyLine(), id, std::regex("ID ([0-9]+)"))) << sim.readyLine();

  WindowOnLine tool;
  tool.Start(ports);
  ASSERT_EQ(tool.List("ComboPort")->count(), 1);
  ASSERT_TRUE(tool.Open(3, "9600")) << (tool.messages.shown.empty()
                                            ? std::string()
                                            : tool.messages.shown[0].text.toStdString());

  // Station address 0, the window's initial one: the module answers it.
  tool.Click("Command9");
  const auto shown = [&](const char* field) {
    const QString t = tool.Edit(field)->text();
    return !t.isEmpty() && t != " ";
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("Conversion_data"); }, 15000))
      << tool.window->MonitorText().toStdString();
  // CH1 drifts between 15 and 85 % of its 0.0 ... 100.0 range.
  bool ok = false;
  const double reading = tool.Edit("Conversion_data")->text().toDouble(&ok);
  EXPECT_TRUE(ok);
  EXPECT_GE(reading, 15.0);
  EXPECT_LE(reading, 85.0);

  tool.Click("Command29");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return tool.Edit("random_ID")->text() == QString::fromStdString(id[1].str()); }, 15000))
      << tool.Edit("random_ID")->text().toStdString();
  EXPECT_TRUE(tool.window->MonitorText().contains(QStringLiteral("发送: \n00 03 00 28 00 01")));
  EXPECT_TRUE(tool.messages.shown.empty());

  tool.window.reset();
  EXPECT_EQ(sim.Stop(), 0);
}
