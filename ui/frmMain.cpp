#include "ui/frmMain.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include "codec/Crc16.h"
#include "codec/HexText.h"
#include "device/LineSettings.h"
#include "device/ModuleSettings.h"
#include "device/RegisterMap.h"
#include "device/ReplyDecoder.h"
#include "master/WholeFile.h"
#include "serial/BaudTable.h"
#include "serial/ComPortMap.h"
#include "ui/BackupDialog.h"
#include "ui/CatalogueControls.h"
#include "ui/CommissionDialog.h"
#include "ui/MainWindowLayout.h"
#include "ui/NetworkPortsDialog.h"
#include "ui/OperatorTexts.h"
#include "ui/Product.h"
#include "ui/RestoreDialog.h"
#include "ui/ScanDialog.h"

namespace kv27 {

namespace {

const QString kPortPrefix = QStringLiteral("COM");

// A stored whole number (an index, a time) as a decimal text, or none when it
// is absent or not a number.
std::optional<int> StoredInteger(const QSettings& settings, const char* key) {
  const QVariant v = settings.value(QString::fromLatin1(key));
  if (!v.isValid()) return std::nullopt;
  bool ok = false;
  const int index = v.toString().trimmed().toInt(&ok, 10);
  if (!ok) return std::nullopt;
  return index;
}

// The station address field as its group names it, in the language in force.
QString AddressLabel(const QWidget& window) {
  const auto* group = window.findChild<QGroupBox*>(QStringLiteral("Frame15"));
  return group ? group->title() : QString();
}

}  // namespace

frmMain::frmMain(SerialLibrary& library, Runtime& runtime, kv27::OperatorMessages& messages,
                 QSettings& settings, QWidget* parent)
    : QWidget(parent),
      library_(library),
      runtime_(runtime),
      messages_(messages),
      settings_(settings),
      timer1_(runtime.createTimer()),
      timerPCComm_(runtime.createTimer()) {
  // The window's handler of Timer1 is connected first, before anything can
  // borrow the timer: a detection's handler must run after it on every tick.
  connect(timer1_.get(), &Timer::Tick, this, &frmMain::Timer1_Timer);
  timer1_->Stop();
  timer1_->SetInterval(kReplyDelayMs);

  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(kv27::MainWindowCaption());
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  wallClock_ = [] { return QTime::currentTime(); };

  // The client area is exactly the laid-out size; the menu bar stands on
  // top of it and the window is as large as the two together, fixed.
  clientArea_ = new QWidget(this);
  clientArea_->setObjectName(QStringLiteral("ClientArea"));
  clientArea_->setFixedSize(kv27::TwipsToPixels(kv27::kClientWidthTwips),
                            kv27::TwipsToPixels(kv27::kClientHeightTwips));
  kv27::BuildMainWindowControls(*clientArea_);
  // Every control is there, of its kind, or the program stops here.
  controls_ = kv27::RequireWindowControls(*clientArea_);
  menuBar_ = new QMenuBar(this);
  menuBar_->setObjectName(QStringLiteral("MenuBar"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(menuBar_);
  layout->addWidget(clientArea_);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // The line break after the last line opens one more, empty, line.
  controls_.txtMonitor->setMaximumBlockCount(kMonitorMaxLines + 1);
  ConnectButtons();
  ConnectDetection();
  BuildMenus();
  Retranslate();
  layout->activate();
}

frmMain::~frmMain() { Unload(); }

void frmMain::ConnectButtons() {
  connect(controls_.cmdOpenPort, &QPushButton::clicked, this, &frmMain::cmdOpenPort_Click);
  connect(controls_.cmdClosePort, &QPushButton::clicked, this, &frmMain::cmdClosePort_Click);
  connect(controls_.Command23, &QPushButton::clicked, this, &frmMain::Command23_Click);
  connect(controls_.Command24, &QPushButton::clicked, this, &frmMain::Command24_Click);
  connect(controls_.bt, &QComboBox::currentIndexChanged, this, &frmMain::bt_Validate);
  connect(controls_.bt, &QComboBox::activated, this, &frmMain::bt_Validate);
  controls_.Fullset->installEventFilter(this);

  // Every row's controls are there, or the program stops here: a row
  // without them would dereference nothing when its button is pressed.
  kv27::RequireCatalogueControls(controls_, kv27::ReadRequests(), kv27::WriteRequests());
  for (const kv27::ReadRequest& row : kv27::ReadRequests()) {
    connect(controls_.Button(row.button), &QPushButton::clicked, this,
            [this, &row] { ReadButton_Click(row); });
  }
  for (const kv27::WriteRequest& row : kv27::WriteRequests()) {
    connect(controls_.Button(row.button), &QPushButton::clicked, this,
            [this, &row] { WriteButton_Click(row); });
  }

  // The port list shows the device of the selected port as its tooltip too.
  auto* ports = controls_.ComboPort;
  connect(ports, &QComboBox::currentIndexChanged, this, [ports](int index) {
    ports->setToolTip(index < 0 ? QString() : ports->itemData(index, Qt::ToolTipRole).toString());
  });
}

// --- Load, close ---------------------------------------------------------

void frmMain::Load() {
  if (loaded_) return;
  loaded_ = true;
  AllowMonitor = true;
  oComm_ = std::make_unique<cComm>(library_, runtime_);
  connect(oComm_.get(), &cComm::OnComm, this, &frmMain::oComm_OnComm);
  connect(oComm_.get(), &cComm::OnLineLost, this, &frmMain::oComm_OnLineLost);
  NewDetector();

  controls_.StopBit->setCurrentIndex(0);
  controls_.Parity->setCurrentIndex(0);
  controls_.CHx->setCurrentIndex(0);

  oComm_->InitObject(*timerPCComm_);
  SetButtonState();

  std::vector<int32_t> list;
  const int32_t n = oComm_->GetComPortList(list);
  if (n <= 0) {
    ShowNoPorts();
  } else {
    list.resize(size_t(n));
    FillPortList(list);
    RestorePortSelection();
  }
  RestoreRateSelection();
  UpdateMenuState();
  ShowSettingsProblems();
}

void frmMain::RefreshPortList() {
  if (!oComm_ || !actions_.refreshPorts->isEnabled()) return;
  auto* combo = controls_.ComboPort;
  const QString selected = combo->currentText();
  std::vector<int32_t> list;
  const int32_t n = oComm_->GetComPortList(list);
  list.resize(size_t(std::max(n, 0)));
  FillPortList(list);
  if (!selected.isEmpty()) combo->setCurrentIndex(combo->findText(selected, Qt::MatchExactly));
  if (n <= 0) {
    ShowNoPorts();
    return;
  }
  QStringList names;
  for (int i = 0; i < combo->count(); ++i) names << combo->itemText(i);
  AppendMonitor(tr("串口列表: %1").arg(names.join(QStringLiteral(", "))));
}

void frmMain::FillPortList(const std::vector<int32_t>& ports) {
  auto* combo = controls_.ComboPort;
  combo->clear();
  for (int32_t port : ports) {
    combo->addItem(kPortPrefix + QString::number(port));
    combo->setItemData(combo->count() - 1, QString::fromStdString(library_.DevicePath(port)),
                       Qt::ToolTipRole);
  }
  combo->setCurrentIndex(-1);
}

void frmMain::RestorePortSelection() {
  // The stored value is the index of the entry selected at the last open;
  // it selects that same entry. Anything else selects none.
  auto* combo = controls_.ComboPort;
  const auto index = StoredInteger(settings_, kComPortKey);
  combo->setCurrentIndex(index && *index >= 0 && *index < combo->count() ? *index : -1);
}

void frmMain::RestoreRateSelection() {
  // Absent, not a number or naming no entry: the first rate.
  auto* combo = controls_.Combt;
  const auto index = StoredInteger(settings_, kBaudrateKey);
  combo->setCurrentIndex(index && *index >= 0 && *index < combo->count() ? *index : 0);
}

int frmMain::ToolByteTimeoutMs() const {
  const auto stored = StoredInteger(settings_, kByteTimeoutKey);
  if (!stored || *stored < kMinByteTimeoutMs || *stored > kMaxByteTimeoutMs) {
    return kv27::ModbusMaster::kDefaultByteTimeoutMs;
  }
  return *stored;
}

void frmMain::setVisible(bool visible) {
  if (visible && !loaded_) Load();
  const bool centre = visible && !centred_;
  centred_ = centred_ || visible;
  // Centred before it shows, and once more when the frame the window system
  // added is known.
  if (centre) CentreOnScreen();
  QWidget::setVisible(visible);
  if (centre) CentreOnScreen();
}

void frmMain::CentreOnScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame = frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  move(frame.topLeft());
}

void frmMain::closeEvent(QCloseEvent* event) {
  Unload();
  event->accept();
}

void frmMain::Unload() {
  EndToolsForUnload();
  ReleaseDetector();
  timer1_->Stop();
  if (oComm_) {
    oComm_->CloseComm();
    // Its destructor stops the poll timer and closes once more.
    oComm_.reset();
  }
}

// --- Port settings -------------------------------------------------------

void frmMain::SetButtonState() {
  const bool open = oComm_ && oComm_->PortOpen();
  // While a tool works on the port, the port stays as it is.
  const bool free = !toolSession_;
  controls_.ComboPort->setEnabled(!open && free);
  controls_.cmdOpenPort->setEnabled(!open && free);
  controls_.cmdClosePort->setEnabled(open && free);
}

void frmMain::UpdateMenuState() {
  if (!actions_.autoSearch) return;
  // The menu's search is Command1's, so it is enabled exactly when Command1
  // is. Listing the ports opens and closes each one, so it waits, too, for
  // the port to be closed and for no search to run (both disable Command1).
  const bool search = controls_.Command1->isEnabled();
  actions_.autoSearch->setEnabled(search && oComm_);
  actions_.refreshPorts->setEnabled(search && oComm_ && controls_.ComboPort->isEnabled());
}

void frmMain::SetPortSettingsEnabled(bool enabled) {
  const auto& c = controls_;
  for (QWidget* w : std::initializer_list<QWidget*>{c.Command1, c.Combt, c.StopBit, c.Parity}) {
    w->setEnabled(enabled && !toolSession_);
  }
}

void frmMain::cmdOpenPort_Click() {
  auto* ports = controls_.ComboPort;
  const QString entry = ports->currentText();
  if (entry.isEmpty() || !oComm_) return;
  const int32_t port = entry.mid(kPortPrefix.size()).toInt();
  const int32_t rate = controls_.Combt->currentText().toInt();
  const int32_t stop = controls_.StopBit->currentIndex();
  const int32_t parity = controls_.Parity->currentIndex();

  const cComm::OpenResult result = oComm_->OpenComm(port, rate, stop, parity);
  SetButtonState();
  settings_.setValue(QString::fromLatin1(kComPortKey), QString::number(ports->currentIndex()));
  settings_.setValue(QString::fromLatin1(kBaudrateKey),
                     QString::number(controls_.Combt->currentIndex()));
  settings_.sync();

  if (oComm_->PortOpen()) {
    SetPortSettingsEnabled(false);
    return;
  }
  // The line settings stay open to change, and the operator learns why.
  ShowMessage(MessageIcon::kWarning, QString(),
              kv27::OpenFailureText(port, QString::fromStdString(library_.DevicePath(port)), result,
                                    oComm_->LastSioError(), rate,
                                    QString::fromStdString(library_.SystemReason(port))));
}

QString frmMain::OpenPortName() const {
  const int port = oComm_->PortSettings().port;
  return QString::fromStdString(PortName(port, library_.DevicePath(port)));
}

void frmMain::oComm_OnLineLost() {
  const QString text = tr("串口已断开: %1").arg(OpenPortName());
  if (oAC_ && oAC_->DetectState() != cAutoComm::State::kIdle) {
    // A scan owns the port and moves on to its next step by itself; the
    // buttons stay as the scan set them and no box stops it.
    AppendMonitor(text);
    return;
  }
  ReportLineLost();
}

void frmMain::ReportLineLost() {
  const QString text = tr("串口已断开: %1").arg(OpenPortName());
  // The port object has closed the port; the window follows as after "关闭",
  // so the operator can open it again once the device is back.
  SetButtonState();
  SetPortSettingsEnabled(true);
  // The monitor keeps the trace for an operator who was away; the box makes
  // sure the fields are not taken for live values. It comes once per loss,
  // since the port stays closed until the operator opens it again.
  AppendMonitor(text);
  ShowMessage(MessageIcon::kWarning, QString(), text);
}

void frmMain::cmdClosePort_Click() {
  if (oComm_) oComm_->CloseComm();
  SetButtonState();
  SetPortSettingsEnabled(true);
}

// --- Small guards and the monitor box -----------------------------------

void frmMain::Command23_Click() { controls_.txtMonitor->setPlainText(QStringLiteral(" ")); }

void frmMain::Command24_Click() { controls_.Fullset->setText(QStringLiteral("0")); }

void frmMain::bt_Validate() {
  auto* bt = controls_.bt;
  // A rate that no PC port can run (43000, 56000) is replaced by the
  // module's default rate at once. The window keeps this on purpose: set on
  // a module, such a rate would cut the module off from every PC port, and
  // operators know the list to behave this way.
  const kv27::RateRow* rate = kv27::RateOfModuleCode(bt->currentIndex());
  if (rate && kv27::GetBaudCode(rate->bitRate) < 0) bt->setCurrentIndex(kv27::kDefaultRateCode);
}

void frmMain::Fullset_LostFocus() {
  // Two tests in turn; a text that is no number is left for the set button
  // to refuse with its reason.
  static const kv27::SettingRow& offset = *kv27::FindSetting("offset");
  auto* field = controls_.Fullset;
  auto value = kv27::ParseDecimal(field->text().toStdString());
  if (value && *value > offset.max) field->setText(QStringLiteral("0"));
  value = kv27::ParseDecimal(field->text().toStdString());
  if (value && *value < offset.min) field->setText(QStringLiteral("0"));
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut && watched == controls_.Fullset) {
    Fullset_LostFocus();
  }
  if (event->type() == QEvent::EnabledChange &&
      (watched == controls_.Command1 || watched == controls_.ComboPort)) {
    UpdateMenuState();
  }
  return QWidget::eventFilter(watched, event);
}

void frmMain::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) Retranslate();
  QWidget::changeEvent(event);
}

