/*
 * Loads a backup file, compares it with the module's values and writes the ticked differences
 * back. Open checks the file and goes on to ReadModule; its answer arrives in OnModuleRead, which
 * builds rows_ and the table, and WriteTicked's answer arrives in OnWritten. state_ decides which
 * step may start and what StatusText says. FillTable creates the cells and Render then puts in
 * texts, fonts and button states, so a new set of rows needs them in that order. The ticks are
 * kept in the table's check boxes alone, not in rows_.
 */
#include "ui/RestoreDialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/ToolTexts.h"

namespace kv27 {

namespace {

QTableWidgetItem* ReadOnlyItem() {
  auto* item = new QTableWidgetItem;
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  return item;
}

}  // namespace

RestoreDialog::RestoreDialog(ToolHost& host, QWidget* parent) : QDialog(parent), work_(host) {
  setObjectName(QStringLiteral("RestoreDialog"));
  file_ = new QLabel(this);
  file_->setObjectName(QStringLiteral("RestoreFile"));
  file_->setWordWrap(true);
  file_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  module_ = new QLabel(this);
  module_->setObjectName(QStringLiteral("RestoreModule"));
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("RestoreStatus"));
  status_->setWordWrap(true);
  table_ = new QTableWidget(0, 5, this);
  table_->setObjectName(QStringLiteral("RestoreTable"));
  table_->verticalHeader()->hide();
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  read_ = new QPushButton(this);
  read_->setObjectName(QStringLiteral("RestoreRead"));
  write_ = new QPushButton(this);
  write_->setObjectName(QStringLiteral("RestoreWrite"));
  buttons_ = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons_->addButton(read_, QDialogButtonBox::ActionRole);
  buttons_->addButton(write_, QDialogButtonBox::ActionRole);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(read_, &QPushButton::clicked, this, &RestoreDialog::ReadModule);
  connect(write_, &QPushButton::clicked, this, &RestoreDialog::WriteTicked);
  // A tick changes the counts in the status line and whether 写入 is enabled, so it needs a Render.
  // Changes in the other columns are texts that Render sets itself.
  connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (item->column() == kWriteColumn) Render();
  });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(file_);
  layout->addWidget(module_);
  layout->addWidget(table_, 1);
  layout->addWidget(status_);
  layout->addWidget(buttons_);
  resize(720, 520);
  // Render uses the labels, the table and the buttons, so it comes after they are all created.
  // With no file yet, it leaves both action buttons disabled.
  Render();
}

RestoreDialog::~RestoreDialog() = default;

void RestoreDialog::Open(const QString& path) {
  path_ = path;
  backup_.reset();
  rows_.clear();
  readRefusal_ = {};
  // Both reasons are cleared because StatusText looks at refusal_ first: one left over from an
  // earlier file would hide why this file could not be read.
  refusal_ = {};
  BackupText text = ReadBackupFile(path);
  if (!text.text) {
    readRefusal_ = std::move(text.refusal);
    state_ = State::kRefused;
    FillTable();
    return Render();
  }
  BackupCheck parsed = CheckBackup(*text.text);
  if (!parsed.backup) {
    refusal_ = std::move(parsed.refusal);
    state_ = State::kRefused;
    FillTable();
    return Render();
  }
  backup_ = std::move(parsed.backup);
  ReadModule();
}

// Does nothing without a checked backup or while an exchange is running. When no session is lent,
// a table filled earlier stays and keeps its state, so its ticked rows can still be written later;
// kNoSession is set just when there are no rows.
void RestoreDialog::ReadModule() {
  if (!backup_ || state_ == State::kReading || state_ == State::kWriting) return;
  sessionRefused_ = !work_.Begin();
  if (sessionRefused_) {
    if (rows_.empty()) state_ = State::kNoSession;
    return Render();
  }
  state_ = State::kReading;
  // Kept from the session at the start of the read, so the module line names the address that was
  // asked.
  moduleAddress_ = work_.session().client().address();
  Render();
  work_.session().client().Read(
      BackupReads(),
      work_.Guard([this](std::vector<SettingReading> readings) { OnModuleRead(readings); }));
}

