/*
 * Sets up a batch of modules one after another from a profile file, each with its own station
 * address, and lists the results. StartRun checks the files, takes the port, checks the plan and
 * creates a Commissioning run, whose signals then drive the dialog: OnStatus keeps the latest
 * status, OnModule adds a row and OnFinished stores the summary. Render turns that state into
 * texts and enabled controls, so it is called after each change. The run works on the port
 * session's master and must be gone before that session is given up.
 */
#include "ui/CommissionDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "device/RegisterMap.h"
#include "jobs/BackupFile.h"
#include "ui/ToolTexts.h"

namespace kv27 {

namespace {

// A free function has no tr of its own, so it borrows the dialog's translation context. The double
// semicolon separates the two filters.
QString ReportFileFilter() { return CommissionDialog::tr("报告 (*.csv);;所有文件 (*)"); }

}  // namespace

CommissionDialog::CommissionDialog(ToolHost& host, QWidget* parent) : QDialog(parent), work_(host) {
  setObjectName(QStringLiteral("CommissionDialog"));
  profileLabel_ = new QLabel(this);
  profile_ = new QLineEdit(this);
  profile_->setObjectName(QStringLiteral("CommissionProfile"));
  profileChoose_ = new QPushButton(this);
  profileChoose_->setObjectName(QStringLiteral("CommissionProfileChoose"));
  firstLabel_ = new QLabel(this);
  first_ = new QSpinBox(this);
  first_->setObjectName(QStringLiteral("CommissionFirst"));
  first_->setRange(kMinStationAddress, kMaxStationAddress);
  first_->setValue(kMinStationAddress + 1);
  countLabel_ = new QLabel(this);
  count_ = new QSpinBox(this);
  count_->setObjectName(QStringLiteral("CommissionCount"));
  // 0 is the lowest value and means no limit; Render gives it a text of its own, and StatusText
  // then leaves out the total.
  count_->setRange(0, kMaxStationAddress);
  count_->setValue(10);
  reportLabel_ = new QLabel(this);
  report_ = new QLineEdit(this);
  report_->setObjectName(QStringLiteral("CommissionReport"));
  reportChoose_ = new QPushButton(this);
  reportChoose_->setObjectName(QStringLiteral("CommissionReportChoose"));
  modes_ = new QGroupBox(this);
  // Both radio buttons are children of the group box, and that shared parent is what makes them
  // exclude each other.
  alone_ = new QRadioButton(modes_);
  alone_->setObjectName(QStringLiteral("CommissionAlone"));
  alone_->setChecked(true);
  bus_ = new QRadioButton(modes_);
  bus_->setObjectName(QStringLiteral("CommissionBus"));
  from_ = new QSpinBox(modes_);
  from_->setObjectName(QStringLiteral("CommissionFrom"));
  from_->setRange(kMinStationAddress, kMaxStationAddress);
  from_->setValue(kDefaultStationAddress);
  start_ = new QPushButton(this);
  start_->setObjectName(QStringLiteral("CommissionStart"));
  stop_ = new QPushButton(this);
  stop_->setObjectName(QStringLiteral("CommissionStop"));
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("CommissionStatus"));
  status_->setWordWrap(true);
  status_->setAlignment(Qt::AlignCenter);
  status_->setMinimumHeight(64);
  QFont large = status_->font();
  // A label font of 10 points becomes 18.
  large.setPointSizeF(large.pointSizeF() * 1.8);
  large.setBold(true);
  status_->setFont(large);
  table_ = new QTreeWidget(this);
  table_->setObjectName(QStringLiteral("CommissionModules"));
  table_->setColumnCount(5);
  table_->setRootIsDecorated(false);
  table_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table_->header()->setStretchLastSection(true);
  buttons_ = new QDialogButtonBox(QDialogButtonBox::Close, this);

  connect(profileChoose_, &QPushButton::clicked, this, &CommissionDialog::ChooseProfile);
  connect(reportChoose_, &QPushButton::clicked, this, &CommissionDialog::ChooseReport);
  connect(start_, &QPushButton::clicked, this, &CommissionDialog::StartRun);
  connect(stop_, &QPushButton::clicked, this, &CommissionDialog::StopRun);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The search address field is usable only in bus mode, so switching the mode has to redraw the
  // enabled states.
  connect(bus_, &QRadioButton::toggled, this, [this] { Render(); });

