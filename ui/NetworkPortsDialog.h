#pragma once
// 工具 > 网络端口…: the network ports of the settings ([NetworkPorts],
// COM21=tcp://10.0.0.5:4001), one row each, added, edited and removed here.
// A row is a COM number (COM1 ... COM100) and an address: tcp://HOST:PORT for
// a serial device server passing RTU frames, mbtcp://HOST:PORT for a Modbus
// TCP gateway. 确定 takes the rows only when every one is sound; otherwise
// the first problem is shown below the table and the dialog stays.
#include <QDialog>

#include "base/Result.h"
#include "serial/network/NetworkPorts.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace kv27 {

class NetworkPortsDialog : public QDialog {
  Q_OBJECT
 public:
  enum Column { kPortColumn, kAddressColumn };

  explicit NetworkPortsDialog(const NetworkPorts& ports, QWidget* parent = nullptr);

  // The rows as network ports, or the problem of the first row that is not
  // sound, in the language in force.
  Result<NetworkPorts> Ports() const;
  // What 确定 took.
  const NetworkPorts& Accepted() const { return accepted_; }

  // 添加: a new row at the first free COM number from COM21, its address
  // to be typed. 删除: the selected row.
  void AddRow();
  void RemoveSelectedRow();

  QTableWidget* table() const { return table_; }
  QPushButton* addButton() const { return add_; }
  QPushButton* removeButton() const { return remove_; }
  QPushButton* okButton() const { return ok_; }
  QLabel* problemLabel() const { return problem_; }

  void accept() override;

 private:
  void AppendRow(const QString& port, const QString& address);

  QTableWidget* table_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* remove_ = nullptr;
  QPushButton* ok_ = nullptr;
  QLabel* problem_ = nullptr;
  NetworkPorts accepted_;
};

}  // namespace kv27