void RestoreDialog::OnModuleRead(const std::vector<SettingReading>& readings) {
  work_.EndSoon();
  // Line settings are compared as the rest; CompareWithModule leaves them
  // alone, and so they are not ticked.
  const auto items = CompareWithModule(*backup_, readings, false);
  // The rows are built anew, so results of an earlier write go, and FillTable sets the ticks
  // afresh from the comparison.
  rows_.clear();
  moduleHardwareId_.reset();
  for (const SettingReading& r : readings) {
    // The hardware ID comes from a row not marked as kept. When that read fails the ID stays
    // empty, and Render says it was not read.
    if (!r.ref.row->kept && r.ok()) moduleHardwareId_ = *r.raw;
  }
  for (const RestoreItem& item : items) {
    Row row{item, {}, std::nullopt};
    for (const SettingReading& r : readings) {
      // A reading belongs to a row when both the setting's table entry, compared by pointer, and
      // the channel match; one setting can occur once per channel.
      if (r.ref.row == item.ref.row && r.ref.channel == item.ref.channel) row.moduleRead = r.result;
    }
    rows_.push_back(row);
  }
  state_ = State::kReady;
  // Has to come before Render, which uses the cells of each row without checking that they exist.
  FillTable();
  Render();
  emit ModuleRead();
}

// Also allowed after an earlier write, so that rows still ticked can be tried again. The values
// are gathered before a session is asked for, so with nothing ticked none is begun.
void RestoreDialog::WriteTicked() {
  if (state_ != State::kReady && state_ != State::kWritten) return;
  std::vector<std::pair<SettingRef, int32_t>> values;
  for (int i = 0; i < int(rows_.size()); ++i) {
    if (Ticked(i)) values.push_back({rows_[size_t(i)].item.ref, rows_[size_t(i)].item.file});
  }
  if (values.empty()) return;
  sessionRefused_ = !work_.Begin();
  if (sessionRefused_) return Render();
  // Old results are dropped only after the session was granted; a refused start leaves them in the
  // table.
  for (Row& row : rows_) row.check.reset();
  state_ = State::kWriting;
  Render();
  work_.session().client().Write(
      values, work_.Guard([this](std::vector<WriteCheck> checks) { OnWritten(checks); }));
}

// Matches each check to its row by setting and channel, then counts the outcome. With three rows
// written and one failing, failedWrites_ is 1, two rows lose their tick, and the failed one stays
// ticked for another 写入.
void RestoreDialog::OnWritten(const std::vector<WriteCheck>& checks) {
  work_.EndSoon();
  failedWrites_ = 0;
  lineSettingsWritten_ = 0;
  for (const WriteCheck& c : checks) {
    for (int i = 0; i < int(rows_.size()); ++i) {
      Row& row = rows_[size_t(i)];
      if (row.item.ref.row != c.ref.row || row.item.ref.channel != c.ref.channel) continue;
      row.check = c;
      // The module now holds what was read back.
      if (c.readLogical) {
        // Taken over even when the check failed, so the module column shows what the module
        // answered and not what was sent.
        row.item.module = *c.readLogical;
        row.moduleRead = c.readBack;
      }
      if (c.ok) {
        // Unticking fires itemChanged and so runs Render while state_ is still kWriting; the
        // Render after the loop shows the final state.
        SetTicked(i, false);
        lineSettingsWritten_ += row.item.ref.row->lineSetting;
      } else {
        ++failedWrites_;
      }
    }
  }
  state_ = State::kWritten;
  Render();
  emit Written();
}

int RestoreDialog::RowOf(const std::string& key) const {
  for (int i = 0; i < int(rows_.size()); ++i) {
    const SettingRef& ref = rows_[size_t(i)].item.ref;
    if (SettingKey(*ref.row, ref.channel) == key) return i;
  }
  return -1;
}

// A row whose cell does not exist yet counts as not ticked, so this may be called before FillTable
// has run.
bool RestoreDialog::Ticked(int row) const {
  const QTableWidgetItem* item = table_->item(row, kWriteColumn);
  return item && item->checkState() == Qt::Checked;
}

void RestoreDialog::SetTicked(int row, bool ticked) {
  if (QTableWidgetItem* item = table_->item(row, kWriteColumn)) {
    item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
  }
}

