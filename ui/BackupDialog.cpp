/*
 * Reads a module's settings over the window's port and writes them to a backup file, showing
 * progress and problems as it goes. StartBackup takes the port, asks for a path and calls Run,
 * which sends the reads; OnRead assembles the readings, saves the file and ends through Finish.
 * The outcome, the counts and the failed readings are the shared state: each step changes them and
 * then calls Render, which derives the texts from them. Render therefore has to follow a change,
 * or the dialog shows the old state.
 */
#include "ui/BackupDialog.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>
#include <utility>

#include "jobs/WatchRecord.h"
#include "ui/Product.h"
#include "ui/ToolTexts.h"

namespace kv27 {

BackupDialog::BackupDialog(ToolHost& host, QWidget* parent) : QDialog(parent), work_(host) {
  setObjectName(QStringLiteral("BackupDialog"));
  file_ = new QLabel(this);
  file_->setObjectName(QStringLiteral("BackupFile"));
  file_->setWordWrap(true);
  file_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("BackupStatus"));
  status_->setWordWrap(true);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("BackupProgress"));
  details_ = new QPlainTextEdit(this);
  details_->setObjectName(QStringLiteral("BackupDetails"));
  details_->setReadOnly(true);
  buttons_ = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(file_);
  layout->addWidget(status_);
  layout->addWidget(progress_);
  layout->addWidget(details_, 1);
  layout->addWidget(buttons_);
  resize(480, 260);
  // The widgets are made without texts; Render sets them here and again on each language change.
  Render();
}

BackupDialog::~BackupDialog() = default;

bool BackupDialog::TakePort() {
  portTaken_ = work_.Begin();
  return portTaken_;
}

void BackupDialog::Run(const QString& path) {
  path_ = path;
  failed_.clear();
  fileError_.clear();
  readCount_ = 0;
  // A port taken for this run serves it; any other run takes the port anew.
  const bool taken = std::exchange(portTaken_, false) || work_.Begin();
  // The exchange clears portTaken_ and, when it was true, skips Begin, so a port that TakePort
  // already holds is not asked for twice.
  if (!taken) return Finish(Outcome::kRefused);
  outcome_ = Outcome::kReading;
  const std::vector<SettingRef> reads = BackupReads();
  total_ = int(reads.size());
  ToolSession& session = work_.session();
  // Progress by the requests the read has finished.
  connect(&session.master(), &ModbusMaster::Finished, this,
          work_.Guard([this](const MasterResult&) {
            // The cap keeps the bar within its range: with total_ at 30, a 31st finished request
            // leaves the count at 30.
            readCount_ = std::min(readCount_ + 1, total_);
            Render();
          }));
  // Filled before the first request goes out, so time, port and address are those at the start of
  // the read. The callback holds its own copy.
  Backup header;
  header.tool = "kv27";
  header.version = kVersion;
  header.time = IsoNow();
  header.port = session.portName().toStdString();
  header.address = session.client().address();
  session.client().Read(reads, work_.Guard([this, header](std::vector<SettingReading> readings) {
    written_ = header;
    OnRead(readings);
  }));
  Render();
}

void BackupDialog::OnRead(const std::vector<SettingReading>& readings) {
  // The readings are complete, so the port's work is ended here whichever of the three outcomes
  // follows.
  work_.EndSoon();
  const BackupAssembly assembly = AssembleBackup(written_, readings);
  if (!assembly.backup) {
    // Keeps the readings that failed; DetailsText makes one line of each, and Render shows the
    // details box only when there are some.
    failed_ = assembly.failed;
    return Finish(Outcome::kReadFailed);
  }
  // StatusText takes the address, hardware ID and number of settings from this assembled backup,
  // not from the bare header.
  written_ = *assembly.backup;
  if (const Result<void> saved = SaveBackupFile(path_, written_); !saved) {
    fileError_ = QString::fromStdString(saved.text());
    return Finish(Outcome::kFileFailed);
  }
  Finish(Outcome::kWritten);
}

