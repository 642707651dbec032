/*
 * Edits a table of COM numbers and network addresses without touching the accepted set until it is
 * valid. The constructor fills one row per known port; the rows are then plain text until accept
 * has Ports parse them. Only when every row passes does accepted_ change and the dialog close;
 * otherwise the first problem shows under the table, and the next edit of a cell clears it.
 */
#include "ui/NetworkPortsDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kv27 {

namespace {

// The first network port a new row gets, clear of the USB adapters' and
// the PC's own serial ports.
constexpr int kFirstSuggestedCom = 21;

// Takes "COM" in any case followed by a number from 1 to kMaxNetworkCom: " com21 " gives 21, while
// "COM0" and a bare "COM" give nothing. toInt would accept "+5", hence the separate test for the
// sign.
std::optional<int> ComNumberOf(const QString& text) {
  const QString t = text.trimmed();
  if (!t.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) return std::nullopt;
  bool ok = false;
  const int n = t.mid(3).toInt(&ok);
  if (!ok || n < 1 || n > NetworkPorts::kMaxNetworkCom || t.mid(3).startsWith('+'))
    return std::nullopt;
  return n;
}

}  // namespace

NetworkPortsDialog::NetworkPortsDialog(const NetworkPorts& ports, QWidget* parent)
    : QDialog(parent), accepted_(ports) {
  setObjectName(QStringLiteral("NetworkPortsDialog"));
  setWindowTitle(tr("网络端口"));
  auto* layout = new QVBoxLayout(this);
  auto* hint = new QLabel(
      tr("串口服务器 (RTU over TCP): tcp://主机:端口\nModbus TCP 网关: mbtcp://主机:端口"), this);
  layout->addWidget(hint);
  table_ = new QTableWidget(0, 2, this);
  table_->setObjectName(QStringLiteral("NetworkPortsTable"));
  table_->setHorizontalHeaderLabels({tr("端口"), tr("地址")});
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->verticalHeader()->setVisible(false);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setMinimumWidth(420);
  layout->addWidget(table_);
  for (const auto& [com, address] : ports.All()) {
    AppendRow(QStringLiteral("COM%1").arg(com), QString::fromStdString(address.Text()));
  }

  auto* rowButtons = new QHBoxLayout;
  add_ = new QPushButton(tr("添加"), this);
  remove_ = new QPushButton(tr("删除"), this);
  rowButtons->addWidget(add_);
  rowButtons->addWidget(remove_);
  rowButtons->addStretch();
  layout->addLayout(rowButtons);

  problem_ = new QLabel(this);
  problem_->setObjectName(QStringLiteral("NetworkPortsProblem"));
  problem_->setStyleSheet(QStringLiteral("color: #b00000"));
  problem_->setWordWrap(true);
  layout->addWidget(problem_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setText(tr("确定"));
  buttons->button(QDialogButtonBox::Cancel)->setText(tr("取消"));
  layout->addWidget(buttons);

  connect(add_, &QPushButton::clicked, this, &NetworkPortsDialog::AddRow);
  connect(remove_, &QPushButton::clicked, this, &NetworkPortsDialog::RemoveSelectedRow);
  connect(buttons, &QDialogButtonBox::accepted, this, &NetworkPortsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &NetworkPortsDialog::reject);
  // Connected after the rows are filled: setItem emits itemChanged too, and while the first rows
  // go in problem_ has not been created yet.
  connect(table_, &QTableWidget::itemChanged, this, [this] { problem_->clear(); });
}

// Both cells get an item, which AddRow and Ports rely on when they dereference item() without a
// null test.
void NetworkPortsDialog::AppendRow(const QString& port, const QString& address) {
  const int row = table_->rowCount();
  table_->insertRow(row);
  table_->setItem(row, kPortColumn, new QTableWidgetItem(port));
  table_->setItem(row, kAddressColumn, new QTableWidgetItem(address));
}

void NetworkPortsDialog::AddRow() {
  QSet<int> taken;
  for (int row = 0; row < table_->rowCount(); ++row) {
    if (const auto n = ComNumberOf(table_->item(row, kPortColumn)->text())) taken.insert(*n);
  }
  // Takes the lowest free number from 21 up: with COM21 and COM22 in the table the new row is
  // COM23. The search stops at kMaxNetworkCom even if that is taken, and Ports then reports the
  // duplicate.
  int com = kFirstSuggestedCom;
  while (taken.contains(com) && com < NetworkPorts::kMaxNetworkCom) ++com;
  AppendRow(QStringLiteral("COM%1").arg(com), QStringLiteral("tcp://"));
  const int row = table_->rowCount() - 1;
  table_->setCurrentCell(row, kAddressColumn);
  table_->editItem(table_->item(row, kAddressColumn));
}

void NetworkPortsDialog::RemoveSelectedRow() {
  const int row = table_->currentRow();
  // currentRow is -1 when no cell is current.
  if (row >= 0) table_->removeRow(row);
}

// Stops at the first bad row and names it counting from 1, as the operator sees it. An empty table
// is valid and gives an empty set of ports.
Result<NetworkPorts> NetworkPortsDialog::Ports() const {
  NetworkPorts ports;
  const auto fail = [](const QString& why) { return Problem{why.toStdString()}; };
  for (int row = 0; row < table_->rowCount(); ++row) {
    const QString portText = table_->item(row, kPortColumn)->text().trimmed();
    const QString addressText = table_->item(row, kAddressColumn)->text().trimmed();
    const auto com = ComNumberOf(portText);
    if (!com) {
      return fail(tr("第 %1 行: 端口 \"%2\" 应为 COM1 ~ COM%3")
                      .arg(row + 1)
                      .arg(portText)
                      .arg(NetworkPorts::kMaxNetworkCom));
    }
    // Compares numbers, not text, so "COM21" and "com21" count as the same port.
    if (ports.Has(*com)) return fail(tr("第 %1 行: COM%2 已经有地址").arg(row + 1).arg(*com));
    const Result<NetworkAddress> address = ParseNetworkAddress(addressText.toStdString());
    if (!address) {
      return fail(tr("第 %1 行: \"%2\" 不是网络地址 (tcp://主机:端口 或 mbtcp://主机:端口)")
                      .arg(row + 1)
                      .arg(addressText));
    }
    ports.Set(*com, *address);
  }
  return ports;
}

void NetworkPortsDialog::accept() {
  const Result<NetworkPorts> ports = Ports();
  if (!ports) {
    problem_->setText(QString::fromStdString(ports.text()));
    return;
  }
  accepted_ = *ports;
  QDialog::accept();
}

}  // namespace kv27
