/*
 * Fills the port list from what the port object finds, keeps the selection across relisting by
 * entry text, and opens or closes the port with the panel's choices. Relisting goes through
 * Relist, which holds relisting_ while the entries change and then emits PortChoiceChanged at most
 * once. awaited_ carries a vanished selection from one FollowPorts to the next, and lent_ holds
 * the controls back. Attach has to come before the listing methods, which use comm_ directly.
 */
#include "ui/PortPanel.h"

#include <QStringList>
#include <algorithm>
#include <initializer_list>

#include "serial/ComPortMap.h"
#include "ui/OperatorTexts.h"
#include "ui/StoredSettings.h"

namespace kv27 {

namespace {

const QString kPortPrefix = QStringLiteral("COM");

}  // namespace

PortPanel::PortPanel(const WindowControls& controls, SerialLibrary& library, QSettings& settings,
                     OperatorMessages& messages, MonitorBox& monitor)
    : controls_(controls),
      library_(library),
      settings_(settings),
      messages_(messages),
      monitor_(monitor) {
  // The port list shows the device of the selected port as its tooltip too.
  auto* ports = controls_.ComboPort;
  // currentIndexChanged also fires for changes made by code, so the tooltip follows those too;
  // relisting_ holds back just the signal.
  connect(ports, &QComboBox::currentIndexChanged, this, [this, ports](int index) {
    ports->setToolTip(index < 0 ? QString() : ports->itemData(index, Qt::ToolTipRole).toString());
    if (!relisting_) emit PortChoiceChanged();
  });
  // The operator's own pick ends the wait for a port that went away.
  connect(ports, &QComboBox::activated, this, [this] { awaited_.clear(); });
}

QString PortPanel::EntryOfPort(int32_t port) { return kPortPrefix + QString::number(port); }

// Cuts off as many characters as the prefix has, without comparing them: "COM12" gives 12, and a
// rest that is no number gives 0.
int32_t PortPanel::PortOfEntry(const QString& entry) {
  return entry.mid(kPortPrefix.size()).toInt();
}

void PortPanel::ListPortsAtLoad() {
  std::vector<int32_t> list;
  const int32_t n = comm_->GetComPortList(list);
  if (n <= 0) {
    ShowNoPorts();
  } else {
    list.resize(size_t(n));
    // The flag covers the filling alone, so a port selected by RestorePortSelection is still
    // announced through PortChoiceChanged.
    relisting_ = true;
    FillPortList(list);
    relisting_ = false;
    RestorePortSelection();
  }
  RestoreRateSelection();
}

void PortPanel::RefreshPortList() {
  if (!Relist(controls_.ComboPort->currentText())) {
    ShowNoPorts();
    return;
  }
  LogPortList();
}

void PortPanel::FollowPorts() {
  auto* combo = controls_.ComboPort;
  // With COM3 selected and unplugged, the first call finds no entry and puts "COM3" in awaited_.
  // The next call sees an empty selection, looks for awaited_ instead, and clears it once COM3 is
  // listed again.
  const QString selected = combo->currentText().isEmpty() ? awaited_ : combo->currentText();
  const bool any = Relist(selected);
  awaited_ = combo->currentIndex() < 0 ? selected : QString();
  if (any) {
    LogPortList();
  } else {
    monitor_.Append(tr("未发现串口!"));
  }
}

// The text is compared, not the index: when COM1 goes and COM3 moves from index 1 to 0, the same
// port is still selected and no signal goes out. A `selected` that is not found gives -1, which
// selects none.
bool PortPanel::Relist(const QString& selected) {
  auto* combo = controls_.ComboPort;
  const QString before = combo->currentText();
  std::vector<int32_t> list;
  const int32_t n = comm_->GetComPortList(list);
  // A negative count is taken as 0, since as a size_t it would become a huge size.
  list.resize(size_t(std::max(n, 0)));
  relisting_ = true;
  FillPortList(list);
  if (!selected.isEmpty()) combo->setCurrentIndex(combo->findText(selected, Qt::MatchExactly));
  relisting_ = false;
  if (combo->currentText() != before) emit PortChoiceChanged();
  return n > 0;
}

void PortPanel::LogPortList() {
  auto* combo = controls_.ComboPort;
  QStringList names;
  for (int i = 0; i < combo->count(); ++i) names << combo->itemText(i);
  monitor_.Append(tr("串口列表: %1").arg(names.join(QStringLiteral(", "))));
}

void PortPanel::FillPortList(const std::vector<int32_t>& ports) {
  auto* combo = controls_.ComboPort;
  combo->clear();
  for (int32_t port : ports) {
    combo->addItem(EntryOfPort(port));
    combo->setItemData(combo->count() - 1, QString::fromStdString(library_.DevicePath(port)),
                       Qt::ToolTipRole);
  }
  // QComboBox selects the first entry by itself when it is added to an empty list; this undoes
  // that, so the callers start from no selection.
  combo->setCurrentIndex(-1);
}

void PortPanel::RestorePortSelection() {
  // The stored value is the index of the entry selected at the last open;
  // it selects that same entry. Anything else selects none.
  auto* combo = controls_.ComboPort;
  const auto index = StoredInteger(settings_, kComPortKey);
  // The index counts places in the list, not port numbers: a stored 1 with COM3 and COM7 listed
  // selects COM7, and 2 selects none.
  combo->setCurrentIndex(index && *index >= 0 && *index < combo->count() ? *index : -1);
}

void PortPanel::RestoreRateSelection() {
  // Absent, not a number or naming no entry: the first rate.
  auto* combo = controls_.Combt;
  const auto index = StoredInteger(settings_, kBaudrateKey);
  combo->setCurrentIndex(index && *index >= 0 && *index < combo->count() ? *index : 0);
}

void PortPanel::ShowNoPorts() {
  messages_.Show({MessageIcon::kInformation, tr("警告"), tr("未发现串口!")});
}

// Works from PortOpen() and lent_ as they are now, so call it after either changes; SetLent by
// itself updates no control.
void PortPanel::SetButtonState() {
  const bool open = PortOpen();
  // While a tool works on the port, the port stays as it is.
  const bool free = !lent_;
  controls_.ComboPort->setEnabled(!open && free);
  controls_.cmdOpenPort->setEnabled(!open && free);
  controls_.cmdClosePort->setEnabled(open && free);
}

void PortPanel::SetPortSettingsEnabled(bool enabled) {
  const auto& c = controls_;
  for (QWidget* w : std::initializer_list<QWidget*>{c.Command1, c.Combt, c.StopBit, c.Parity}) {
    // While the port is lent, a call with true disables these too, so they need another call after
    // the lending ends.
    w->setEnabled(enabled && !lent_);
  }
}

void PortPanel::Open() {
  auto* ports = controls_.ComboPort;
  const QString entry = ports->currentText();
  if (entry.isEmpty() || !comm_) return;
  const int32_t port = PortOfEntry(entry);
  const int32_t rate = controls_.Combt->currentText().toInt();
  // Stop bits and parity are passed as list positions, while the rate is passed as the number its
  // entry shows.
  const int32_t stop = controls_.StopBit->currentIndex();
  const int32_t parity = controls_.Parity->currentIndex();

  const cComm::OpenResult result = comm_->OpenComm(port, rate, stop, parity);
  SetButtonState();
  settings_.setValue(QString::fromLatin1(kComPortKey), QString::number(ports->currentIndex()));
  settings_.setValue(QString::fromLatin1(kBaudrateKey),
                     QString::number(controls_.Combt->currentIndex()));
  // Writes the values out now instead of leaving that to QSettings' own later sync.
  settings_.sync();

  if (comm_->PortOpen()) {
    SetPortSettingsEnabled(false);
    return;
  }
  // The line settings stay open to change, and the operator learns why.
  messages_.Show({MessageIcon::kWarning, QString(),
                  OpenFailureText(port, QString::fromStdString(library_.DevicePath(port)), result,
                                  comm_->LastSioError(), rate,
                                  QString::fromStdString(library_.SystemReason(port)))});
}

// Without a port object PortOpen() is false, so the controls still go to their closed state.
void PortPanel::Close() {
  if (comm_) comm_->CloseComm();
  SetButtonState();
  SetPortSettingsEnabled(true);
}

QString PortPanel::OpenPortName() const {
  const int port = comm_->PortSettings().port;
  return QString::fromStdString(PortName(port, library_.DevicePath(port)));
}

}  // namespace kv27