// Ends the work before the dialog closes. A state left at kReading or kWriting would block a
// dialog that is shown again, since ReadModule and WriteTicked both return at once in those
// states.
void RestoreDialog::reject() {
  work_.End();
  if (state_ == State::kReading || state_ == State::kWriting) state_ = State::kReady;
  QDialog::reject();
}

void RestoreDialog::changeEvent(QEvent* event) {
  // Render sets the shown texts anew from the data, so running it again is enough to change the
  // language.
  if (event->type() == QEvent::LanguageChange) Render();
  QDialog::changeEvent(event);
}

void RestoreDialog::FillTable() {
  // Without this, a change in the tick column could run Render while later rows still have no
  // cells. The four text cells stay empty until the Render that follows.
  const QSignalBlocker block(table_);
  table_->setRowCount(int(rows_.size()));
  for (int i = 0; i < int(rows_.size()); ++i) {
    const Row& row = rows_[size_t(i)];
    for (int c : {kSettingColumn, kFileColumn, kModuleColumn, kResultColumn}) {
      table_->setItem(i, c, ReadOnlyItem());
    }
    auto* tick = new QTableWidgetItem;
    tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    // What kv27ctl restore would write; a differing line setting it leaves
    // alone stays unticked.
    tick->setCheckState(row.item.action == RestoreAction::kWrite ? Qt::Checked : Qt::Unchecked);
    table_->setItem(i, kWriteColumn, tick);
  }
}

// The result of a write goes before the comparison, which is shown for rows with no write result.
// A line setting has its own text because the module uses it only after a restart.
QString RestoreDialog::ResultOf(const Row& row) const {
  if (row.check) {
    if (row.check->ok && row.item.ref.row->lineSetting) {
      return tr("已写入，回读一致；模块重启后生效");
    }
    return WriteCheckText(*row.check);
  }
  switch (row.item.action) {
    case RestoreAction::kSame: return tr("相同");
    case RestoreAction::kWrite: return tr("不同");
    case RestoreAction::kLeftAlone: return tr("不同 (通信设置，需要时请勾选)");
    case RestoreAction::kUnread: return tr("模块的值未读出");
  }
  return QString();
}

QString RestoreDialog::StatusText() const {
  int ticked = 0, differing = 0;
  for (int i = 0; i < int(rows_.size()); ++i) {
    ticked += Ticked(i);
    const RestoreAction a = rows_[size_t(i)].item.action;
    // Counts differing rows whether or not they are ticked by default: three to write and one line
    // setting left alone give 4 differing and 3 ticked. Rows whose module value was not read are
    // not counted.
    differing += a == RestoreAction::kWrite || a == RestoreAction::kLeftAlone;
  }
  // A refused session is reported ahead of the state's own text, because the state stays at kReady
  // or kWritten when the table is kept.
  if (sessionRefused_ && state_ != State::kNoSession) {
    return tr("没有与模块通信，没有写入任何内容。");
  }
  switch (state_) {
    case State::kNoFile: return QString();
    case State::kRefused:
      if (refusal_.kind != BackupRefusal::Kind::kNone) {
        return tr("文件被拒绝 (第 %1 行): %2\n没有写入任何内容。")
            .arg(refusal_.line)
            .arg(BackupRefusalShown(refusal_));
      }
      return tr("无法读取文件: %1\n没有写入任何内容。").arg(BackupReadRefusalShown(readRefusal_));
    case State::kReading: return tr("正在读取模块的设置…");
    case State::kNoSession: return tr("没有与模块通信，没有写入任何内容。");
    case State::kReady:
      return tr("%1 项设置中有 %2 项与文件不同，已勾选 %3 项。按“写入”只写入勾选的项。")
          .arg(rows_.size())
          .arg(differing)
          .arg(ticked);
    case State::kWriting: return tr("正在写入并回读…");
    case State::kWritten: {
      QString text = failedWrites_ == 0
                         ? tr("勾选的设置已全部写入并回读一致。")
                         : tr("有 %1 项写入失败，详见表中“结果”一栏。").arg(failedWrites_);
      // Added after a partly failed write too, since the line settings that did succeed still wait
      // for the restart.
      if (lineSettingsWritten_ > 0) {
        text += QLatin1Char('\n') +
                tr("站地址、波特率、停止位和校验在模块重启后才生效 (主窗口的“重启模块”)。");
      }
      return text;
    }
  }
  return QString();
}

