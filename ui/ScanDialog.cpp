/*
 * Probes a range of station addresses over a borrowed session and shows what answers as it comes
 * in. StartScan begins the work, clears the last results and hands the client two callbacks:
 * OnProbe sorts a result into the found stations, the problems or neither, and OnDone closes the
 * scan. state_ decides what may happen next, and Render rebuilds the texts and enabled buttons
 * from it and the counters, so a handler changes the fields first and then calls Render. Row i of
 * the list belongs to found_[i]; both must grow and be cleared together.
 */
#include "ui/ScanDialog.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "device/RegisterMap.h"
#include "master/LineOpener.h"
#include "ui/ToolTexts.h"

namespace kv27 {

namespace {

// A reply that passed no check: something answered, garbled.
bool Garbled(const MasterResult& r) {
  // A timeout is left out, as it means that nobody answered, and so is an exception, which is a
  // well-formed answer.
  return r.outcome == MasterOutcome::kCrcError || r.outcome == MasterOutcome::kMismatch ||
         r.outcome == MasterOutcome::kIncomplete;
}

}  // namespace

ScanDialog::ScanDialog(ToolHost& host, QWidget* parent) : QDialog(parent), work_(host) {
  setObjectName(QStringLiteral("ScanDialog"));
  rangeLabel_ = new QLabel(this);
  toLabel_ = new QLabel(this);
  from_ = new QSpinBox(this);
  from_->setObjectName(QStringLiteral("ScanFrom"));
  to_ = new QSpinBox(this);
  to_->setObjectName(QStringLiteral("ScanTo"));
  for (QSpinBox* box : {from_, to_}) box->setRange(kMinStationAddress, kMaxStationAddress);
  from_->setValue(kMinStationAddress);
  to_->setValue(kMaxStationAddress);
  start_ = new QPushButton(this);
  start_->setObjectName(QStringLiteral("ScanStart"));
  stop_ = new QPushButton(this);
  stop_->setObjectName(QStringLiteral("ScanStop"));
  whereLabel_ = new QLabel(this);
  whereLabel_->setObjectName(QStringLiteral("ScanLine"));
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("ScanProgress"));
  timeLeft_ = new QLabel(this);
  timeLeft_->setObjectName(QStringLiteral("ScanTimeLeft"));
  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("ScanFound"));
  list_->setColumnCount(3);
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  list_->header()->setStretchLastSection(true);
  problemsBox_ = new QPlainTextEdit(this);
  problemsBox_->setObjectName(QStringLiteral("ScanProblems"));
  problemsBox_->setReadOnly(true);
  problemsBox_->setMaximumHeight(70);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("ScanStatus"));
  status_->setWordWrap(true);
  buttons_ = new QDialogButtonBox(QDialogButtonBox::Close, this);

  connect(start_, &QPushButton::clicked, this, &ScanDialog::StartScan);
  connect(stop_, &QPushButton::clicked, this, &ScanDialog::StopScan);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(list_, &QTreeWidget::itemSelectionChanged, this, &ScanDialog::OnSelection);
  for (QSpinBox* box : {from_, to_}) {
    connect(box, &QSpinBox::valueChanged, this, [this] { Render(); });
  }

  auto* range = new QHBoxLayout;
  range->addWidget(rangeLabel_);
  range->addWidget(from_);
  range->addWidget(toLabel_);
  range->addWidget(to_);
  range->addStretch(1);
  range->addWidget(start_);
  range->addWidget(stop_);
  auto* progressRow = new QHBoxLayout;
  progressRow->addWidget(progress_, 1);
  progressRow->addWidget(timeLeft_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(range);
  layout->addWidget(whereLabel_);
  layout->addLayout(progressRow);
  layout->addWidget(list_, 1);
  layout->addWidget(problemsBox_);
  layout->addWidget(status_);
  layout->addWidget(buttons_);
  resize(520, 420);
  Render();
}

ScanDialog::~ScanDialog() = default;

