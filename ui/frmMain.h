#pragma once
// The main window: port settings, one group per module setting with its read
// and set buttons, and the monitor box that logs every frame. The controls are
// laid out by MainWindowLayout and reached through WindowControls, found once
// when the window is built; the requests come from the request catalogue and
// the replies are decoded by the reply decoder (device/).
//
// The window takes everything from outside: the serial library and the
// runtime (clock, timers, event pump) that its cComm uses, the seam through
// which it shows messages, and the settings store where it keeps the last
// port and rate (group "Config", keys "ComPort" and "Baudrate"), whether the
// monitor shows timestamps ("Timestamps"), the language ("Language") and
// the tools' byte timeout ("ByteTimeoutMs"), copy window and RS-485
// direction control (PortLending).
//
// A menu bar sits above the client area: the controls keep their places
// inside a client area of exactly the laid-out size, and the window is that
// much plus the menu bar's height.
//
// The window is made of parts, each a class of its own: the monitor box
// (MonitorBox), the menu bar (MainMenus), the port panel (PortPanel), the
// lending of its open port to its tools (PortLending, the ToolHost the tools
// get from Tools()) and the fields' readings, which mark the old ones
// (FieldReadings). The window itself holds the port object and its timers,
// the requests and replies of its buttons, the small input guards and the
// search (frmMainDetection.cpp), and ties the parts together.
#include <QPointer>
#include <QSettings>
#include <QTime>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "codec/ByteFrame.h"
#include "comm/cComm.h"
#include "detect/cAutoComm.h"
#include "device/RequestCatalogue.h"
#include "runtime/Runtime.h"
#include "serial/PortArrivals.h"
#include "serial/SerialLibrary.h"
#include "serial/ToolSettings.h"
#include "serial/network/NetworkSerialLibrary.h"
#include "ui/FieldReadings.h"
#include "ui/Language.h"
#include "ui/MainMenus.h"
#include "ui/MonitorBox.h"
#include "ui/OperatorMessages.h"
#include "ui/PortLending.h"
#include "ui/PortPanel.h"
#include "ui/WindowControls.h"

class QLabel;
class QMenuBar;

namespace kv27 {

class frmMain : public QWidget {
  Q_OBJECT
 public:
  // The settings keys, inside the group "Config".
  static constexpr const char* kComPortKey = PortPanel::kComPortKey;
  static constexpr const char* kBaudrateKey = PortPanel::kBaudrateKey;
  // "1" while the monitor stamps each line with the time, else "0".
  static constexpr const char* kTimestampsKey = "Config/Timestamps";
  // The longest pause, in ms, that the tools' master allows between the
  // bytes of one reply (PortLending).
  static constexpr const char* kByteTimeoutKey = PortLending::kByteTimeoutKey;
  static constexpr const char* kCopyWindowKey = PortLending::kCopyWindowKey;
  static constexpr const char* kRs485Key = PortLending::kRs485Key;
  static constexpr const char* kRtsDelayBeforeKey = PortLending::kRtsDelayBeforeKey;
  static constexpr const char* kRtsDelayAfterKey = PortLending::kRtsDelayAfterKey;
  // Timer1's reply delay.
  static constexpr int kReplyDelayMs = 300;
  // Lines the monitor box keeps.
  static constexpr int kMonitorMaxLines = MonitorBox::kMaxLines;

  frmMain(SerialLibrary& library, Runtime& runtime, OperatorMessages& messages, QSettings& settings,
          QWidget* parent = nullptr);
  ~frmMain() override;

  // The load steps: the port object, the initial selections, the port list
  // and the remembered port and rate. Runs once; showing the window runs it
  // before the window becomes visible.
  void Load();
  bool Loaded() const { return loaded_; }

  // Port list and "打开" enabled while the port is closed, "关闭" while open;
  // all three wait while a tool works on the port.
  void SetButtonState() { panel_->SetButtonState(); }

  // The controls, under the window's names.
  const WindowControls& Controls() const { return controls_; }

  // The code of the reply awaited: -1 while detection owns the port, 0 after
  // a write, else the code of the read button pressed last.
  int32_t PendingCmd() const { return pendingCmd_; }
  // Frames are logged to the monitor box (from the load on).
  bool AllowMonitor() const { return monitor_->AllowMonitor(); }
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
  QString MonitorText() const { return monitor_->Text(); }

  void setVisible(bool visible) override;

  // The area that holds every control of the layout, below the menu bar.
  QWidget* ClientArea() const { return clientArea_; }
  QMenuBar* MenuBar() const { return menus_->Bar(); }
  const MenuActions& Actions() const { return menus_->Actions(); }
  // The line beside the menus that shows the search's progress: the port
  // and rate being tried, then what it found.
  QLabel* SearchProgress() const { return menus_->SearchProgress(); }

  // Where the monitor's timestamps take the time of day from (the wall
  // clock unless a test gives another).
  void SetWallClock(std::function<QTime()> wallClock);

