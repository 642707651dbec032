// Renders the restore table, the address scan and the batch commissioning,
// as the operator sees them against simulated modules, to PNG files:
// RESTORE.png, SCAN.png and COMMISSION.png named on the command line, in
// Chinese, or in English with KV27_LANG=en. The window
// opens COM1 at 9600 8N1 in virtual time; the restore compares a backup of
// one module with another whose limits, offset and input type differ (and
// its station address, which stays unticked); the scan is caught part way
// through a bus with stations 1, 3 and 9, station 9 chosen; the batch is
// caught when the third of twenty modules is done, alone on the line.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>
#include <cstdio>

#include "jobs/BackupFile.h"
#include "sim/Kv27Model.h"
#include "testing/CommissionProfile.h"
#include "testing/FakeSerialLibrary.h"
#include "testing/SimulatedBus.h"
#include "testing/VirtualRuntime.h"
#include "tools/pictures/RenderSettings.h"
#include "ui/CommissionDialog.h"
#include "ui/OperatorMessages.h"
#include "ui/RestoreDialog.h"
#include "ui/ScanDialog.h"
#include "ui/frmMain.h"

using namespace kv27;

namespace {

bool Save(QWidget& w, const char* path) {
  if (w.grab().save(QString::fromLocal8Bit(path), "PNG")) return true;
  std::fprintf(stderr, "cannot write %s\n", path);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s RESTORE.png SCAN.png COMMISSION.png\n", argv[0]);
    return 2;
  }
  VirtualRuntime runtime;
  FakeSerialLibrary library(static_cast<Runtime&>(runtime));
  library.AddPort(1, "/dev/ttyUSB0");
  Kv27Model module(1);
  Kv27Model at3(3), at9(9);
  at3.Configure(LineFormat{}, 3);
  at9.Configure(LineFormat{}, 9);
  SimulatedBus bus(library, 1);
  bus.Attach(module);
  kv27::RecordingMessages messages;
  RenderSettings render;
  if (!render.Prepare()) return 1;

  frmMain window(library, runtime, messages, render.settings);
  window.show();
  window.Controls().ComboPort->setCurrentIndex(0);
  window.Controls().Combt->setCurrentText("9600");
  window.Controls().cmdOpenPort->click();
  window.Controls().Slaveaddr->setText("1");
  if (!window.Tools().ToolPortOpen()) {
    std::fprintf(stderr, "the simulated port did not open\n");
    return 1;
  }

  // The backup of a module set up for a 4~20 mA transmitter on CH1 ...
  kv27::Backup backup;
  backup.tool = "kv27";
  backup.version = "1.1";
  backup.time = "2026-12-31T10:15:02.123+01:00";
  backup.port = "COM1 (/dev/ttyUSB0)";
  backup.address = 5;
  backup.hardwareId = 4660;
  for (const kv27::SettingRef& ref : kv27::KeptSettings()) {
    const std::string key = kv27::SettingKey(*ref.row, ref.channel);
    int32_t v = 0;
    if (key == "upper-limit.ch1") v = 2500;
    else if (key == "lower-limit.ch1") v = -500;
    else if (key == "upper-limit.ch2") v = 1000;
    else if (key == "offset.ch1") v = 3;
    else if (key == "input-type.ch1") v = 7;
    else if (key == "input-type.ch2") v = 6;
    else if (key == "address") v = 5;
    else if (key == "rate") v = 5;
    backup.settings.push_back({ref, v, 0});
  }
  const QString file = render.dir.filePath("kv27-backup-20261231-101502.json");
  if (!kv27::SaveBackupFile(file, backup)) return 1;
  // ... restored into a fresh one.
  messages.openFileName = file;
  kv27::RestoreDialog* restore = kv27::StartRestore(window.Tools(), &window);
  if (!restore) return 1;
  runtime.AdvanceUntil([&] { return restore->state() == kv27::RestoreDialog::State::kReady; },
                       60000);
  restore->resize(780, 420);
  restore->table()->setCurrentItem(nullptr);
  app.processEvents();
  if (!Save(*restore, argv[1])) return 1;
  restore->close();
  runtime.Advance(10);

  // The bus with two more stations.
  bus.Attach(at3);
  bus.Attach(at9);
  kv27::ScanDialog* scan = kv27::StartScanTool(window.Tools(), &window);
  if (!scan) return 1;
  scan->resize(520, 430);
  scan->startButton()->click();
  runtime.AdvanceUntil([&] { return scan->progress()->value() >= 96; }, 60000);
  QTreeWidget* list = scan->list();
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    if (list->topLevelItem(i)->text(kv27::ScanDialog::kAddressColumn) == "9") {
      list->topLevelItem(i)->setSelected(true);
    }
  }
  app.processEvents();
  if (!Save(*scan, argv[2])) return 1;
  scan->close();
  runtime.Advance(10);

  // A batch, one module at a time on the line: the modules of the bus
  // leave it, and new ones come as the operator is asked for them.
  for (size_t i = 0; i < bus.size(); ++i) bus.Disconnect(i);
  std::vector<std::unique_ptr<Kv27Model>> batch;
  for (int id : {4658, 4659, 4660}) {
    batch.push_back(std::make_unique<Kv27Model>(uint32_t(id)));
    batch.back()->SetHardwareId(uint16_t(id));
    bus.Attach(*batch.back());
    bus.Disconnect(bus.size() - 1);
  }
  const size_t first = bus.size() - batch.size();
  // In the render's folder, named as an operator names them there: the
  // picture shows no temporary path. The picture goes where it was asked.
  const QByteArray picture =
      QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath().toLocal8Bit();
  QDir::setCurrent(render.dir.path());
  const QString profile = QStringLiteral("profile-4-20mA.json");
  QFile profileFile(profile);
  if (!profileFile.open(QIODevice::WriteOnly) || profileFile.write(kCommissionProfileJson) < 0)
    return 1;
  profileFile.close();
  kv27::CommissionDialog* commission = kv27::StartCommissionTool(window.Tools(), &window);
  if (!commission) return 1;
  commission->resize(600, 540);
  commission->profileEdit()->setText(profile);
  commission->reportEdit()->setText(QStringLiteral("batch-20261231.csv"));
  commission->firstBox()->setValue(10);
  commission->countBox()->setValue(20);
  size_t next = first;
  QObject::connect(commission, &kv27::CommissionDialog::StatusShown, [&](const QString& text) {
    if (text == kv27::CommissionDialog::tr("请接上下一个模块") && next < bus.size())
      bus.Connect(next++);
    if (text.endsWith(kv27::CommissionDialog::tr(" — 请断开")) && next < bus.size()) {
      bus.Disconnect(next - 1);
    }
  });
  commission->startButton()->click();
  runtime.AdvanceUntil([&] { return commission->table()->topLevelItemCount() == 3; }, 120000);
  app.processEvents();
  return Save(*commission, picture.constData()) ? 0 : 1;
}
