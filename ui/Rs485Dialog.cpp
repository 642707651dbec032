/*
 * Lets the operator choose how the direction of an RS-485 line is switched and how long to wait
 * around a transmission. The constructor fills the fields from the settings given, and Settings()
 * builds a fresh value from the fields, so the caller has to read the choice back itself.
 * FollowMode keeps the delay boxes enabled just while the chosen mode switches.
 */
#include "ui/Rs485Dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kv27 {

Rs485Dialog::Rs485Dialog(const Rs485Settings& settings, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Rs485Dialog"));
  setWindowTitle(tr("RS-485 方向控制"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  mode_ = new QComboBox(this);
  mode_->setObjectName(QStringLiteral("Rs485Mode"));
  for (const Rs485Mode mode : kRs485Modes) {
    QString text;
    switch (mode) {
      case Rs485Mode::kOff: text = tr("不切换 (转换器自动切换)"); break;
      case Rs485Mode::kKernel: text = tr("内核的 RS-485 模式"); break;
      case Rs485Mode::kRtsOnSend: text = tr("RTS 发送时为高 (rts-on-send)"); break;
      case Rs485Mode::kRtsAfterSend: text = tr("RTS 发送时为低 (rts-after-send)"); break;
    }
    // Settings() finds the mode again by this name, not by the text shown, so the text can be
    // translated or reworded freely.
    mode_->addItem(text, QString::fromLatin1(Rs485ModeName(mode).data()));
  }
  form->addRow(tr("方向切换:"), mode_);
  const auto delayBox = [this](const char* name, int value) {
    auto* box = new QSpinBox(this);
    box->setObjectName(QString::fromLatin1(name));
    // The range has to come before the value: a new QSpinBox stops at 99 and would cut a delay of
    // 100 down to 99.
    box->setRange(0, kMostRtsDelayMs);
    box->setSuffix(QStringLiteral(" ms"));
    box->setValue(value);
    return box;
  };
  before_ = delayBox("RtsDelayBefore", settings.delayBeforeMs);
  after_ = delayBox("RtsDelayAfter", settings.delayAfterMs);
  form->addRow(tr("发送前延时:"), before_);
  form->addRow(tr("发送后延时:"), after_);
  layout->addLayout(form);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setText(tr("确定"));
  buttons->button(QDialogButtonBox::Cancel)->setText(tr("取消"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  mode_->setCurrentIndex(mode_->findData(QString::fromLatin1(Rs485ModeName(settings.mode).data())));
  connect(mode_, &QComboBox::currentIndexChanged, this, &Rs485Dialog::FollowMode);
  // Called by hand, since the mode was selected before the signal was connected.
  FollowMode();
}

Rs485Settings Rs485Dialog::Settings() const {
  Rs485Settings s;
  s.mode = Rs485ModeOfName(mode_->currentData().toString().toStdString()).value_or(Rs485Mode::kOff);
  // Disabled boxes keep their numbers, so the delays are returned even with kOff.
  s.delayBeforeMs = before_->value();
  s.delayAfterMs = after_->value();
  return s;
}

void Rs485Dialog::FollowMode() {
  const bool switches = Settings().mode != Rs485Mode::kOff;
  before_->setEnabled(switches);
  after_->setEnabled(switches);
}

}  // namespace kv27