  auto* files = new QGridLayout;
  files->addWidget(profileLabel_, 0, 0);
  files->addWidget(profile_, 0, 1);
  files->addWidget(profileChoose_, 0, 2);
  files->addWidget(reportLabel_, 1, 0);
  files->addWidget(report_, 1, 1);
  files->addWidget(reportChoose_, 1, 2);
  auto* numbers = new QHBoxLayout;
  numbers->addWidget(firstLabel_);
  numbers->addWidget(first_);
  numbers->addSpacing(12);
  numbers->addWidget(countLabel_);
  numbers->addWidget(count_);
  numbers->addStretch(1);
  auto* modes = new QGridLayout(modes_);
  modes->addWidget(alone_, 0, 0, 1, 2);
  modes->addWidget(bus_, 1, 0);
  modes->addWidget(from_, 1, 1);
  modes->setColumnStretch(2, 1);
  auto* run = new QHBoxLayout;
  run->addStretch(1);
  run->addWidget(start_);
  run->addWidget(stop_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(files);
  layout->addLayout(numbers);
  layout->addWidget(modes_);
  layout->addLayout(run);
  layout->addWidget(status_);
  layout->addWidget(table_, 1);
  layout->addWidget(buttons_);
  resize(600, 520);
  Render();
}

CommissionDialog::~CommissionDialog() = default;

void CommissionDialog::ChooseProfile() {
  const QString path = work_.host().ToolMessages().AskOpenFileName(
      tr("选择配置文件"), profile_->text(), BackupFileFilter());
  // An empty path means the question was cancelled; the field keeps what it had.
  if (!path.isEmpty()) profile_->setText(QDir::toNativeSeparators(path));
}

void CommissionDialog::ChooseReport() {
  const QString path = work_.host().ToolMessages().AskSaveFileName(
      tr("选择报告文件"), report_->text(), ReportFileFilter());
  if (!path.isEmpty()) report_->setText(QDir::toNativeSeparators(path));
}

// Ends a start that failed a check: sets the state, tells the operator why, then redraws. The
// earlier run's rows stay in the table, because StartRun clears them only after the last check has
// passed.
void CommissionDialog::Refuse(const QString& text) {
  state_ = State::kRefused;
  work_.host().ToolMessages().Show({MessageIcon::kWarning, tr("批量配置"), text});
  Render();
}

void CommissionDialog::StartRun() {
  if (state_ == State::kRunning) return;
  // The files first: nothing goes on the line for a profile or a report
  // that cannot be used.
  const QString profilePath = profile_->text();
  const BackupText text = ReadBackupFile(profilePath);
  if (!text.text)
    return Refuse(tr("配置文件无法使用: %1").arg(BackupReadRefusalShown(text.refusal)));
  // A file that can be read may still be refused for its content; this refusal carries the line
  // number shown to the operator.
  BackupCheck parsed = CheckBackup(*text.text);
  if (!parsed.backup) {
    return Refuse(tr("配置文件无法使用: 第 %1 行: %2")
                      .arg(parsed.refusal.line)
                      .arg(BackupRefusalShown(parsed.refusal)));
  }
  ReportHistory history;
  reportFile_.reset();
  // The report is optional. With the field empty, history stays empty and the run is given a null
  // report file.
  if (!report_->text().isEmpty()) {
    auto opened = ReportFile::Open(report_->text());
    if (!opened)
      return Refuse(tr("报告文件无法使用: %1").arg(QString::fromStdString(opened.text())));
    reportFile_ = std::make_unique<ReportFile>(std::move(*opened));
    // What the opened report holds as its history goes to the run together with the plan.
    history = reportFile_->history();
  }
  CommissionPlan plan;
  plan.profile = std::move(*parsed.backup);
  plan.firstAddress = first_->value();
  plan.count = count_->value();
  plan.mode = bus_->isChecked() ? CommissionMode::kGrowingBus : CommissionMode::kAlone;
  // The value in from_ counts only in bus mode. A module connected alone is looked for at the
  // fixed address, station 0 according to the button's text.
  plan.searchAddress = bus_->isChecked() ? from_->value() : kLoneModuleAddress;
  plan.timing = timing_;
  run_.reset();
  // No message of its own here, unlike Refuse: the host has already said why it lends no session.
  if (!work_.Begin()) {
    state_ = State::kRefused;
    return Render();
  }
  ToolSession& session = work_.session();
  // The plan is checked against the line format, which is known only once there is a session. A
  // refusal at this point therefore has to give the port back first.
  if (auto checked = CheckPlan(plan, session.line(), false); !checked) {
    work_.End();
    return Refuse(QString::fromStdString(checked.text()));
  }
  // rows_ and the table are emptied together, because Render matches item i of the table with
  // rows_[i].
  rows_.clear();
  table_->clear();
  last_.reset();
  summary_.reset();
  // The run gets a plain pointer to the report file; the dialog keeps ownership, so reportFile_
  // has to outlive the run's work.
  run_ = std::make_unique<Commissioning>(session.master(), work_.host().ToolRuntime(), plan,
                                         history, reportFile_.get(), Commissioning::LineSwitch{});
  connect(run_.get(), &Commissioning::StatusChanged, this, &CommissionDialog::OnStatus);
  connect(run_.get(), &Commissioning::ModuleFinished, this, &CommissionDialog::OnModule);
  connect(run_.get(), &Commissioning::Finished, this, &CommissionDialog::OnFinished);
  // The signals are connected and the state is set before Start, so that anything the run reports
  // from within Start is received and is not overwritten by kRunning afterwards.
  state_ = State::kRunning;
  run_->Start();
  Render();
}

// Only asks the run to stop. The state, the summary and the port are dealt with in OnFinished,
// when the run reports its end.
void CommissionDialog::StopRun() {
  if (state_ != State::kRunning || !run_) return;
  run_->Stop();
}

void CommissionDialog::OnStatus(const CommissionStatus& status) {
  // The end is told by the summary; until it comes, the last module's
  // line stays.
  if (status.phase == CommissionStatus::Phase::kFinished) return;
  last_ = status;
  Render();
}

void CommissionDialog::OnModule(const CommissionRow& row) {
  rows_.push_back(row);
  // Created with the table as parent, the item is appended to it and owned by it. The result
  // column is left to Render, since its text depends on the language.
  auto* item = new QTreeWidgetItem(table_);
  item->setText(kNumberColumn, QString::number(row.number));
  item->setText(kIdColumn, QString::number(row.hardwareId));
  item->setText(kAddressColumn, QString::number(row.address));
  item->setText(kRetriesColumn, QString::number(row.retries));
  for (int c : {kNumberColumn, kIdColumn, kAddressColumn, kRetriesColumn}) {
    item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
  }
  Render();
}

void CommissionDialog::OnFinished(const CommissionSummary& summary) {
  // StatusText needs both the summary and kFinished to show the totals, so both are set before
  // Render. Finished goes out last, when the dialog already shows the end.
  summary_ = summary;
  state_ = State::kFinished;
  // Called from the run's own timer, not from a request of the master.
  work_.EndSoon();
  Render();
  emit Finished();
}

// Closing during a run does not wait for the run to report its end. The run is destroyed before
// End, since it holds the master of the session that End gives up.
void CommissionDialog::reject() {
  if (state_ == State::kRunning && run_) {
    run_->Stop();
    run_.reset();
    work_.End();
    state_ = State::kFinished;
    emit Finished();
  }
  QDialog::reject();
}

void CommissionDialog::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) Render();
  QDialog::changeEvent(event);
}

