// The window against libmodbus as an RTU slave: a third-party peer, so the
// frames the window sends and the replies it reads are standard Modbus RTU.
//
// libmodbus opens its line by device path, and the window opens COM3 by path
// too; two paths of one pty are its slave side only. So the window gets the
// slave side (COM3 -> /dev/pts/N), and libmodbus is handed the master
// descriptor with modbus_set_socket: its RTU receive and reply only read and
// write that descriptor. modbus_connect is never called (it would open a
// path and set termios), so neither is modbus_close.
#include <gtest/gtest.h>
#include <modbus/modbus.h>
#include <poll.h>

#include "codec/Crc16.h"
#include "codec/HexText.h"
#include "device/RegisterMap.h"
#include "testing/Pty.h"
#include "tests/support/LibmodbusSlave.h"
#include "tests/support/WindowOnLine.h"

using namespace kv27;

TEST(LibmodbusSlave, WindowReadsAndWritesItsRegisters) {
  PtyPair pty;
  ASSERT_TRUE(pty.Open(3));
  LibmodbusSlave slave(pty.master);
  ASSERT_TRUE(slave.Valid());
  slave.Mapping().tab_registers[kv27::kRegTemperature] = uint16_t(-123);  // -12.3 degrees
  slave.Mapping().tab_registers[kv27::kRegScaled + 1] = 0x00FD;
  slave.Run();

  WindowOnLine tool;
  tool.Start(pty.PortsPath());
  ASSERT_EQ(tool.List("ComboPort")->count(), 1);
  ASSERT_TRUE(tool.Open(3, "9600")) << tool.messages.Texts().size();

  tool.Edit("Slaveaddr")->setText("1");
  tool.Click("Command37");
  EXPECT_TRUE(tool.WaitForText("device_Temp", "-12.3")) << tool.window->MonitorText().toStdString();

  // A read on CH2 and a write that the slave stores.
  tool.List("CHx")->setCurrentIndex(1);
  tool.Click("Command9");
  EXPECT_TRUE(tool.WaitForText("Conversion_data", "25.3"));
  tool.Edit("Conversion_H")->setText("-1");
  tool.Click("Command11");
  const QString echo = QStringLiteral("接收: \n") +
                       QString::fromStdString(GetHEXString(WithCRC({1, 6, 0, 0x3D, 0xFF, 0xF6})));
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return tool.window->MonitorText().endsWith(echo + "\n"); }, 15000))
      << tool.window->MonitorText().toStdString();
  EXPECT_EQ(slave.Mapping().tab_registers[kv27::kRegUpperLimit + 1], 0xFFF6);

  // A register the slave lacks: its exception reply is named in the monitor.
  tool.Click("Command40");  // 0x0191, beyond the mapping
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return tool.window->MonitorText().contains("异常应答: 功能码 83, 异常码 02"); }, 15000))
      << tool.window->MonitorText().toStdString();
  EXPECT_TRUE(tool.messages.shown.empty());
}