QString frmMain::MonitorText() const { return controls_.txtMonitor->toPlainText(); }

void frmMain::AppendMonitor(const QString& text) {
  // The box keeps lines: a CR LF of the text becomes one line break.
  auto* monitor = controls_.txtMonitor;
  QTextCursor cursor(monitor->document());
  cursor.movePosition(QTextCursor::End);
  QString line = QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // One stamp for one logged entry, before its first line.
  if (actions_.timestamps && actions_.timestamps->isChecked()) {
    line.prepend(wallClock_().toString(QStringLiteral("HH:mm:ss.zzz ")));
  }
  cursor.insertText(line + QLatin1Char('\n'));
  monitor->setTextCursor(cursor);
  monitor->ensureCursorVisible();
  monitor->verticalScrollBar()->setValue(monitor->verticalScrollBar()->maximum());
}

void frmMain::ShowMessage(MessageIcon icon, const QString& title, const QString& text) {
  messages_.Show({icon, title, text});
}

void frmMain::ShowNoPorts() {
  ShowMessage(MessageIcon::kInformation, tr("警告"), tr("未发现串口!"));
}

void frmMain::ShowSelectFirst() {
  // The second line would carry the last run-time error on record; the tool
  // keeps none, so it stays empty.
  ShowMessage(MessageIcon::kNone, QString(), tr("请先选择\n"));
}

