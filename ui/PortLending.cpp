/*
 * Lends the window's open port to one tool at a time and takes it back. BeginToolWork checks that
 * lending is possible, derives the line format from the port object's codes, sets up RS-485 and
 * hands the caller a Lease; destroying that Lease ends the session. Pause and Resume are the two
 * ends of this span and share session_ and waiting_, while the master's signals bring frames and a
 * lost line back here in between. Timings and the RS-485 choice are read from the settings store
 * whenever they are needed, not cached.
 */
#include "ui/PortLending.h"

#include <QPushButton>
#include <string_view>

#include "codec/HexText.h"
#include "device/LineSettings.h"
#include "device/RequestCatalogue.h"
#include "master/LineOpener.h"
#include "master/ModuleClient.h"
#include "serial/BaudTable.h"
#include "serial/SioModes.h"
#include "ui/OperatorTexts.h"
#include "ui/StoredSettings.h"
#include "ui/ToolTexts.h"

namespace kv27 {

// The session as the tool holds it. The tool owns it, while the lender keeps a bare pointer in
// session_; either may go first. The destructor resumes the window and Detach cuts the link from
// the other side, so a null lender_ means the window is no longer to be touched.
class PortLending::Lease : public ToolSession {
 public:
  Lease(PortLending& lender, int port, const LineFormat& line, uint8_t address,
        const Rs485Settings& rs485)
      : lender_(&lender),
        line_(line),
        master_(lender.library_, lender.runtime_, port, line),
        client_(master_, address),
        portName_(lender.panel_.OpenPortName()),
        networkPort_(lender.library_.IsNetworkPort(port)) {
    master_.SetByteTimeoutMs(lender.ToolByteTimeoutMs());
    master_.SetCopyWindowMs(lender.ToolCopyWindowMs());
    master_.SetRs485(rs485);
    // lender_ is tested inside the handler because the master can outlive the link: after Detach
    // its signals must not reach the window.
    QObject::connect(&master_, &ModbusMaster::FrameLogged, &lender, [this](const MasterFrame& f) {
      if (lender_) lender_->LogToolFrame(f);
    });
    QObject::connect(&master_, &ModbusMaster::LineLost, &lender, [this] {
      if (lender_) lender_->ToolLineLost();
    });
  }
  ~Lease() override {
    if (lender_) lender_->Resume();
  }

  ModbusMaster& master() override { return master_; }
  ModuleClient& client() override { return client_; }
  const LineFormat& line() const override { return line_; }
  QString portName() const override { return portName_; }
  bool networkPort() const override { return networkPort_; }

  void Detach() {
    // Cleared before CancelAll, so that whatever the cancelling reports is already kept from the
    // window.
    lender_ = nullptr;
    master_.CancelAll();
  }