void RestoreDialog::Render() {
  setWindowTitle(tr("恢复模块设置"));
  table_->setHorizontalHeaderLabels(
      {tr("设置"), tr("文件中的值"), tr("模块中的值"), tr("写入"), tr("结果")});
  QString file = tr("文件: %1").arg(QFileInfo(path_).fileName());
  if (backup_) {
    file += QLatin1Char('\n') +
            tr("备份于 %1，来自 %2 站 %3，硬件 ID %4")
                .arg(QString::fromStdString(backup_->time), QString::fromStdString(backup_->port))
                .arg(backup_->address)
                .arg(backup_->hardwareId);
  }
  file_->setText(file);
  file_->setToolTip(path_);
  QString module;
  // The address is already set when a read starts, so the rows are asked for as well: the line
  // appears once there are values to go with it.
  if (moduleAddress_ && !rows_.empty()) {
    module = moduleHardwareId_
                 ? tr("模块: 站 %1，硬件 ID %2").arg(*moduleAddress_).arg(*moduleHardwareId_)
                 : tr("模块: 站 %1，硬件 ID 未读出").arg(*moduleAddress_);
  }
  module_->setText(module);
  module_->setVisible(!module.isEmpty());
  {
    const QSignalBlocker block(table_);
    for (int i = 0; i < int(rows_.size()); ++i) {
      const Row& row = rows_[size_t(i)];
      const SettingRow& setting = *row.item.ref.row;
      table_->item(i, kSettingColumn)->setText(SettingLabel(row.item.ref));
      table_->item(i, kSettingColumn)
          ->setToolTip(QString::fromStdString(SettingKey(setting, row.item.ref.channel)));
      table_->item(i, kFileColumn)->setText(SettingValueText(setting, row.item.file));
      // Without a module value the cell shows how its read ended instead.
      table_->item(i, kModuleColumn)
          ->setText(row.item.module ? SettingValueText(setting, *row.item.module)
                                    : ProblemText(row.moduleRead));
      table_->item(i, kResultColumn)->setText(ResultOf(row));
      QFont font = table_->font();
      // Bold marks rows that still need attention, unread ones included, until a write of the row
      // succeeds. The font starts from the table's own each time, so the bold goes away again.
      font.setBold(row.item.action != RestoreAction::kSame && !(row.check && row.check->ok));
      for (int c : {kSettingColumn, kFileColumn, kModuleColumn}) table_->item(i, c)->setFont(font);
    }
  }
  status_->setText(StatusText());
  read_->setText(tr("重新读取"));
  write_->setText(tr("写入"));
  const bool busy = state_ == State::kReading || state_ == State::kWriting;
  bool anyTicked = false;
  for (int i = 0; i < int(rows_.size()); ++i) anyTicked = anyTicked || Ticked(i);
  read_->setEnabled(backup_.has_value() && !busy);
  // The same conditions under which WriteTicked does something, so an enabled button has rows to
  // write.
  write_->setEnabled(!busy && anyTicked && (state_ == State::kReady || state_ == State::kWritten));
  // Locks the ticks while values are on their way, so the operator cannot change them before the
  // results arrive.
  table_->setEnabled(!busy);
  buttons_->button(QDialogButtonBox::Close)->setText(tr("关闭"));
}

// The port is checked before the file is asked for, and the folder is remembered only once a file
// was picked. The dialog deletes itself on closing, so the returned pointer is not to be used
// after that.
RestoreDialog* StartRestore(ToolHost& host, QWidget* parent) {
  if (!RequireOpenPort(host, RestoreDialog::tr("恢复模块设置"))) return nullptr;
  OperatorMessages& messages = host.ToolMessages();
  FilesFolder& folder = host.ToolFilesFolder();
  const QString path =
      messages.AskOpenFileName(RestoreDialog::tr("恢复模块设置"),
                               QDir::toNativeSeparators(folder.Folder()), BackupFileFilter());
  if (path.isEmpty()) return nullptr;
  folder.Remember(path);
  auto* dialog = new RestoreDialog(host, parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->show();
  // Runs with the dialog already on screen, so a refused file or a read in progress shows in its
  // status line.
  dialog->Open(path);
  return dialog;
}

}  // namespace kv27