// --- Requests ------------------------------------------------------------

std::optional<uint8_t> frmMain::StationAddress() {
  const QString text = controls_.Slaveaddr->text();
  const kv27::Converted a = kv27::ConvertAddress(text.toStdString());
  if (a.problem != kv27::InputProblem::kNone) {
    ShowMessage(MessageIcon::kWarning, QString(),
                kv27::InputProblemText(AddressLabel(*this), text, a.problem, kv27::AddressRange()));
    return std::nullopt;
  }
  return uint8_t(a.value);
}

std::optional<int> frmMain::Channel() {
  const int ch = controls_.CHx->currentIndex();
  if (ch < 0) {
    ShowSelectFirst();
    return std::nullopt;
  }
  return ch;
}

std::optional<frmMain::Destination> frmMain::DestinationOf(const kv27::RequestTarget& target) {
  const auto address = StationAddress();
  if (!address) return std::nullopt;
  const auto channel = target.perChannel ? Channel() : std::optional<int>(0);
  if (!channel) return std::nullopt;
  return Destination{*address, kv27::RegisterFor(target.baseRegister, target.perChannel, *channel)};
}

void frmMain::ReadButton_Click(const kv27::ReadRequest& row) {
  const auto to = DestinationOf(kv27::TargetOf(row));
  if (!to) return;

  pendingCmd_ = row.pendingCode;
  switch (row.cleared) {
    case kv27::ClearedField::kText: controls_.Text(row.shown)->setText(QStringLiteral(" ")); break;
    case kv27::ClearedField::kSelection: controls_.List(row.shown)->setCurrentIndex(-1); break;
    case kv27::ClearedField::kNothing: break;
  }
  if (kv27::ResetsEngineeringValue(row)) controls_.MAV->setText(QStringLiteral("---"));
  SendCommand(kv27::RequestText(to->address, kv27::FunctionOf(row), to->reg, 1));
}

