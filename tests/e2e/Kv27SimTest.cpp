// The window against kv27-sim, the simulated module as a program of its own
// on a pseudo-terminal: kv27-sim makes the link COM3 in the test's ports
// directory, and the window opens it through KV27_PORTS like any port.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "testing/SimProcess.h"
#include "tests/support/WindowOnLine.h"

using namespace kv27;

namespace {

// kv27-sim in a directory of the test's own, making the link COM<com> in its
// ports directory.
struct SimOnLink {
  TempDir dir;
  std::string ports = dir / "ports";
  SimProcess sim;

  // Starts the module with `args` after its --link; the problem when it
  // did not come up.
  Result<void> Start(int com, std::vector<std::string> args) {
    if (dir.path().empty() || !std::filesystem::create_directory(ports)) {
      return Problem{"no test directory"};
    }
    args.insert(args.begin(), {"--link", ports + "/COM" + std::to_string(com)});
    return sim.Start(KV27_SIM_PATH, args, dir / "sim.err");
  }
};

}  // namespace

TEST(Kv27Sim, WindowReadsTheModulesValues) {
  SimOnLink line;
  const Result<void> started = line.Start(3, {"--rate", "9600", "--seed", "7"});
  ASSERT_TRUE(started) << started.text();
  SimProcess& sim = line.sim;
  const std::string& ports = line.ports;
  // The ready line names the module's hardware ID.
  std::smatch id;
  ASSERT_TRUE(std::regex_search(sim.readyLine(), id, std::regex("ID ([0-9]+)"))) << sim.readyLine();

  WindowOnLine tool;
  tool.Start(ports);
  ASSERT_EQ(tool.List("ComboPort")->count(), 1);
  ASSERT_TRUE(tool.Open(3, "9600"))
      << (tool.messages.shown.empty() ? std::string() : tool.messages.shown[0].text.toStdString());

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

// Every stop-bit and parity choice of the window opens on the pty and reads
// a value from a module run at the same settings. A pty keeps no parity bit
// on its line (it drops PARENB), so the port must open all the same.
TEST(Kv27Sim, EveryStopBitAndParityOpensAndReads) {
  struct Case {
    int stopIndex;
    const char* stop;
    int parityIndex;
    const char* parity;
  };
  const Case cases[] = {{0, "1", 0, "none"}, {0, "1", 1, "odd"}, {0, "1", 2, "even"},
                        {1, "2", 0, "none"}, {1, "2", 1, "odd"}, {1, "2", 2, "even"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("stop ") + c.stop + ", parity " + c.parity);
    SimOnLink line;
    const Result<void> started =
        line.Start(1, {"--rate", "9600", "--stop", c.stop, "--parity", c.parity});
    ASSERT_TRUE(started) << started.text();

    WindowOnLine tool;
    tool.Start(line.ports);
    tool.List("StopBit")->setCurrentIndex(c.stopIndex);
    tool.List("Parity")->setCurrentIndex(c.parityIndex);
    ASSERT_TRUE(tool.Open(1, "9600"))
        << (tool.messages.shown.empty() ? std::string()
                                        : tool.messages.shown[0].text.toStdString());
    tool.Click("Command29");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          const QString t = tool.Edit("random_ID")->text();
          return !t.isEmpty() && t != " ";
        },
        15000))
        << tool.window->MonitorText().toStdString();
    EXPECT_TRUE(tool.messages.shown.empty());
    tool.window.reset();
    EXPECT_EQ(line.sim.Stop(), 0);
  }
}