 private:
  PortLending* lender_;
  LineFormat line_;
  // Declared before client_, which is constructed from it; members are built in this order and
  // destroyed in reverse.
  ModbusMaster master_;
  ModuleClient client_;
  QString portName_;
  bool networkPort_;
};

// Apart from the window callbacks, the arguments are kept as references, so they must outlive this
// object; the panel is still used by the destructor when a session is open.
PortLending::PortLending(SerialLibrary& library, Runtime& runtime, OperatorMessages& messages,
                         QSettings& settings, const WindowControls& controls, PortPanel& panel,
                         MonitorBox& monitor, Timer& poll, Window window)
    : library_(library),
      runtime_(runtime),
      messages_(messages),
      settings_(settings),
      controls_(controls),
      panel_(panel),
      monitor_(monitor),
      poll_(poll),
      window_(std::move(window)) {}

PortLending::~PortLending() { Detach(); }

// Returns null whenever the port cannot be lent, with the operator told of the reason. Nothing in
// the window is changed until every check and the RS-485 setup have passed, so a refusal needs no
// undoing.
std::unique_ptr<ToolSession> PortLending::BeginToolWork() {
  const auto refuse = [this](const QString& text) {
    messages_.Show({MessageIcon::kInformation, QString(), text});
    return nullptr;
  };
  if (!ToolPortOpen()) return refuse(tr("串口未打开!"));
  if (window_.searching()) return refuse(tr("正在自动查找, 请等它结束"));
  if (session_) return refuse(tr("另一个工具正在使用串口"));
  const auto address = window_.stationAddress();
  // No message here: stationAddress has told the operator itself.
  if (!address) return nullptr;
  // The port object's settings are in the serial library's codes; the
  // master takes them as a line format.
  const cComm::PortSettingsRecord& open = panel_.Comm()->PortSettings();
  const int32_t bitRate = BaudRateOfCode(open.baudCode);
  // The library keeps parity, stop bits and data bits as separate codes; they are joined into one
  // mode word for the lookup.
  const auto parity = ParityOfSioBits(open.parity | open.stopBits | open.dataBits);
  if (bitRate < 0 || !parity) {
    // A port open at settings the line description does not know cannot
    // be timed by the master.
    messages_.Show({MessageIcon::kWarning, QString(), tr("串口设置无法用于此工具")});
    return nullptr;
  }
  const LineFormat line{bitRate, StopBitsOfSioBits(open.stopBits), *parity};
  const int port = int(open.port);
  Rs485Settings drives;
  // drives receives the settings that the master is to work with. A failure is told with the
  // library's own reason after it, when there is one.
  if (const int set = SetUpRs485(library_, port, ToolRs485(), &drives); set != kSioOk) {
    const QString name = panel_.OpenPortName();
    QString text = set == kSioNotSerial
                       ? tr("%1 是网络端口, 没有 RTS 线, 不能控制 RS-485 方向").arg(name)
                       : tr("%1 不支持内核的 RS-485 模式").arg(name);
    const std::string why = library_.SystemReason(port);
    if (!why.empty()) text += QStringLiteral(": ") + QString::fromStdString(why);
    messages_.Show({MessageIcon::kWarning, QString(), text});
    return nullptr;
  }
  auto lease = std::make_unique<Lease>(*this, port, line, *address, drives);
  Pause(lease.get());
  return lease;
}

// Changes the text of the field alone; the client of a session at work is not told here.
void PortLending::SetStationAddressField(int address) {
  controls_.Slaveaddr->setText(QString::number(address));
}

// Disables the request buttons after noting the state of each, which lets Resume bring back a
// button that was already disabled as disabled. A button must be noted once: a second note would
// record the disabled state set here, and Resume would end on that one.
void PortLending::Pause(Lease* lease) {
  session_ = lease;
  panel_.SetLent(true);
  // The master alone reads the port from now on.
  poll_.Stop();
  waiting_.clear();
  const auto wait = [this](std::string_view name) {
    QWidget* w = controls_.Button(name);
    waiting_.emplace_back(w, w->isEnabled());
    w->setEnabled(false);
  };
  for (const ReadRequest& row : ReadRequests()) wait(row.button);
  for (const WriteRequest& row : WriteRequests()) wait(row.button);
  panel_.SetButtonState();
  panel_.SetPortSettingsEnabled(false);
}

// Runs from the Lease's destructor. The port may have been closed during the session, so its
// present state decides: if open, the poll starts again and the port settings stay locked; if
// closed, the settings are released and the poll stays stopped.
void PortLending::Resume() {
  session_ = nullptr;
  panel_.SetLent(false);
  for (const auto& [w, enabled] : waiting_) {
    // The QPointer is null when the widget was destroyed during the session.
    if (w) w->setEnabled(enabled);
  }
  waiting_.clear();
  const bool open = ToolPortOpen();
  panel_.SetButtonState();
  panel_.SetPortSettingsEnabled(!open);
  if (open) poll_.Start();
}

void PortLending::LogToolFrame(const MasterFrame& f) {
  if (!monitor_.AllowMonitor()) return;
  switch (f.direction) {
    case FrameDirection::kSent: monitor_.LogSent(f.bytes); break;
    case FrameDirection::kReceived:
      monitor_.LogReceived(f.bytes);
      // An exception reply carries address, function and code in its first three bytes. A shorter
      // frame falls through to the plain outcome text, which keeps the two reads below in bounds.
      if (f.outcome == MasterOutcome::kException && f.bytes.size() >= 3) {
        monitor_.Append(ExceptionReplyText(f.bytes[1], f.bytes[2]));
      } else if (f.outcome != MasterOutcome::kOk) {
        monitor_.Append(OutcomeText(f.outcome));
      }
      break;
    case FrameDirection::kUnexpected:
      monitor_.Append(tr("多余数据 (已丢弃): \r\n") +
                      QString::fromStdString(GetHEXString(f.bytes)));
      break;
  }
}

// The session itself stays alive; it ends when the tool drops it, and Resume then finds the port
// closed. A second report finds it closed too and does nothing.
void PortLending::ToolLineLost() {
  // The poll is paused, so the port object has not seen the loss itself:
  // the window closes the port as it does when the port object reports it.
  if (!ToolPortOpen()) return;
  // Closed before the callback, because lineLost expects the port to be closed already.
  panel_.Comm()->CloseComm();
  window_.lineLost();
}

// True means the port is open on return, whether it was so before or had to be opened. During a
// session or a search it answers false without looking at the port.
bool PortLending::ReopenToolPort() {
  cComm* comm = panel_.Comm();
  if (!comm || session_ || window_.searching()) return false;
  if (comm->PortOpen()) return true;
  // The port and rate of the last open; a stop-bit and parity index of none
  // keeps theirs.
  const cComm::PortSettingsRecord& was = comm->PortSettings();
  if (comm->OpenComm(was.port, BaudRateOfCode(was.baudCode), -1, -1) !=
      cComm::OpenResult::kOpened) {
    return false;
  }
  panel_.SetButtonState();
  panel_.SetPortSettingsEnabled(false);
  monitor_.Append(tr("串口已重新打开: %1").arg(panel_.OpenPortName()));
  return true;
}

// Unlike Resume, this neither restarts the poll nor restores the buttons, since the window is
// going. Without a session it does nothing, so an explicit call followed by the destructor's is
// harmless.
void PortLending::Detach() {
  if (!session_) return;
  session_->Detach();
  session_ = nullptr;
  panel_.SetLent(false);
  waiting_.clear();
}

namespace {
// A stored whole number from `min` to `max`; `fallback` for any other.
int StoredInRange(const QSettings& settings, const char* key, int min, int max, int fallback) {
  // Both bounds are included, and a value outside them is replaced, not clamped: a stored byte
  // timeout of 1000 is used, while 1001 gives the master's default.
  const auto stored = StoredInteger(settings, key);
  return stored && *stored >= min && *stored <= max ? *stored : fallback;
}
}  // namespace

int PortLending::ToolByteTimeoutMs() const {
  return StoredInRange(settings_, kByteTimeoutKey, kMinByteTimeoutMs, kMaxByteTimeoutMs,
                       ModbusMaster::kDefaultByteTimeoutMs);
}

int PortLending::ToolCopyWindowMs() const {
  return StoredInRange(settings_, kCopyWindowKey, 0, ModbusMaster::kMostCopyWindowMs,
                       ModbusMaster::kDefaultCopyWindowMs);
}

Rs485Settings PortLending::ToolRs485() const {
  Rs485Settings s;
  const QString mode = settings_.value(QString::fromLatin1(kRs485Key)).toString().trimmed();
  // A missing or unknown mode name gives off. The delays are read regardless of the mode, so they
  // are kept while the control is off.
  s.mode = Rs485ModeOfName(mode.toStdString()).value_or(Rs485Mode::kOff);
  s.delayBeforeMs = StoredInRange(settings_, kRtsDelayBeforeKey, 0, kMostRtsDelayMs, 0);
  s.delayAfterMs = StoredInRange(settings_, kRtsDelayAfterKey, 0, kMostRtsDelayMs, 0);
  return s;
}

void PortLending::KeepRs485(const Rs485Settings& s) {
  settings_.setValue(QString::fromLatin1(kRs485Key),
                     QString::fromLatin1(Rs485ModeName(s.mode).data()));
  settings_.setValue(QString::fromLatin1(kRtsDelayBeforeKey), QString::number(s.delayBeforeMs));
  settings_.setValue(QString::fromLatin1(kRtsDelayAfterKey), QString::number(s.delayAfterMs));
  settings_.sync();
}

// Declining leaves the store as it was. An answer is written and synced at once, and is returned
// so that the caller can pass it to a running session.
std::optional<int> PortLending::AskToolMs(const QString& title, const QString& label,
                                          const char* key, int stored, int min, int max) {
  const auto ms = messages_.AskInteger(title, label, stored, min, max);
  if (!ms) return std::nullopt;
  settings_.setValue(QString::fromLatin1(key), QString::number(*ms));
  settings_.sync();
  return ms;
}

void PortLending::AskByteTimeout() {
  const auto ms =
      AskToolMs(tr("字节间隔超时"), tr("一个应答的字节之间最长的间隔 (ms):"), kByteTimeoutKey,
                ToolByteTimeoutMs(), kMinByteTimeoutMs, kMaxByteTimeoutMs);
  // A tool at work takes it from its next request on.
  if (ms && session_) session_->master().SetByteTimeoutMs(*ms);
}

void PortLending::AskCopyWindow() {
  const auto ms = AskToolMs(tr("副本等待时间"), tr("应答之后其副本还可能开始的最长时间 (ms):"),
                            kCopyWindowKey, ToolCopyWindowMs(), 0, ModbusMaster::kMostCopyWindowMs);
  // session_ is read after the question because the modal dialog runs an event loop, during which
  // a session may have ended.
  if (ms && session_) session_->master().SetCopyWindowMs(*ms);
}

}  // namespace kv27
