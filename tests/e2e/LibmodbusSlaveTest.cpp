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

#include <atomic>
#include <thread>

#include "testing/Pty.h"
#include "WindowOnLine.h"
#include "codec/Crc16.h"
#include "codec/HexText.h"
#include "device/RegisterMap.h"

using namespace kv27;

namespace {

class LibmodbusSlave {
 public:
  explicit LibmodbusSlave(int fd) : fd_(fd) {
    ctx_ = modbus_new_rtu("/dev/null", 9600, 'N', 8, 1);
    mapping_ = modbus_mapping_new(0, 0, 0x100, 0x10);
    if (!ctx_ || !mapping_) return;
    modbus_set_slave(ctx_, 1);
    modbus_set_socket(ctx_, fd_);
  }
  ~LibmodbusSlave() {
    Stop();
    if (ctx_) {
      modbus_set_socket(ctx_, -1);
      modbus_free(ctx_);
    }
    if (mapping_) modbus_mapping_free(mapping_);
  }
  bool Valid() const { return ctx_ && mapping_; }
  modbus_mapping_t& Mapping() { return *mapping_; }

  void Run() {
    thread_ = std::thread([this] {
      uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
      while (!stop_) {
        pollfd pfd{fd_, POLLIN, 0};
        if (::poll(&pfd, 1, 50) <= 0 || !(pfd.revents & POLLIN)) continue;
        const int n = modbus_receive(ctx_, query);
        if (n > 0) {
          modbus_reply(ctx_, query, n, mapping_);
          ++replies;
        }
      }
    });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

  std::atomic<int> replies{0};

 private:
  int fd_;
  modbus_t* ctx_ = nullptr;
  modbus_mapping_t* mapping_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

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
  EXPECT_TRUE(QTest::qWaitFor([&] { return tool.window->MonitorText().endsWith(echo + "\n"); },
                              15000))
      << tool.window->MonitorText().toStdString();
  EXPECT_EQ(slave.Mapping().tab_registers[kv27::kRegUpperLimit + 1], 0xFFF6);

  // A register the slave lacks: its exception reply is named in the monitor.
  tool.Click("Command40");  // 0x0191, beyond the mapping
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return tool.window->MonitorText().contains("异常应答: 功能码 83, 异常码 02"); }, 15000))
      << tool.window->MonitorText().toStdString();
  EXPECT_TRUE(tool.messages.shown.empty());
}