QString CommissionDialog::StatusText() const {
  using P = CommissionStatus::Phase;
  // The summary comes before everything else. Without one, a finished dialog falls through to the
  // last module's status.
  if (state_ == State::kFinished && summary_) {
    QString text = tr("结束: 完成 %1 个, 失败 %2 个, 跳过 %3 个")
                       .arg(summary_->done)
                       .arg(summary_->failed)
                       .arg(summary_->skipped);
    QStringList inUse;
    for (const auto& [address, id] : summary_->inUse) {
      // A negative ID means that none is known for the station in use, so only its address is
      // named.
      inUse << (id >= 0 ? tr("站地址 %1 (ID %2)").arg(address).arg(id)
                        : tr("站地址 %1").arg(address));
    }
    if (!inUse.isEmpty()) {
      text += QLatin1Char(' ') + tr("(已被占用, 未分配: %1)").arg(inUse.join(QStringLiteral(", ")));
    }
    if (summary_->stopped) text += QLatin1Char(' ') + tr("(已停止)");
    // A lost line takes the place of the problem text, while the stopped note can stand beside
    // either. Three done, one failed and a stop give "结束: 完成 3 个, 失败 1 个, 跳过 0 个 (已停止)".
    if (summary_->lineLost) {
      text += QLatin1Char(' ') + tr("(线路中断)");
    } else if (!summary_->problem.empty()) {
      text += QStringLiteral(" (%1)").arg(CommissionProblemShown(summary_->cause));
    }
    return text;
  }
  if (state_ == State::kRefused) return tr("没有开始。");
  // Also holds for a run that has just started, until its first status arrives.
  if (!last_) return tr("选择配置文件和起始站地址，按“开始”。");
  const CommissionStatus& s = *last_;
  // The third module of 20 is shown as 3/20; with no limit (count 0) it is just 3.
  const QString number =
      s.count > 0 ? QStringLiteral("%1/%2").arg(s.number).arg(s.count) : QString::number(s.number);
  const QString disconnect = s.disconnect ? tr(" — 请断开") : QString();
  switch (s.phase) {
    case P::kWaiting: return tr("请接上下一个模块");
    case P::kConfiguring: return tr("正在配置…");
    // This phase refuses a single module and the run goes on, unlike State::kRefused, where no run
    // started. One that failed earlier in this batch is to be put aside; otherwise the module has
    // been set up already.
    case P::kRefused:
      return s.failedBefore ? tr("ID %1 本次已失败 (站地址 %2)，请放在一边，接上另一个模块")
                                  .arg(s.hardwareId)
                                  .arg(s.address)
                            : tr("ID %1 已配置过 (站地址 %2)，请接上另一个模块")
                                  .arg(s.hardwareId)
                                  .arg(s.address);
    case P::kLost: return tr("ID %1 在写入前已无应答，请重新接上").arg(s.hardwareId);
    case P::kDone:
      // Number 3 of 20 with ID 4660 and address 12, verified and to be unplugged, reads "模块 3/20
      // 已完成: ID 4660 → 站地址 12 — 请断开".
      return (s.verified ? tr("模块 %1 已完成: ID %2 → 站地址 %3")
                         : tr("模块 %1 失败: ID %2 (站地址 %3)"))
                 .arg(number)
                 .arg(s.hardwareId)
                 .arg(s.address) +
             disconnect;
    // OnStatus never stores this phase; the case completes the switch.
    case P::kFinished: return QString();
  }
  return QString();
}