  // Lists the ports again; the selected port stays selected when it is
  // still there. Only while the port is closed and no search runs.
  void RefreshPortList();
  // The system's word on its ports coming and going (none: the list
  // changes only through RefreshPortList, as it does where they do not
  // watch). While the list may be refreshed, a change lists the ports again
  // at once; otherwise once it may be again (the port closed or lost, the
  // search or the tool done). The arrivals must outlive the window.
  void SetPortArrivals(PortArrivals* arrivals);
  // What the fields show of the module, and which readings are old.
  const FieldReadings& Readings() const { return *readings_; }
  // Writes the monitor box's text, as shown, to `path` in UTF-8. False, after
  // telling the operator why, when the file cannot be written completely.
  bool SaveMonitor(const QString& path);
  // The library that serves the network ports of the settings ([NetworkPorts])
  // inside the one the window was given; 工具 > 网络端口… hands it the ports
  // it saves. Without one the ports are saved for the next start only.
  void SetNetworkLibrary(NetworkSerialLibrary* network) { network_ = network; }
  // 工具 > 网络端口…: the dialog over this window (not modal to the tools).
  void NetworkPorts_Click();
  // 工具 > RS-485 方向控制…: the tools' line setting, in a dialog of its own.
  void Rs485_Click();
  // Saves `ports` as the settings' network ports, gives them to the network
  // library and lists the ports again.
  void ApplyNetworkPorts(const NetworkPorts& ports);
  // The settings file the program did not read (it is not a regular file),
  // for the window to say so when it loads: its settings are then those of
  // this run only.
  void SetRefusedSettingsFile(const RefusedSettingsFile& file) { refusedSettings_ = file; }
  // Switches the window and the program to `language` and remembers it.
  void SetLanguage(Language language);

  // What the window lends its tools: its open port, for as long as a tool
  // works.
  PortLending& Tools() const { return *lending_; }
  // True while a tool's session lives.
  bool ToolWorking() const { return lending_->ToolWorking(); }
  // The trend window while it is open (工具 > 实时曲线…), else null.
  QWidget* TrendWindow() const { return trend_.data(); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void ConnectButtons();
  void ConnectLine();
  void ConnectMenus();
  void Retranslate();
  void UpdateMenuState();
  void Unload();
  void CentreOnScreen();
  void SaveLog_Click();
  void About_Click();

  // The system said that ports came or went.
  void PortArrivals_Changed();
  // Lists the ports again after such a word, if the list may be refreshed
  // now.
  void FollowPorts();
  // The line the window now reads over, as the fields' readings keep it.
  FieldReadings::Line CurrentLine() const;
  void FollowLine();

  // The port object reports the loss of its line.
  void oComm_OnLineLost();
  // After the line of the open port was lost: the window as after "关闭",
  // the loss logged and told.
  void ReportLineLost();

  // Small guards.
  void Command24_Click();
  void bt_Validate();
  void Fullset_LostFocus();

  // Requests.
  void ReadButton_Click(const ReadRequest& row);
  void WriteButton_Click(const WriteRequest& row);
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
  std::optional<Destination> DestinationOf(const RequestTarget& target);
  void SendCommand(const std::string& text);
  void ShowMessage(MessageIcon icon, const QString& title, const QString& text);
  void ShowSelectFirst();

  // At load, once: the settings file not read, else the entries of
  // [NetworkPorts] skipped (frmMainSettings.cpp).
  void ShowSettingsProblems();

  // Automatic detection (frmMainDetection.cpp).
  void ConnectDetection();
  void NewDetector();
  void ReleaseDetector();
  // True while a detection owns the port.
  bool Searching() const;
  void Command1_Click();
  // 工具 > 自动查找: Command1's search, which shows the module's own rate in
  // `bt` once it is found.
  void AutoSearch_Click();
  void StartDetection(bool showModuleRate);
  void oAC_StartDetect(int CurCommPort, int CurBaudrate);
  void oAC_EndDetect(int CurCommPort, int CurBaudrate, bool isOK);
  // The detector's reply: true to go on scanning (isContinue).
  bool oAC_RecvData(const ByteFrame& outData);
  void oAC_AllOK();
  void ShowSearchProgress();

  // The tools over the window (frmMainTools.cpp).
  void ConnectTools();
  void Trend_Click();
  // Closes the tools' windows and takes the port back from a session that
  // is left.
  void EndToolsForUnload();

  // Replies.
  void oComm_OnComm();
  void Timer1_Timer();
  void ParseResponse();

  SerialLibrary& library_;
  NetworkSerialLibrary* network_ = nullptr;
  Runtime& runtime_;
  OperatorMessages& messages_;
  QSettings& settings_;

  // Declared before oComm_, which borrows timerPCComm_ and must go first.
  std::unique_ptr<Timer> timer1_;
  std::unique_ptr<Timer> timerPCComm_;
  std::unique_ptr<cComm> oComm_;
  // Borrows oComm_ and timer1_ while it scans; released before oComm_ goes.
  QPointer<cAutoComm> oAC_;

  QWidget* clientArea_ = nullptr;
  WindowControls controls_;
  // The parts; each later one uses the earlier ones.
  std::unique_ptr<MonitorBox> monitor_;
  std::unique_ptr<MainMenus> menus_;
  std::unique_ptr<PortPanel> panel_;
  std::unique_ptr<PortLending> lending_;
  std::unique_ptr<FieldReadings> readings_;

  // What the progress line shows.
  struct SearchState {
    enum Phase { kIdle, kTrying, kFound, kNothingFound } phase = kIdle;
    int port = 0;
    int rate = 0;
    // Started from the menu: the module's rate goes to `bt` when found.
    bool showModuleRate = false;
  } search_;

  std::optional<RefusedSettingsFile> refusedSettings_;
  PortArrivals* arrivals_ = nullptr;
  // The system said ports came or went while the list could not follow.
  bool portsChanged_ = false;
  bool followPosted_ = false;
  // The line a read button's request went over.
  FieldReadings::Line pendingLine_{};
  QPointer<QWidget> trend_;

  bool loaded_ = false;
  bool centred_ = false;
  int32_t pendingCmd_ = 0;
  ByteFrame recvBuf_;
  float decodedValue_ = 0;
};

}  // namespace kv27
