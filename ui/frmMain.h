#pragma once
// The main window: port settings, one group per module setting with its read
// and set buttons, and the monitor box that logs every frame. The controls are
// laid out by MainWindowLayout and reached by their object names; the requests
// come from the request catalogue and the replies are decoded by the reply
// decoder (device/).
//
// The window takes everything from outside: the serial library and the
// runtime (clock, timers, event pump) that its cComm uses, the seam through
// which it shows messages, and the settings store where it keeps the last
// port and rate (group "Config", keys "ComPort" and "Baudrate").
#include <QPointer>
#include <QSettings>
#include <QWidget>
#include <memory>
#include <string>

#include "codec/ByteFrame.h"
#include "detect/cAutoComm.h"
#include "device/RequestCatalogue.h"
#include "runtime/Runtime.h"
#include "serial/SerialLibrary.h"
#include "serial/cComm.h"
#include "ui/OperatorMessages.h"

namespace kv27 {

class frmMain : public QWidget {
  Q_OBJECT
 public:
  // The settings keys, inside the group "Config".
  static constexpr const char* kComPortKey = "Config/ComPort";
  static constexpr const char* kBaudrateKey = "Config/Baudrate";
  // Timer1's reply delay.
  static constexpr int kReplyDelayMs = 300;
  // Lines the monitor box keeps; beyond them the oldest go, so a day of
  // traffic cannot exhaust memory.
  static constexpr int kMonitorMaxLines = 10000;

  frmMain(SerialLibrary& library, Runtime& runtime, kv27::OperatorMessages& messages,
          QSettings& settings, QWidget* parent = nullptr);
  ~frmMain() override;

  // The load steps: the port object, the initial selections, the port list
  // and the remembered port and rate. Runs once; showing the window runs it
  // before the window becomes visible.
  void Load();
  bool Loaded() const { return loaded_; }

  // Port list and "打开" enabled while the port is closed, "关闭" while open.
  void SetButtonState();

  // A control by its object name, or nullptr.
  template <class T = QWidget>
  T* Control(const char* name) const {
    return findChild<T*>(QString::fromUtf8(name));
  }

  // The code of the reply awaited: -1 while detection owns the port, 0 after
  // a write, else the code of the read button pressed last.
  int32_t PendingCmd() const { return pendingCmd_; }
  // Frames are logged to the monitor box.
  bool AllowMonitor = false;
  // The last frame taken from the port object.
  const ByteFrame& RecvBuf() const { return recvBuf_; }
  // The signed value of the last decode that read one.
  float DecodedValue() const { return decodedValue_; }

  // The port object (null before load and after close).
  cComm* oComm() const { return oComm_.get(); }
  Timer& timerPCComm() const { return *timerPCComm_; }
  Timer& Timer1() const { return *timer1_; }
  // The detector of the running or last detection (null once a detection
  // has ended, and before load).
  cAutoComm* oAC() const { return oAC_.data(); }

  // The monitor box's text; every line ends with a line break. It holds at
  // most kMonitorMaxLines lines.
  QString MonitorText() const;

  void setVisible(bool visible) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ConnectButtons();
  void Unload();
  void CentreOnScreen();

  // Port settings.
  void cmdOpenPort_Click();
  void cmdClosePort_Click();
  void oComm_OnLineLost();
  void FillPortList(const std::vector<int32_t>& ports);
  void RestorePortSelection();
  void RestoreRateSelection();
  void SetPortSettingsEnabled(bool enabled);

  // Small guards and the monitor box.
  void Command23_Click();
  void Command24_Click();
  void bt_Validate();
  void Fullset_LostFocus();

  // Requests.
  void ReadButton_Click(const kv27::ReadRequest& row);
  void WriteButton_Click(const kv27::WriteRequest& row);
  // The address byte, or none after telling the operator why not.
  std::optional<uint8_t> StationAddress();
  // The channel index, or none after telling the operator to pick one.
  std::optional<int> Channel();
  // The address byte and the register of a request for the selected channel,
  // or none after telling the operator why not.
  struct Destination {
    uint8_t address;
    uint16_t reg;
  };
  std::optional<Destination> DestinationOf(const kv27::RequestTarget& target);
  void SendCommand(const std::string& text);
  void AppendMonitor(const QString& text);
  void ShowMessage(kv27::MessageIcon icon, const QString& title, const QString& text);
  void ShowSelectFirst();

  // Automatic detection (frmMainDetection.cpp).
  void ConnectDetection();
  void NewDetector();
  void ReleaseDetector();
  void Command1_Click();
  void oAC_StartDetect(int CurCommPort, int CurBaudrate);
  void oAC_EndDetect(int CurCommPort, int CurBaudrate, bool isOK);
  void oAC_RecvData(ByteFrame& outData, bool& isContinue);
  void oAC_AllOK();

  // Replies.
  void oComm_OnComm();
  void Timer1_Timer();
  void ParseResponse();

  SerialLibrary& library_;
  Runtime& runtime_;
  kv27::OperatorMessages& messages_;
  QSettings& settings_;

  // Declared before oComm_, which borrows timerPCComm_ and must go first.
  std::unique_ptr<Timer> timer1_;
  std::unique_ptr<Timer> timerPCComm_;
  std::unique_ptr<cComm> oComm_;
  // Borrows oComm_ and timer1_ while it scans; released before oComm_ goes.
  QPointer<cAutoComm> oAC_;

  bool loaded_ = false;
  bool centred_ = false;
  int32_t pendingCmd_ = 0;
  ByteFrame recvBuf_;
  float decodedValue_ = 0;
};

}  // namespace kv27