double ScanDialog::TimeLeftMs() const {
  // current_ is the last address reported, or first_ - 1 before any: for 10 to 12 it starts at 9,
  // leaving 3 probes, and 2 once station 10 has reported.
  const int left = state_ == State::kScanning ? last_ - current_ : 0;
  return std::max(0, left) * probeCostMs_;
}

void ScanDialog::StartScan() {
  if (state_ == State::kScanning) return;
  // The boxes may be filled in either order: 20 and 10 scan 10 to 20.
  first_ = std::min(from_->value(), to_->value());
  last_ = std::max(from_->value(), to_->value());
  if (!work_.Begin()) {
    // Nothing has been cleared yet, so an earlier scan's stations stay listed.
    state_ = State::kRefused;
    return Render();
  }
  ToolSession& session = work_.session();
  const LineFormat line = session.line();
  const int timeout = ProbeTimeoutMs(line);
  // Fixed for the whole scan. The time left is this cost times the addresses left, so it drops as
  // probes report and not in between.
  probeCostMs_ = ScanProbeCostMs(line, timeout, session.master().Retries());
  // A network port's name holds its address, which says what the line is;
  // the rate and format are not sent over the network.
  where_ = session.networkPort()
               ? session.portName()
               : tr("%1，%2").arg(session.portName(), QString::fromStdString(LineText(line)));
  found_.clear();
  problems_.clear();
  list_->clear();
  chosen_ = 0;
  probed_ = 0;
  current_ = first_ - 1;
  state_ = State::kScanning;
  Render();
  // State and counters are ready before this call because the callbacks work on them. The hits
  // handed over at the end go unused, since the list is built probe by probe.
  session.client().Scan(
      first_, last_, timeout,
      work_.Guard([this](int address, const MasterResult& r) { OnProbe(address, r); }),
      work_.Guard([this](std::vector<ScanHit>) { OnDone(); }));
}

void ScanDialog::StopScan() {
  // Guards Finished as well: a second stop, or one after the end, emits nothing.
  if (state_ != State::kScanning) return;
  work_.End();
  state_ = State::kStopped;
  Render();
  emit Finished();
}

void ScanDialog::OnProbe(int address, const MasterResult& r) {
  ++probed_;
  current_ = address;
  // An exception counts as found, since a station had to be there to send it. Outcomes in neither
  // branch, such as a timeout, just move the progress on.
  if (r.outcome == MasterOutcome::kOk || r.outcome == MasterOutcome::kException) {
    AddFound({address, r});
  } else if (Garbled(r)) {
    problems_.push_back({address, r});
  }
  Render();
}

void ScanDialog::OnDone() {
  // This runs inside a callback of the session's own client, unlike StopScan and reject, which
  // call End.
  work_.EndSoon();
  state_ = State::kDone;
  Render();
  emit Finished();
}

void ScanDialog::AddFound(const ScanHit& hit) {
  // Stored before the row exists, because Render looks up found_ for every row with at(), which
  // throws when the vector is the shorter one.
  found_.push_back(hit);
  auto* item = new QTreeWidgetItem(list_);
  item->setData(kAddressColumn, Qt::UserRole, hit.address);
  item->setText(kAddressColumn, QString::number(hit.address));
  item->setTextAlignment(kAddressColumn, Qt::AlignRight | Qt::AlignVCenter);
  if (hit.result.ok() && !hit.result.registers.empty()) {
    item->setText(kIdColumn, QString::number(hit.result.registers[0]));
    item->setTextAlignment(kIdColumn, Qt::AlignRight | Qt::AlignVCenter);
  }
}

void ScanDialog::OnSelection() {
  const auto selected = list_->selectedItems();
  // Clearing the list for a new scan can lead here with nothing selected, when found_ is already
  // empty but rows may remain; Render could then throw in at().
  if (selected.isEmpty()) return;
  chosen_ = selected.front()->data(kAddressColumn, Qt::UserRole).toInt();
  work_.host().SetStationAddressField(chosen_);
  Render();
}