void frmMain::WriteButton_Click(const kv27::WriteRequest& row) {
  // The catalogue's check at start makes sure every row has its rule.
  const kv27::ValueRule rule = *kv27::RuleOf(row);
  int selected = -1;
  QString text;
  if (rule == kv27::ValueRule::kListIndex) {
    selected = controls_.List(row.source)->currentIndex();
  } else if (rule != kv27::ValueRule::kRestartCode) {
    text = controls_.Text(row.source)->text();
  }
  const kv27::Converted value = kv27::WriteValue(rule, selected, text.toStdString());
  if (value.problem == kv27::InputProblem::kNoSelection) {
    ShowSelectFirst();
    return;
  }
  if (value.problem != kv27::InputProblem::kNone) {
    ShowMessage(
        MessageIcon::kWarning, QString(),
        kv27::InputProblemText(kv27::FieldLabel(row), text, value.problem, kv27::RangeOf(rule)));
    return;
  }
  const auto to = DestinationOf(kv27::TargetOf(row));
  if (!to) return;

  pendingCmd_ = 0;
  SendCommand(kv27::RequestText(to->address, kv27::kWriteSingle, to->reg, uint16_t(value.value)));
}

void frmMain::SendCommand(const std::string& text) {
  const auto bytes = GetByteArrForHexString(text, " ");
  // The catalogue builds every text from two-digit pairs; a text that does
  // not convert is a fault of the program, not of the operator.
  Q_ASSERT_X(bytes, "SendCommand", text.c_str());
  if (!bytes) return;
  const ByteFrame frame = WithCRC(*bytes);
  if (oComm_ && oComm_->PortOpen()) {
    oComm_->SendData(frame);
    if (AllowMonitor) {
      AppendMonitor(tr("发送: \r\n") + QString::fromStdString(GetHEXString(frame)));
    }
    return;
  }
  ShowMessage(MessageIcon::kInformation, QString(), tr("串口未打开!"));
}