// Safe to repeat at any time, as it only derives the display from the state. Texts that vary with
// the language belong here, or they would stay in the old language after a change.
void CommissionDialog::Render() {
  setWindowTitle(tr("批量配置"));
  profileLabel_->setText(tr("配置文件:"));
  profileChoose_->setText(tr("选择…"));
  reportLabel_->setText(tr("报告文件:"));
  reportChoose_->setText(tr("选择…"));
  firstLabel_->setText(tr("起始站地址:"));
  countLabel_->setText(tr("数量:"));
  // A spin box shows this text in place of its minimum, here 0.
  count_->setSpecialValueText(tr("不限"));
  modes_->setTitle(tr("模块的连接方式"));
  alone_->setText(tr("逐个单独连接 (在站地址 0 找到)"));
  bus_->setText(tr("接入总线后保持连接, 新模块的站地址:"));
  start_->setText(tr("开始"));
  stop_->setText(tr("停止"));
  table_->setHeaderLabels({tr("序号"), tr("硬件 ID"), tr("站地址"), tr("结果"), tr("重试")});
  // Rewrites the results of finished modules too, so they follow a language change.
  for (int i = 0; i < table_->topLevelItemCount() && i < int(rows_.size()); ++i) {
    const CommissionRow& row = rows_[size_t(i)];
    table_->topLevelItem(i)->setText(
        kResultColumn,
        row.verified ? tr("已验证") : tr("失败: %1").arg(CommissionProblemShown(row.cause)));
  }
  // StatusShown goes out only when the text differs from the label, so a listener is not told the
  // same thing twice in a row. The picture renderer connects its next simulated module on such a
  // text and would connect one too many on a repeat.
  if (const QString text = StatusText(); text != status_->text()) {
    status_->setText(text);
    emit StatusShown(text);
  }
  const bool running = state_ == State::kRunning;
  // The inputs are locked while running because the run works from the plan made at the start; an
  // edit now would not reach it.
  for (QWidget* w : std::initializer_list<QWidget*>{profile_, profileChoose_, report_,
                                                    reportChoose_, first_, count_, modes_}) {
    w->setEnabled(!running);
  }
  // Set on its own, since the field also depends on the mode and not just on the group box around
  // it.
  from_->setEnabled(!running && bus_->isChecked());
  start_->setEnabled(!running);
  stop_->setEnabled(running);
  buttons_->button(QDialogButtonBox::Close)->setText(tr("关闭"));
}

// Needs an open port but does not take it yet; StartRun does that on each start, so the operator
// can fill in the fields first. Returns null when no port is open; otherwise the dialog deletes
// itself on closing.
CommissionDialog* StartCommissionTool(ToolHost& host, QWidget* parent) {
  if (!RequireOpenPort(host, CommissionDialog::tr("批量配置"))) return nullptr;
  auto* dialog = new CommissionDialog(host, parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->show();
  return dialog;
}

}  // namespace kv27