void ScanDialog::reject() {
  // The Close button and Escape both end here. A running scan is ended first and Finished emitted
  // before the dialog closes; Render is skipped, as the window is going away.
  if (state_ == State::kScanning) {
    work_.End();
    state_ = State::kStopped;
    emit Finished();
  }
  QDialog::reject();
}

void ScanDialog::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) Render();
  QDialog::changeEvent(event);
}

QString ScanDialog::StatusText() const {
  QString text;
  switch (state_) {
    case State::kIdle: text = tr("选择地址范围，按“开始”。"); break;
    case State::kRefused: text = tr("没有开始扫描。"); break;
    // The address being asked is taken as the one after the last reported, which relies on Scan
    // reporting in ascending order.
    case State::kScanning: text = tr("正在询问站 %1…").arg(std::max(current_ + 1, first_)); break;
    case State::kStopped:
      text = tr("已停止 (已询问 %1 个地址)，找到 %2 个站。").arg(probed_).arg(found_.size());
      break;
    case State::kDone:
      text = found_.empty() ? tr("从 %1 到 %2 没有站应答 (%3)。").arg(first_).arg(last_).arg(where_)
                            : tr("扫描完毕，找到 %1 个站。").arg(found_.size());
      break;
  }
  if (chosen_ > 0) text += QLatin1Char(' ') + tr("站地址 %1 已填入“地址”。").arg(chosen_);
  else if (!found_.empty()) text += QLatin1Char(' ') + tr("选中一个站即可将其地址填入“地址”。");
  return text;
}

QString ScanDialog::TimeLeftText() const {
  if (state_ != State::kScanning) return QString();
  return tr("剩余时间 %1").arg(MinutesSecondsText(TimeLeftMs()));
}

QString ScanDialog::ProblemsText() const {
  QStringList lines;
  for (const Problem& p : problems_) {
    lines << tr("站 %1: %2").arg(p.address).arg(ProblemText(p.result));
  }
  return lines.join(QLatin1Char('\n'));
}

void ScanDialog::Render() {
  setWindowTitle(tr("扫描站地址"));
  rangeLabel_->setText(tr("站地址从"));
  toLabel_->setText(tr("到"));
  start_->setText(tr("开始"));
  stop_->setText(tr("停止"));
  list_->setHeaderLabels({tr("站地址"), tr("硬件 ID"), tr("应答")});
  for (int i = 0; i < list_->topLevelItemCount(); ++i) {
    const ScanHit& hit = found_.at(size_t(i));
    list_->topLevelItem(i)->setText(kAnswerColumn,
                                    hit.result.ok() ? tr("正常") : ProblemText(hit.result));
  }
  const bool scanning = state_ == State::kScanning;
  whereLabel_->setText(where_.isEmpty() ? QString() : tr("串口: %1").arg(where_));
  whereLabel_->setVisible(!where_.isEmpty());
  // Before the first scan both ends are 0, which gives 0 to 1 and an empty bar; a range of 0 to 0
  // would make QProgressBar show its busy indicator. The range is set before the value, since a
  // value outside it is ignored.
  progress_->setRange(0, std::max(1, last_ - first_ + 1));
  progress_->setValue(state_ == State::kDone ? progress_->maximum() : probed_);
  timeLeft_->setText(TimeLeftText());
  problemsBox_->setPlainText(ProblemsText());
  problemsBox_->setVisible(!problems_.empty());
  status_->setText(StatusText());
  start_->setEnabled(!scanning);
  stop_->setEnabled(scanning);
  from_->setEnabled(!scanning);
  to_->setEnabled(!scanning);
  buttons_->button(QDialogButtonBox::Close)->setText(tr("关闭"));
}

ScanDialog* StartScanTool(ToolHost& host, QWidget* parent) {
  if (!RequireOpenPort(host, ScanDialog::tr("扫描站地址"))) return nullptr;
  auto* dialog = new ScanDialog(host, parent);
  // The dialog deletes itself on closing, so the returned pointer must not be used after that.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->show();
  return dialog;
}

}  // namespace kv27
