#pragma once
// 工具 > RS-485 方向控制…: how the tools switch the direction of a half-duplex
// RS-485 line (serial/Rs485.h): not at all (a converter that switches
// itself), by the kernel's RS-485 mode of the port, or by RTS driven around
// each request, high or low while it is sent; and the delays before the
// first byte and after the last one, 0 to 100 ms, which only a mode that
// switches takes.
#include <QDialog>

#include "serial/Rs485.h"

class QComboBox;
class QPushButton;
class QSpinBox;

namespace kv27 {

class Rs485Dialog : public QDialog {
  Q_OBJECT
 public:
  explicit Rs485Dialog(const Rs485Settings& settings, QWidget* parent = nullptr);

  // What the fields say now.
  Rs485Settings Settings() const;

  QComboBox* modeBox() const { return mode_; }
  QSpinBox* beforeBox() const { return before_; }
  QSpinBox* afterBox() const { return after_; }
  QPushButton* okButton() const { return ok_; }

 private:
  void FollowMode();

  QComboBox* mode_ = nullptr;
  QSpinBox* before_ = nullptr;
  QSpinBox* after_ = nullptr;
  QPushButton* ok_ = nullptr;
};

}  // namespace kv27