// --- Replies -------------------------------------------------------------

void frmMain::oComm_OnComm() {
  if (pendingCmd_ == -1) return;
  // The reply is taken one interval after the latest end of a frame.
  timer1_->Stop();
  timer1_->Start();
}

void frmMain::Timer1_Timer() {
  timer1_->Stop();
  if (pendingCmd_ != -1) ParseResponse();
}

void frmMain::ParseResponse() {
  if (pendingCmd_ == -1 || !oComm_) return;
  recvBuf_ = oComm_->GetData();
  if (recvBuf_.size() < 2) return;
  if (!CheckCRC(recvBuf_, int16_t(recvBuf_.size()))) return;

  const kv27::ReplyDisplay shown =
      kv27::DecodeReply(pendingCmd_, recvBuf_, controls_.IN_Type->currentIndex());
  if (shown.row) {
    const std::string_view target = shown.row->target;
    if (shown.row->format == kv27::ReplyFormat::kByte4Selection) {
      // An index beyond the list leaves it as it was.
      auto* list = controls_.List(target);
      if (shown.selection < list->count()) list->setCurrentIndex(shown.selection);
    } else {
      controls_.Text(target)->setText(kv27::ReplyFieldText(shown));
    }
    if (shown.signedValue) decodedValue_ = *shown.signedValue;
    if (shown.engineering) {
      controls_.MAV->setText(kv27::EngineeringCaption(*shown.engineering));
    }
  }
  if (AllowMonitor) {
    AppendMonitor(tr("接收: \r\n") + QString::fromStdString(GetHEXString(recvBuf_)));
    if (shown.exceptionCode) {
      AppendMonitor(kv27::ExceptionReplyText(*shown.exceptionFunction, *shown.exceptionCode));
    }
  }
}

