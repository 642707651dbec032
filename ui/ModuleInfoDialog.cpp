/*
 * Reads four values from the module over the window's open port and shows them as text.
 * StartModuleInfo creates the dialog and calls Run, which borrows the session through work_ and
 * starts the read; the callback stores the readings, sets state_ and emits Done. Render draws from
 * state_, address_, port_ and readings_ alone, so it can run at any moment, a language change
 * included.
 */
#include "ui/ModuleInfoDialog.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "ui/ToolTexts.h"

namespace kv27 {

namespace {

// What the dialog reads, in the order of its lines.
std::vector<SettingRef> InfoReads() {
  std::vector<SettingRef> refs;
  // The names must match those InfoText compares: a name added here alone is read but gets no
  // line.
  for (const char* name : {"module-type", "firmware", "hardware-id", "status"}) {
    refs.push_back({FindSetting(name), 0});
  }
  return refs;
}

// "0x0027": the register in hex, as the description writes it.
QString Hex(const SettingReading& r) {
  return QString::fromStdString(LogicalText(*r.ref.row, *r.raw));
}

}  // namespace

// Walks the 16 bits from the lowest up, so the names come in bit order: 0x0004 has only bit 2 set
// and gives one name. A set bit with no name here appears by its number, so none is dropped.
QString StatusBitsText(uint16_t status) {
  QStringList names;
  for (int bit = 0; bit < 16; ++bit) {
    const uint16_t mask = uint16_t(1u << bit);
    if (!(status & mask)) continue;
    if (mask == kStatusCh1Fault) {
      names << ModuleInfoDialog::tr("CH1 读数出错");
    } else if (mask == kStatusCh2Fault) {
      names << ModuleInfoDialog::tr("CH2 读数出错");
    } else if (mask == kStatusRestartDue) {
      names << ModuleInfoDialog::tr("需要重启: 线路设置已写入, 尚未生效");
    } else {
      names << ModuleInfoDialog::tr("位 %1").arg(bit);
    }
  }
  return names.isEmpty() ? ModuleInfoDialog::tr("无") : names.join(QStringLiteral("; "));
}

ModuleInfoDialog::ModuleInfoDialog(ToolHost& host, QWidget* parent) : QDialog(parent), work_(host) {
  setObjectName(QStringLiteral("ModuleInfoDialog"));
  where_ = new QLabel(this);
  where_->setObjectName(QStringLiteral("ModuleInfoWhere"));
  info_ = new QLabel(this);
  info_->setObjectName(QStringLiteral("ModuleInfoText"));
  info_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  buttons_ = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(where_);
  layout->addWidget(info_, 1);
  layout->addWidget(buttons_);
  Render();
}

ModuleInfoDialog::~ModuleInfoDialog() = default;

void ModuleInfoDialog::Run() {
  // Old values go first, so a second run shows none of them while reading or after a refusal.
  readings_.clear();
  if (!work_.Begin()) {
    state_ = State::kRefused;
    Render();
    emit Done();
    return;
  }
  state_ = State::kReading;
  ToolSession& session = work_.session();
  // Kept as copies because Render still needs them after the session has been given back.
  address_ = session.client().address();
  port_ = session.portName();
  session.client().Read(InfoReads(), work_.Guard([this](std::vector<SettingReading> readings) {
    work_.EndSoon();
    readings_ = std::move(readings);
    const bool all = std::all_of(readings_.begin(), readings_.end(),
                                 [](const SettingReading& r) { return r.ok(); });
    state_ = all ? State::kRead : State::kFailed;
    Render();
    emit Done();
  }));
  Render();
}

QString ModuleInfoDialog::InfoText() const {
  QStringList lines;
  for (const SettingReading& r : readings_) {
    const std::string_view name = r.ref.row->name;
    QString value;
    // A failed reading keeps its line, with the problem in place of the value. This test comes
    // first because the branches below dereference raw unchecked.
    if (!r.ok()) {
      value = ProblemText(r.result);
    } else if (name == "module-type") {
      value = QStringLiteral("%1 (%2)").arg(
          Hex(r), *r.raw == kModuleTypeCode ? QStringLiteral("KV27") : tr("不是 KV27"));
    } else if (name == "status") {
      value = QStringLiteral("%1 (%2)").arg(Hex(r), StatusBitsText(*r.raw));
    } else {
      value = QString::fromStdString(r.value.display);
    }
    if (name == "module-type") lines << tr("模块型号: %1").arg(value);
    if (name == "firmware") lines << tr("固件版本: %1").arg(value);
    if (name == "hardware-id") lines << tr("硬件 ID: %1").arg(value);
    if (name == "status") lines << tr("状态: %1").arg(value);
  }
  return lines.join(QLatin1Char('\n'));
}

void ModuleInfoDialog::reject() {
  // Closing in the middle of a read ends the work first and records kStopped; in the other states
  // there is no read to end.
  if (state_ == State::kReading) {
    work_.End();
    state_ = State::kStopped;
  }
  QDialog::reject();
}

void ModuleInfoDialog::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) Render();
  QDialog::changeEvent(event);
}

void ModuleInfoDialog::Render() {
  setWindowTitle(tr("关于模块"));
  switch (state_) {
    case State::kNotStarted:
    case State::kRefused:
    case State::kStopped: where_->clear(); break;
    case State::kReading:
      where_->setText(tr("正在读取 %1 站 %2 的模块信息…").arg(port_).arg(address_));
      break;
    case State::kRead:
    case State::kFailed: where_->setText(tr("%1 站 %2:").arg(port_).arg(address_)); break;
  }
  info_->setText(InfoText());
  buttons_->button(QDialogButtonBox::Close)->setText(tr("关闭"));
}

ModuleInfoDialog* StartModuleInfo(ToolHost& host, QWidget* parent) {
  if (!RequireOpenPort(host, ModuleInfoDialog::tr("关于模块"))) return nullptr;
  // The unique_ptr owns the dialog until release(), so the early return on a refusal destroys it.
  // Once shown, WA_DeleteOnClose makes it delete itself on closing, so the caller must not delete
  // the pointer or use it after that.
  auto dialog = std::make_unique<ModuleInfoDialog>(host, parent);
  dialog->Run();
  if (dialog->state() == ModuleInfoDialog::State::kRefused) return nullptr;
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->show();
  return dialog.release();
}

}  // namespace kv27
