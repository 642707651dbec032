// The main window lending its open port to its tools (live trend, backup
// and restore, address scan): a session holds a fast master on the port
// that cComm has open, at the window's open line settings, and a module
// client at the station address of 地址. While it lives the window's poll is
// paused, so that the master alone reads the port, and the window's own
// requests, "关闭" and the search wait.
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "codec/HexText.h"
#include "serial/BaudTable.h"
#include "serial/SioModes.h"
#include "ui/OperatorTexts.h"
#include "ui/ToolTexts.h"
#include "ui/TrendWindow.h"
#include "ui/frmMain.h"

namespace kv27 {

class frmMain::ToolLease : public kv27::ToolSession {
 public:
  ToolLease(frmMain& host, int port, const kv27::LineFormat& line, uint8_t address)
      : host_(&host),
        line_(line),
        master_(host.library_, host.runtime_, port, line),
        client_(master_, address),
        portName_(host.OpenPortName()),
        networkPort_(host.library_.IsNetworkPort(port)) {
    master_.SetByteTimeoutMs(host.ToolByteTimeoutMs());
    QObject::connect(&master_, &kv27::ModbusMaster::FrameLogged, &host,
                     [this](const kv27::MasterFrame& f) {
                       if (host_) host_->LogToolFrame(f);
                     });
    QObject::connect(&master_, &kv27::ModbusMaster::LineLost, &host, [this] {
      if (host_) host_->ToolLineLost();
    });
  }
  ~ToolLease() override {
    if (host_) host_->ResumeAfterTool();
  }

  kv27::ModbusMaster& master() override { return master_; }
  kv27::ModuleClient& client() override { return client_; }
  const kv27::LineFormat& line() const override { return line_; }
  QString portName() const override { return portName_; }
  bool networkPort() const override { return networkPort_; }

  // The window goes before the tool has dropped its session: the session
  // stops serving and no longer speaks to the window.
  void Detach() {
    host_ = nullptr;
    master_.CancelAll();
  }

 private:
  frmMain* host_;
  kv27::LineFormat line_;
  kv27::ModbusMaster master_;
  kv27::ModuleClient client_;
  QString portName_;
  bool networkPort_;
};

bool frmMain::ToolPortOpen() const { return oComm_ && oComm_->PortOpen(); }

std::unique_ptr<kv27::ToolSession> frmMain::BeginToolWork() {
  if (!ToolPortOpen()) {
    ShowMessage(MessageIcon::kInformation, QString(), tr("串口未打开!"));
    return nullptr;
  }
  if (oAC_ && oAC_->DetectState() != cAutoComm::State::kIdle) {
    ShowMessage(MessageIcon::kInformation, QString(), tr("正在自动查找, 请等它结束"));
    return nullptr;
  }
  if (toolSession_) {
    ShowMessage(MessageIcon::kInformation, QString(), tr("另一个工具正在使用串口"));
    return nullptr;
  }
  const auto address = StationAddress();
  if (!address) return nullptr;
  // The port object's settings are in the serial library's codes; the
  // master takes them as a line format.
  const cComm::PortSettingsRecord& open = oComm_->PortSettings();
  const int32_t bitRate = kv27::BaudRateOfCode(open.baudCode);
  const auto parity = kv27::ParityOfSioBits(open.parity | open.stopBits | open.dataBits);
  if (bitRate < 0 || !parity) {
    // A port open at settings the line description does not know cannot
    // be timed by the master.
    ShowMessage(MessageIcon::kWarning, QString(), tr("串口设置无法用于此工具"));
    return nullptr;
  }
  const kv27::LineFormat line{bitRate, kv27::StopBitsOfSioBits(open.stopBits), *parity};
  auto lease = std::make_unique<ToolLease>(*this, int(open.port), line, *address);
  PauseForTool(lease.get());
  return lease;
}

void frmMain::SetStationAddressField(int address) {
  controls_.Slaveaddr->setText(QString::number(address));
}

void frmMain::PauseForTool(ToolLease* lease) {
  toolSession_ = lease;
  // The master alone reads the port from now on.
  timerPCComm_->Stop();
  toolWaiting_.clear();
  const auto wait = [this](std::string_view name) {
    QWidget* w = controls_.Button(name);
    toolWaiting_.emplace_back(w, w->isEnabled());
    w->setEnabled(false);
  };
  for (const kv27::ReadRequest& row : kv27::ReadRequests()) wait(row.button);
  for (const kv27::WriteRequest& row : kv27::WriteRequests()) wait(row.button);
  SetButtonState();
  SetPortSettingsEnabled(false);
}

void frmMain::ResumeAfterTool() {
  toolSession_ = nullptr;
  for (const auto& [w, enabled] : toolWaiting_) {
    if (w) w->setEnabled(enabled);
  }
  toolWaiting_.clear();
  const bool open = ToolPortOpen();
  SetButtonState();
  SetPortSettingsEnabled(!open);
  if (open) timerPCComm_->Start();
}

void frmMain::LogToolFrame(const kv27::MasterFrame& f) {
  if (!AllowMonitor) return;
  const QString hex = QString::fromStdString(GetHEXString(f.bytes));
  switch (f.direction) {
    case kv27::FrameDirection::kSent: AppendMonitor(tr("发送: \r\n") + hex); break;
    case kv27::FrameDirection::kReceived:
      AppendMonitor(tr("接收: \r\n") + hex);
      if (f.outcome == kv27::MasterOutcome::kException && f.bytes.size() >= 3) {
        AppendMonitor(kv27::ExceptionReplyText(f.bytes[1], f.bytes[2]));
      } else if (f.outcome != kv27::MasterOutcome::kOk) {
        AppendMonitor(kv27::OutcomeText(f.outcome));
      }
      break;
    case kv27::FrameDirection::kUnexpected:
      AppendMonitor(tr("多余数据 (已丢弃): \r\n") + hex);
      break;
  }
}

void frmMain::ToolLineLost() {
  // The poll is paused, so the port object has not seen the loss itself:
  // the window closes the port as it does when the port object reports it.
  if (!ToolPortOpen()) return;
  oComm_->CloseComm();
  ReportLineLost();
}

void frmMain::EndToolsForUnload() {
  // The tools' windows close with the main window; each drops its session.
  for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (w->isWindow() && w->isVisible()) w->close();
  }
  if (toolSession_) {
    toolSession_->Detach();
    toolSession_ = nullptr;
    toolWaiting_.clear();
  }
}

void frmMain::ByteTimeout_Click() {
  const auto ms = messages_.AskInteger(tr("字节间隔超时"), tr("一个应答的字节之间最长的间隔 (ms):"),
                                       ToolByteTimeoutMs(), kMinByteTimeoutMs, kMaxByteTimeoutMs);
  if (!ms) return;
  settings_.setValue(QString::fromLatin1(kByteTimeoutKey), QString::number(*ms));
  settings_.sync();
  // A tool at work takes it from its next request on.
  if (toolSession_) toolSession_->master().SetByteTimeoutMs(*ms);
}

void frmMain::Trend_Click() {
  // One trend at a time: the open one comes to the front.
  if (trend_) {
    trend_->raise();
    trend_->activateWindow();
    return;
  }
  auto* trend = new kv27::TrendWindow(*this, this);
  if (!trend->Start()) {
    delete trend;
    return;
  }
  trend_ = trend;
  trend->show();
}

}  // namespace kv27