// --- Menus ---------------------------------------------------------------

void frmMain::BuildMenus() {
  const auto action = [this](QMenu* menu, const char* name) {
    auto* a = menu->addAction(QString());
    a->setObjectName(QString::fromLatin1(name));
    return a;
  };
  toolsMenu_ = menuBar_->addMenu(QString());
  toolsMenu_->setObjectName(QStringLiteral("ToolsMenu"));
  actions_.autoSearch = action(toolsMenu_, "actAutoSearch");
  toolsMenu_->addSeparator();
  actions_.trend = action(toolsMenu_, "actTrend");
  actions_.backup = action(toolsMenu_, "actBackup");
  actions_.restore = action(toolsMenu_, "actRestore");
  actions_.addressScan = action(toolsMenu_, "actAddressScan");
  actions_.commission = action(toolsMenu_, "actCommission");
  toolsMenu_->addSeparator();
  actions_.byteTimeout = action(toolsMenu_, "actByteTimeout");
  actions_.refreshPorts = action(toolsMenu_, "actRefreshPorts");
  actions_.networkPorts = action(toolsMenu_, "actNetworkPorts");

  monitorMenu_ = menuBar_->addMenu(QString());
  monitorMenu_->setObjectName(QStringLiteral("MonitorMenu"));
  actions_.timestamps = action(monitorMenu_, "actTimestamps");
  actions_.saveLog = action(monitorMenu_, "actSaveLog");
  actions_.clearLog = action(monitorMenu_, "actClearLog");

  languageMenu_ = menuBar_->addMenu(QString());
  languageMenu_->setObjectName(QStringLiteral("LanguageMenu"));
  // Each language is named in itself, whatever the language shown.
  actions_.chinese = action(languageMenu_, "actChinese");
  actions_.chinese->setText(QStringLiteral("中文"));
  actions_.english = action(languageMenu_, "actEnglish");
  actions_.english->setText(QStringLiteral("English"));
  auto* languages = new QActionGroup(this);
  languages->setExclusive(true);
  for (QAction* a : {actions_.chinese, actions_.english}) {
    a->setCheckable(true);
    languages->addAction(a);
  }

  helpMenu_ = menuBar_->addMenu(QString());
  helpMenu_->setObjectName(QStringLiteral("HelpMenu"));
  actions_.about = action(helpMenu_, "actAbout");

  // Each tool opens its own window over this one; without an open port it
  // says so and opens nothing.
  connect(actions_.trend, &QAction::triggered, this, &frmMain::Trend_Click);
  connect(actions_.backup, &QAction::triggered, this, [this] { kv27::StartBackup(*this, this); });
  connect(actions_.restore, &QAction::triggered, this, [this] { kv27::StartRestore(*this, this); });
  connect(actions_.addressScan, &QAction::triggered, this,
          [this] { kv27::StartScanTool(*this, this); });
  connect(actions_.commission, &QAction::triggered, this,
          [this] { kv27::StartCommissionTool(*this, this); });

  actions_.timestamps->setCheckable(true);
  actions_.timestamps->setChecked(settings_.value(QString::fromLatin1(kTimestampsKey)).toString() ==
                                  QLatin1String("1"));
  connect(actions_.timestamps, &QAction::toggled, this, [this](bool on) {
    settings_.setValue(QString::fromLatin1(kTimestampsKey),
                       on ? QStringLiteral("1") : QStringLiteral("0"));
    settings_.sync();
  });
  connect(actions_.autoSearch, &QAction::triggered, this, &frmMain::AutoSearch_Click);
  connect(actions_.byteTimeout, &QAction::triggered, this, &frmMain::ByteTimeout_Click);
  connect(actions_.refreshPorts, &QAction::triggered, this, &frmMain::RefreshPortList);
  connect(actions_.networkPorts, &QAction::triggered, this, &frmMain::NetworkPorts_Click);
  connect(actions_.saveLog, &QAction::triggered, this, &frmMain::SaveLog_Click);
  connect(actions_.clearLog, &QAction::triggered, this, &frmMain::Command23_Click);
  connect(actions_.chinese, &QAction::triggered, this,
          [this] { SetLanguage(kv27::Language::kChinese); });
  connect(actions_.english, &QAction::triggered, this,
          [this] { SetLanguage(kv27::Language::kEnglish); });
  connect(actions_.about, &QAction::triggered, this, &frmMain::About_Click);

  searchProgress_ = new QLabel(menuBar_);
  searchProgress_->setObjectName(QStringLiteral("SearchProgress"));
  searchProgress_->setContentsMargins(0, 0, 6, 0);
  menuBar_->setCornerWidget(searchProgress_, Qt::TopRightCorner);

  controls_.Command1->installEventFilter(this);
  controls_.ComboPort->installEventFilter(this);
  UpdateMenuState();
}

