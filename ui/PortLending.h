#pragma once
// The main window lending its open port to its tools (live trend, backup and
// restore, address scan, batch commissioning): the ToolHost the tools get
// from the window. A session holds a fast master on the port that cComm has
// open, at the window's open line settings, and a module client at the
// station address of 地址. While it lives the window's poll is paused, so
// that the master alone reads the port; the window's read and write buttons,
// the port panel and the search wait; and the tool's frames are logged in
// the monitor box as the window's own are. When the session ends, the poll
// resumes and the buttons come back as they were.
//
// The tools' master allows, between the bytes of one reply, the pause kept
// in the settings store (group "Config", key "ByteTimeoutMs"), from
// kMinByteTimeoutMs to kMaxByteTimeoutMs; the master's default unless set.
// Its copy window (ModbusMaster::SetCopyWindowMs: how long after a reply a
// copy of it may still begin) is kept beside it ("CopyWindowMs"), from 0 to
// the master's most. The RS-485 direction control of the tools' line
// (serial/Rs485.h) is kept beside them too ("Rs485": off, kernel,
// rts-on-send or rts-after-send; "RtsDelayBeforeMs", "RtsDelayAfterMs": 0 to
// 100), off unless set: each session sets it up on the port when it begins
// (master/LineOpener.h's SetUpRs485), and a port that cannot take it is
// told and lent to no tool.
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "master/ModbusMaster.h"
#include "runtime/Runtime.h"
#include "serial/SerialLibrary.h"
#include "ui/MonitorBox.h"
#include "ui/OperatorMessages.h"
#include "ui/PortPanel.h"
#include "ui/ToolHost.h"
#include "ui/WindowControls.h"

namespace kv27 {

class PortLending : public QObject, public ToolHost {
  Q_OBJECT
 public:
  static constexpr const char* kByteTimeoutKey = "Config/ByteTimeoutMs";
  static constexpr int kMinByteTimeoutMs = 1;
  static constexpr int kMaxByteTimeoutMs = 1000;
  static constexpr const char* kCopyWindowKey = "Config/CopyWindowMs";
  static constexpr const char* kRs485Key = "Config/Rs485";
  static constexpr const char* kRtsDelayBeforeKey = "Config/RtsDelayBeforeMs";
  static constexpr const char* kRtsDelayAfterKey = "Config/RtsDelayAfterMs";

  // What the lending asks of the window it serves.
  struct Window {
    // The station address of 地址, or none after telling the operator why
    // it is refused.
    std::function<std::optional<uint8_t>()> stationAddress;
    // True while the search owns the port.
    std::function<bool()> searching;
    // The line of the open port was lost during a session and the port is
    // closed: the window as after "关闭", the loss logged and told.
    std::function<void()> lineLost;
  };

  PortLending(SerialLibrary& library, Runtime& runtime, OperatorMessages& messages,
              QSettings& settings, const WindowControls& controls, PortPanel& panel,
              MonitorBox& monitor, Timer& poll, Window window);
  ~PortLending() override;

  // What the tools get.
  std::unique_ptr<ToolSession> BeginToolWork() override;
  bool ToolPortOpen() const override { return panel_.PortOpen(); }
  bool ReopenToolPort() override;
  Runtime& ToolRuntime() override { return runtime_; }
  OperatorMessages& ToolMessages() override { return messages_; }
  FilesFolder& ToolFilesFolder() override { return filesFolder_; }
  void SetStationAddressField(int address) override;

  // True while a tool's session lives.
  bool ToolWorking() const { return session_ != nullptr; }
  // The tools' byte timeout as stored; the master's default when the store
  // holds none, or no whole number in the range.
  int ToolByteTimeoutMs() const;
  // 工具 > 字节间隔超时…: asks for the byte timeout and keeps it; a tool at
  // work takes it from its next request on.
  void AskByteTimeout();
  // The tools' copy window as stored, the master's default else; 工具 >
  // 副本等待时间… asks for it and keeps it, as for the byte timeout.
  int ToolCopyWindowMs() const;
  void AskCopyWindow();
  // The tools' RS-485 direction control as stored: off for a mode it does
  // not know, 0 for a delay that is no whole number from 0 to 100 ms.
  Rs485Settings ToolRs485() const;
  // Keeps it, for the sessions that begin from now on.
  void KeepRs485(const Rs485Settings& settings);
  // The window goes before the tool has dropped its session: the session
  // stops serving and no longer speaks to the window.
  void Detach();

 private:
  class Lease;
  void Pause(Lease* lease);
  void Resume();
  void LogToolFrame(const MasterFrame& frame);
  void ToolLineLost();
  // Asks for a whole number of ms, offering `stored`, and keeps the answer
  // under `key`: the answer, or none.
  std::optional<int> AskToolMs(const QString& title, const QString& label, const char* key,
                               int stored, int min, int max);

  SerialLibrary& library_;
  Runtime& runtime_;
  OperatorMessages& messages_;
  QSettings& settings_;
  FilesFolder filesFolder_{settings_};
  const WindowControls& controls_;
  PortPanel& panel_;
  MonitorBox& monitor_;
  Timer& poll_;
  Window window_;

  // The live session, and the buttons it made wait with their states before.
  Lease* session_ = nullptr;
  std::vector<std::pair<QPointer<QWidget>, bool>> waiting_;
};

}  // namespace kv27
