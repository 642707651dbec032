#pragma once
// The main window's controls as typed pointers, under the window's own names
// (the object names the layout gives them; MainWindowLayout.h has the
// table). Found once, when the window is built: a control the layout lacks,
// of another kind than its member or named twice stops the window there, not
// on the first press that needs it. The groups (Frame1, ...) only hold
// controls and have no member.
//
// The request catalogue and the reply decoder (device/, which knows no
// widgets) name their buttons and fields by those names; Button(), Text()
// and List() give the member of such a name.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <string_view>

#include "base/Result.h"

namespace kv27 {

struct WindowControls {
  // On the window itself.
  QLabel* Label5 = nullptr;              // the title, KV27调试软件
  QPushButton* Command38 = nullptr;      // 重启模块
  QPlainTextEdit* txtMonitor = nullptr;  // the monitor box
  QPushButton* Command23 = nullptr;      // CLR, clears the monitor box
  QLabel* MAV = nullptr;                 // the engineering value (hidden)

  // 通迅口 (Frame1): the PC's port.
  QComboBox* ComboPort = nullptr;
  QComboBox* Combt = nullptr;
  QComboBox* StopBit = nullptr;
  QComboBox* Parity = nullptr;
  QPushButton* cmdClosePort = nullptr;
  QPushButton* cmdOpenPort = nullptr;
  QPushButton* Command1 = nullptr;  // 自动查找 (hidden)

  // 通道选择 (Frame4), 地址 (Frame15).
  QComboBox* CHx = nullptr;
  QLineEdit* Slaveaddr = nullptr;

  // 实时AD值（12Bit) (Frame3), ID (Frame11), 实时物理量值 (Frame6).
  QLineEdit* CH_data = nullptr;
  QPushButton* Command8 = nullptr;
  QLineEdit* random_ID = nullptr;
  QPushButton* Command29 = nullptr;
  QLineEdit* Conversion_data = nullptr;
  QPushButton* Command9 = nullptr;

  // 站地址设置 (Frame5).
  QPushButton* Command21 = nullptr;
  QLineEdit* fhGPRSaddr = nullptr;
  QPushButton* Command20 = nullptr;

  // 满量程偏移值设置 (Frame2).
  QPushButton* Command3 = nullptr;
  QLineEdit* Fullset = nullptr;
  QPushButton* Command2 = nullptr;
  QPushButton* Command24 = nullptr;  // Reset

  // 设备温度 (Frame16).
  QLineEdit* device_Temp = nullptr;
  QPushButton* Command37 = nullptr;

  // 物理量设置 (Frame8).
  QPushButton* Command11 = nullptr;
  QLineEdit* Conversion_H = nullptr;
  QPushButton* Command10 = nullptr;
  QPushButton* Command13 = nullptr;
  QLineEdit* Conversion_L = nullptr;
  QPushButton* Command12 = nullptr;

  // 停止位 (Frame24), 校验 (Frame23), 输入类型 (Frame12), 波特率 (Frame7).
  QPushButton* Command64 = nullptr;
  QComboBox* usart_stop = nullptr;
  QPushButton* Command65 = nullptr;
  QPushButton* Command60 = nullptr;
  QComboBox* usart_PS = nullptr;
  QPushButton* Command55 = nullptr;
  QPushButton* Command31 = nullptr;
  QComboBox* IN_Type = nullptr;
  QPushButton* Command30 = nullptr;
  QPushButton* Command6 = nullptr;
  QComboBox* bt = nullptr;
  QPushButton* Command7 = nullptr;

  // The hidden 16-bit readings (Frame13, Frame17, Frame19).
  QLineEdit* CH_data16Bit = nullptr;
  QPushButton* Command32 = nullptr;
  QLineEdit* CH_data16BitX2 = nullptr;
  QPushButton* Command39 = nullptr;
  QLineEdit* CH_data16BitSU = nullptr;
  QPushButton* Command40 = nullptr;

  // The member named `name`, when it is of the kind asked for; else nullptr.
  QPushButton* Button(std::string_view name) const;
  QLineEdit* Text(std::string_view name) const;
  QComboBox* List(std::string_view name) const;
  // The member named `name`, of any kind; else nullptr.
  QWidget* Named(std::string_view name) const;
};

// Every member, found inside `area` by its name; or the first control that
// is missing, of another kind than its member or there twice.
Result<WindowControls> FindWindowControls(const QWidget& area);

// FindWindowControls, or the end of the program with its problem (qFatal,
// in every build type).
WindowControls RequireWindowControls(const QWidget& area);

}  // namespace kv27