void frmMain::Retranslate() {
  setWindowTitle(kv27::MainWindowCaption());
  kv27::RetranslateMainWindowControls(*clientArea_);
  toolsMenu_->setTitle(tr("工具"));
  actions_.autoSearch->setText(tr("自动查找"));
  actions_.trend->setText(tr("实时曲线…"));
  actions_.backup->setText(tr("备份模块设置…"));
  actions_.restore->setText(tr("恢复模块设置…"));
  actions_.addressScan->setText(tr("扫描站地址…"));
  actions_.commission->setText(tr("批量配置…"));
  actions_.byteTimeout->setText(tr("字节间隔超时…"));
  actions_.refreshPorts->setText(tr("刷新串口列表"));
  actions_.networkPorts->setText(tr("网络端口…"));
  monitorMenu_->setTitle(tr("监视"));
  actions_.timestamps->setText(tr("显示时间戳"));
  actions_.saveLog->setText(tr("保存记录…"));
  actions_.clearLog->setText(tr("清空"));
  languageMenu_->setTitle(tr("语言"));
  helpMenu_->setTitle(tr("帮助"));
  actions_.about->setText(tr("关于"));
  const bool english = kv27::CurrentLanguage() == kv27::Language::kEnglish;
  actions_.english->setChecked(english);
  actions_.chinese->setChecked(!english);
  ShowSearchProgress();
}

void frmMain::SetLanguage(kv27::Language language) {
  QString missing;
  if (!kv27::UseLanguage(language, &missing) && language == kv27::Language::kEnglish) {
    ShowMessage(MessageIcon::kWarning, QString(), tr("找不到翻译文件 %1").arg(missing));
  } else {
    settings_.setValue(QString::fromLatin1(kv27::kLanguageKey), kv27::LanguageCode(language));
    settings_.sync();
  }
  // At once, not only when the posted LanguageChange arrives.
  Retranslate();
}

void frmMain::NetworkPorts_Click() {
  auto* dialog = new kv27::NetworkPortsDialog(NetworkPorts::FromSettings(settings_), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::accepted, this,
          [this, dialog] { ApplyNetworkPorts(dialog->Accepted()); });
  dialog->open();
}

void frmMain::ApplyNetworkPorts(const NetworkPorts& ports) {
  ports.Save(settings_);
  settings_.sync();
  if (network_) network_->SetPorts(ports);
  // While a port is open or a search runs the list stays; the next refresh
  // shows the new ports.
  RefreshPortList();
}

void frmMain::SaveLog_Click() {
  const QString suggested = QDir::home().filePath(
      QStringLiteral("kv27-%1.txt")
          .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
  const QString path = messages_.AskSaveFileName(tr("保存记录"), suggested, QString());
  if (!path.isEmpty()) SaveMonitor(path);
}

bool frmMain::SaveMonitor(const QString& path) {
  // Whole or not at all: a failed save leaves what was at `path` as it was,
  // and a full disk is not taken for success.
  const Result<void> saved = WriteWholeFile(path, MonitorText().toUtf8());
  if (saved) return true;
  ShowMessage(MessageIcon::kWarning, QString(),
              tr("保存记录失败: %1\n%2")
                  .arg(QDir::toNativeSeparators(path), QString::fromStdString(saved.text())));
  return false;
}

void frmMain::About_Click() {
  ShowMessage(MessageIcon::kInformation, tr("关于"),
              tr("%1 Velmora\n版本 %2\n%3")
                  .arg(kv27::ProductName(), QString::fromLatin1(kv27::kVersion),
                       QString::fromLatin1(kv27::kMakerUrl)));
}

}  // namespace kv27
