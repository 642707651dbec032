#pragma once
// The port panel, 通迅口 (Frame1): the list of the PC's ports (ComboPort),
// the line's rate, stop bits and parity (Combt, StopBit, Parity), "打开"
// (cmdOpenPort) and "关闭" (cmdClosePort), and the remembered port and rate.
// It opens and closes the window's port object with what the operator
// picked.
//
// The port and rate are kept in the settings store (group "Config", keys
// "ComPort" and "Baudrate") as the decimal index of the entry selected at
// the last press of "打开" that found a port selected, whether or not the
// port then opened. A stored value that is absent, not a number or names no
// entry selects no port and the first rate.
//
// "打开" disables the rate, stop bits, parity and the search (Command1) when
// the port opened; after an open that fails they stay open to change, and
// the operator learns why. "关闭" enables them again. While the port is lent
// to a tool, the port, "打开", "关闭" and those four stay as they are.
//
// Where the system tells of ports that come and go, the window lists them
// again as they do (FollowPorts), while the port is closed.
#include <QObject>
#include <QSettings>
#include <QString>
#include <cstdint>
#include <vector>

#include "comm/cComm.h"
#include "serial/SerialLibrary.h"
#include "ui/MonitorBox.h"
#include "ui/OperatorMessages.h"
#include "ui/WindowControls.h"

namespace kv27 {

class PortPanel : public QObject {
  Q_OBJECT
 public:
  // The settings keys, inside the group "Config".
  static constexpr const char* kComPortKey = "Config/ComPort";
  static constexpr const char* kBaudrateKey = "Config/Baudrate";

  PortPanel(const WindowControls& controls, SerialLibrary& library, QSettings& settings,
            OperatorMessages& messages, MonitorBox& monitor);

  // The port object it opens and closes, from the window's load on; null
  // once the window has let it go.
  void Attach(cComm* comm) { comm_ = comm; }
  cComm* Comm() const { return comm_; }
  // At load: lists the ports and selects the remembered one (or says that
  // there is none), then selects the remembered rate.
  void ListPortsAtLoad();
  // Lists the ports again; the selected port stays selected when it is
  // still there. The monitor box names the ports listed.
  void RefreshPortList();
  // Lists the ports again after the system said ports came or went: as
  // RefreshPortList, but without a box when none is left (the monitor says
  // so), and a selected port that went away is selected again once it is
  // back, unless the operator picked another meanwhile.
  void FollowPorts();
  // The port that went away from the list while it was selected ("" when
  // none): FollowPorts selects it again when it is back.
  const QString& AwaitedPort() const { return awaited_; }

  // "打开" and "关闭".
  void Open();
  void Close();
  bool PortOpen() const { return comm_ && comm_->PortOpen(); }
  // "COM3 (/dev/ttyUSB2)": the port the port object has (or had) open.
  QString OpenPortName() const;

  // The port list and "打开" enabled while the port is closed, "关闭" while
  // it is open; all three wait while the port is lent.
  void SetButtonState();
  // The rate, stop bits, parity and the search, unless the port is lent.
  void SetPortSettingsEnabled(bool enabled);
  // While a tool holds the port.
  void SetLent(bool lent) { lent_ = lent; }

  // An entry of the port list: "COM" and the port's number ("COM12"), and
  // the port an entry names.
  static QString EntryOfPort(int32_t port);
  static int32_t PortOfEntry(const QString& entry);

 signals:
  // Another port is selected, or none; not while the list is filled anew
  // (only once it is, when its selection then differs).
  void PortChoiceChanged();

 private:
  // The ports now present, in the list, and `selected` selected when it is
  // among them. False when none is present.
  bool Relist(const QString& selected);
  void LogPortList();
  void FillPortList(const std::vector<int32_t>& ports);
  void RestorePortSelection();
  void RestoreRateSelection();
  void ShowNoPorts();

  const WindowControls& controls_;
  SerialLibrary& library_;
  QSettings& settings_;
  OperatorMessages& messages_;
  MonitorBox& monitor_;
  cComm* comm_ = nullptr;
  bool lent_ = false;
  bool relisting_ = false;
  QString awaited_;
};

}  // namespace kv27