// The outcome is set and drawn before Done goes out, so a listener finds the final state. A read
// stopped by closing the dialog does not come through here and emits no Done.
void BackupDialog::Finish(Outcome outcome) {
  outcome_ = outcome;
  Render();
  emit Done();
}

// The Close button, Escape and the window's own close all arrive here. Only a read in progress
// needs ending; after any other outcome the dialog just closes.
void BackupDialog::reject() {
  if (outcome_ == Outcome::kReading) {
    work_.End();
    outcome_ = Outcome::kStopped;
  }
  QDialog::reject();
}

void BackupDialog::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) Render();
  QDialog::changeEvent(event);
}

QString BackupDialog::StatusText() const {
  switch (outcome_) {
    case Outcome::kNotStarted: return QString();
    case Outcome::kRefused: return tr("模块没有读取，也没有写入备份文件。");
    case Outcome::kReading: return tr("正在读取模块设置… (%1 / %2)").arg(readCount_).arg(total_);
    case Outcome::kWritten:
      return tr("已将站 %1 (硬件 ID %2) 的 %3 项设置备份到该文件。")
          .arg(written_.address)
          .arg(written_.hardwareId)
          .arg(written_.settings.size());
    case Outcome::kReadFailed:
      return tr("有 %1 项设置未能读出，没有写入备份文件。").arg(failed_.size());
    case Outcome::kFileFailed: return tr("无法写入备份文件: %1").arg(fileError_);
    case Outcome::kStopped: return tr("已停止，没有写入备份文件。");
  }
  return QString();
}

QString BackupDialog::DetailsText() const {
  QStringList lines;
  for (const SettingReading& r : failed_) {
    // The three texts go into one arg call, which replaces all places in a single pass, so a %1
    // inside a problem text is not taken for a placeholder.
    lines << tr("%1 (%2): %3")
                 .arg(SettingLabel(r.ref), QString::fromStdString(r.key()), ProblemText(r.result));
  }
  return lines.join(QLatin1Char('\n'));
}

void BackupDialog::Render() {
  setWindowTitle(tr("备份模块设置"));
  file_->setText(tr("文件: %1").arg(QDir::toNativeSeparators(path_)));
  status_->setText(StatusText());
  // An upper end of 0 would turn the bar into Qt's moving busy indicator, so it is at least 1
  // before a run has set total_.
  progress_->setRange(0, std::max(total_, 1));
  progress_->setValue(outcome_ == Outcome::kWritten ? total_ : readCount_);
  details_->setPlainText(DetailsText());
  details_->setVisible(!failed_.empty());
  buttons_->button(QDialogButtonBox::Close)->setText(tr("关闭"));
}

// Uses local time: 31 December 2026, 10:15:02 gives kv27-backup-20261231-101502.json.
QString SuggestedBackupName() {
  return QStringLiteral("kv27-backup-%1.json")
      .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

BackupDialog* StartBackup(ToolHost& host, QWidget* parent) {
  if (!RequireOpenPort(host, BackupDialog::tr("备份模块设置"))) return nullptr;
  // The port first: an operator who cannot have it now learns so before
  // choosing a file, and no other tool takes it in between.
  auto dialog = std::make_unique<BackupDialog>(host, parent);
  if (!dialog->TakePort()) return nullptr;
  FilesFolder& folder = host.ToolFilesFolder();
  const QString path = host.ToolMessages().AskSaveFileName(
      BackupDialog::tr("备份模块设置"), folder.Suggest(SuggestedBackupName()), BackupFileFilter());
  // A cancelled file question gives an empty path; returning destroys the dialog, which has not
  // been shown yet.
  if (path.isEmpty()) return nullptr;
  folder.Remember(path);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->show();
  dialog->Run(path);
  // From here the dialog belongs to its parent and to WA_DeleteOnClose, no longer to the
  // unique_ptr.
  return dialog.release();
}

}  // namespace kv27
