#include "ui/frmMain.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "codec/Crc16.h"
#include "codec/HexText.h"
#include "device/LineSettings.h"
#include "device/ModuleSettings.h"
#include "device/RegisterMap.h"
#include "device/ReplyDecoder.h"
#include "serial/BaudTable.h"
#include "ui/CatalogueControls.h"
#include "ui/MainWindowLayout.h"
#include "ui/NetworkPortsDialog.h"
#include "ui/OperatorTexts.h"
#include "ui/Product.h"
#include "ui/Rs485Dialog.h"

namespace kv27 {

namespace {

// The station address field as its group names it, in the language in force.
QString AddressLabel(const QWidget& window) {
  const auto* group = window.findChild<QGroupBox*>(QStringLiteral("Frame15"));
  return group ? group->title() : QString();
}

}  // namespace

frmMain::frmMain(SerialLibrary& library, Runtime& runtime, OperatorMessages& messages,
                 QSettings& settings, QWidget* parent)
    : QWidget(parent),
      library_(library),
      runtime_(runtime),
      messages_(messages),
      settings_(settings),
      timer1_(runtime.CreateTimer()),
      timerPCComm_(runtime.CreateTimer()) {
  // The window's handler of Timer1 is connected first, before anything can
  // borrow the timer: a detection's handler must run after it on every tick.
  connect(timer1_.get(), &Timer::Tick, this, &frmMain::Timer1_Timer);
  timer1_->Stop();
  timer1_->SetInterval(kReplyDelayMs);

  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(MainWindowCaption());
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);

  // The client area is exactly the laid-out size; the menu bar stands on
  // top of it and the window is as large as the two together, fixed.
  clientArea_ = new QWidget(this);
  clientArea_->setObjectName(QStringLiteral("ClientArea"));
  clientArea_->setFixedSize(TwipsToPixels(kClientWidthTwips), TwipsToPixels(kClientHeightTwips));
  BuildMainWindowControls(*clientArea_);
  // Every control is there, of its kind, or the program stops here.
  controls_ = RequireWindowControls(*clientArea_);
  monitor_ = std::make_unique<MonitorBox>(*controls_.txtMonitor);
  const bool timestamps =
      settings_.value(QString::fromLatin1(kTimestampsKey)).toString() == QLatin1String("1");
  menus_ = std::make_unique<MainMenus>(*this, timestamps);
  monitor_->SetTimestamps(timestamps);
  panel_ = std::make_unique<PortPanel>(controls_, library_, settings_, messages_, *monitor_);
  readings_ = std::make_unique<FieldReadings>(controls_);
  lending_ = std::make_unique<PortLending>(
      library_, runtime_, messages_, settings_, controls_, *panel_, *monitor_, *timerPCComm_,
      PortLending::Window{[this] { return StationAddress(); }, [this] { return Searching(); },
                          [this] { ReportLineLost(); }});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(menus_->Bar());
  layout->addWidget(clientArea_);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  ConnectButtons();
  ConnectLine();
  ConnectDetection();
  ConnectMenus();
  Retranslate();
  layout->activate();
}

frmMain::~frmMain() { Unload(); }

void frmMain::ConnectButtons() {
  connect(controls_.cmdOpenPort, &QPushButton::clicked, panel_.get(), &PortPanel::Open);
  connect(controls_.cmdClosePort, &QPushButton::clicked, panel_.get(), &PortPanel::Close);
  connect(controls_.Command23, &QPushButton::clicked, monitor_.get(), &MonitorBox::Clear);
  connect(controls_.Command24, &QPushButton::clicked, this, &frmMain::Command24_Click);
  connect(controls_.bt, &QComboBox::currentIndexChanged, this, &frmMain::bt_Validate);
  connect(controls_.bt, &QComboBox::activated, this, &frmMain::bt_Validate);
  controls_.Fullset->installEventFilter(this);

  // Every row's controls are there, or the program stops here: a row
  // without them would dereference nothing when its button is pressed.
  RequireCatalogueControls(controls_, ReadRequests(), WriteRequests());
  for (const ReadRequest& row : ReadRequests()) {
    connect(controls_.Button(row.button), &QPushButton::clicked, this,
            [this, &row] { ReadButton_Click(row); });
  }
  for (const WriteRequest& row : WriteRequests()) {
    connect(controls_.Button(row.button), &QPushButton::clicked, this,
            [this, &row] { WriteButton_Click(row); });
  }
}

// --- Load, close ---------------------------------------------------------

void frmMain::Load() {
  if (loaded_) return;
  loaded_ = true;
  monitor_->SetAllowMonitor(true);
  oComm_ = std::make_unique<cComm>(library_, runtime_);
  connect(oComm_.get(), &cComm::OnComm, this, &frmMain::oComm_OnComm);
  connect(oComm_.get(), &cComm::OnLineLost, this, &frmMain::oComm_OnLineLost);
  panel_->Attach(oComm_.get());
  NewDetector();

  controls_.StopBit->setCurrentIndex(0);
  controls_.Parity->setCurrentIndex(0);
  controls_.CHx->setCurrentIndex(0);

  oComm_->InitObject(*timerPCComm_);
  SetButtonState();
  panel_->ListPortsAtLoad();
  FollowLine();
  UpdateMenuState();
  ShowSettingsProblems();
}

void frmMain::RefreshPortList() {
  if (!oComm_ || !Actions().refreshPorts->isEnabled()) return;
  panel_->RefreshPortList();
}

void frmMain::SetPortArrivals(PortArrivals* arrivals) {
  if (arrivals_) disconnect(arrivals_, nullptr, this, nullptr);
  arrivals_ = arrivals;
  if (arrivals_) {
    connect(arrivals_, &PortArrivals::Changed, this, &frmMain::PortArrivals_Changed);
  }
}

void frmMain::PortArrivals_Changed() {
  portsChanged_ = true;
  FollowPorts();
}

void frmMain::FollowPorts() {
  followPosted_ = false;
  // Listing opens every port: not while one is open, lent or searched.
  if (!portsChanged_ || !oComm_ || !Actions().refreshPorts->isEnabled()) return;
  portsChanged_ = false;
  panel_->FollowPorts();
}

// --- The line the fields were read over ----------------------------------

void frmMain::ConnectLine() {
  connect(panel_.get(), &PortPanel::PortChoiceChanged, this, &frmMain::FollowLine);
  for (QComboBox* list : {controls_.Combt, controls_.StopBit, controls_.Parity}) {
    connect(list, &QComboBox::currentIndexChanged, this, &frmMain::FollowLine);
  }
  connect(controls_.Slaveaddr, &QLineEdit::textChanged, this, &frmMain::FollowLine);
}

FieldReadings::Line frmMain::CurrentLine() const {
  const Converted address = ConvertAddress(controls_.Slaveaddr->text().toStdString());
  return {controls_.ComboPort->currentText(), controls_.Combt->currentText(),
          controls_.StopBit->currentIndex(), controls_.Parity->currentIndex(),
          address.problem == InputProblem::kNone ? int(address.value) : -1};
}

void frmMain::FollowLine() { readings_->Follow(CurrentLine()); }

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
    panel_->Attach(nullptr);
    oComm_.reset();
  }
}

// --- The line lost, menus -----------------------------------------------

void frmMain::oComm_OnLineLost() {
  if (Searching()) {
    // A scan owns the port and moves on to its next step by itself; the
    // buttons stay as the scan set them and no box stops it.
    monitor_->Append(tr("串口已断开: %1").arg(panel_->OpenPortName()));
    return;
  }
  ReportLineLost();
}

void frmMain::ReportLineLost() {
  const QString text = tr("串口已断开: %1").arg(panel_->OpenPortName());
  // The port object has closed the port; the window follows as after "关闭",
  // so the operator can open it again once the device is back.
  SetButtonState();
  panel_->SetPortSettingsEnabled(true);
  // The monitor keeps the trace for an operator who was away; the box makes
  // sure the fields are not taken for live values. It comes once per loss,
  // since the port stays closed until the operator opens it again.
  monitor_->Append(text);
  ShowMessage(MessageIcon::kWarning, QString(), text);
}

void frmMain::UpdateMenuState() {
  if (!menus_) return;
  // The menu's search is Command1's, so it is enabled exactly when Command1
  // is. Listing the ports opens and closes each one, so it waits, too, for
  // the port to be closed and for no search to run (both disable Command1).
  menus_->UpdateState(controls_.Command1->isEnabled() && oComm_, controls_.ComboPort->isEnabled());
  // Ports that came or went while the list could not follow: listed once
  // the change of state that allows it is over (a close, a loss, the end of
  // a search or of a tool), not in its middle.
  if (portsChanged_ && !followPosted_ && Actions().refreshPorts->isEnabled()) {
    followPosted_ = true;
    QMetaObject::invokeMethod(this, &frmMain::FollowPorts, Qt::QueuedConnection);
  }
}

void frmMain::ConnectMenus() {
  const MenuActions& a = Actions();
  connect(a.timestamps, &QAction::toggled, this, [this](bool on) {
    monitor_->SetTimestamps(on);
    settings_.setValue(QString::fromLatin1(kTimestampsKey),
                       on ? QStringLiteral("1") : QStringLiteral("0"));
    settings_.sync();
  });
  connect(a.autoSearch, &QAction::triggered, this, &frmMain::AutoSearch_Click);
  connect(a.byteTimeout, &QAction::triggered, lending_.get(), &PortLending::AskByteTimeout);
  connect(a.copyWindow, &QAction::triggered, lending_.get(), &PortLending::AskCopyWindow);
  connect(a.refreshPorts, &QAction::triggered, this, &frmMain::RefreshPortList);
  connect(a.networkPorts, &QAction::triggered, this, &frmMain::NetworkPorts_Click);
  connect(a.rs485, &QAction::triggered, this, &frmMain::Rs485_Click);
  connect(a.saveLog, &QAction::triggered, this, &frmMain::SaveLog_Click);
  connect(a.clearLog, &QAction::triggered, monitor_.get(), &MonitorBox::Clear);
  connect(a.chinese, &QAction::triggered, this, [this] { SetLanguage(Language::kChinese); });
  connect(a.english, &QAction::triggered, this, [this] { SetLanguage(Language::kEnglish); });
  connect(a.about, &QAction::triggered, this, &frmMain::About_Click);
  connect(a.aboutQt, &QAction::triggered, this, [this] { messages_.ShowAboutQt(tr("关于 Qt")); });
  ConnectTools();

  controls_.Command1->installEventFilter(this);
  controls_.ComboPort->installEventFilter(this);
  UpdateMenuState();
}

void frmMain::Retranslate() {
  setWindowTitle(MainWindowCaption());
  RetranslateMainWindowControls(*clientArea_);
  readings_->Retranslate();
  menus_->Retranslate();
  ShowSearchProgress();
}

void frmMain::SetLanguage(Language language) {
  QString missing;
  if (!UseLanguage(language, &missing) && language == Language::kEnglish) {
    ShowMessage(MessageIcon::kWarning, QString(), tr("找不到翻译文件 %1").arg(missing));
  } else {
    settings_.setValue(QString::fromLatin1(kLanguageKey), LanguageCode(language));
    settings_.sync();
  }
  // At once, not only when the posted LanguageChange arrives.
  Retranslate();
}

void frmMain::NetworkPorts_Click() {
  auto* dialog = new NetworkPortsDialog(NetworkPorts::FromSettings(settings_), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::accepted, this,
          [this, dialog] { ApplyNetworkPorts(dialog->Accepted()); });
  dialog->open();
}

void frmMain::Rs485_Click() {
  auto* dialog = new Rs485Dialog(lending_->ToolRs485(), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::accepted, this,
          [this, dialog] { lending_->KeepRs485(dialog->Settings()); });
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

void frmMain::SetWallClock(std::function<QTime()> wallClock) {
  readings_->SetWallClock(wallClock);
  monitor_->SetWallClock(std::move(wallClock));
}

void frmMain::SaveLog_Click() {
  const QString path = messages_.AskSaveFileName(
      tr("保存记录"), MonitorBox::SuggestedPath(QDateTime::currentDateTime()), QString());
  if (!path.isEmpty()) SaveMonitor(path);
}

bool frmMain::SaveMonitor(const QString& path) {
  const Result<void> saved = monitor_->Save(path);
  if (saved) return true;
  ShowMessage(MessageIcon::kWarning, QString(),
              tr("保存记录失败: %1\n%2")
                  .arg(QDir::toNativeSeparators(path), QString::fromStdString(saved.text())));
  return false;
}

void frmMain::About_Click() {
  // The product, its version and maker; then whose the code is, under what
  // licence the program comes (it links QCustomPlot, which is GPL 3), and
  // that it comes without warranty.
  const QString product =
      tr("%1 Velmora\n版本 %2\n%3")
          .arg(ProductName(), QString::fromLatin1(kVersion), QString::fromLatin1(kMakerUrl));
  const QStringList licence = {
      QString::fromLatin1(kCopyright),
      tr("本工具自身的代码以 MIT 许可证发布。程序与 QCustomPlot 链接, 整体以 GNU "
         "通用公共许可证第 3 版 (GPL 3) 发布。"),
      tr("本程序不附带任何担保。")};
  ShowMessage(MessageIcon::kInformation, tr("关于"),
              product + QStringLiteral("\n\n") + licence.join(QLatin1Char('\n')));
}

// --- Small guards ----------------------------------------------------------

void frmMain::Command24_Click() { controls_.Fullset->setText(QStringLiteral("0")); }

void frmMain::bt_Validate() {
  auto* bt = controls_.bt;
  // A rate that no PC port can run (43000, 56000) is replaced by the
  // module's default rate at once. The window keeps this on purpose: set on
  // a module, such a rate would cut the module off from every PC port, and
  // operators know the list to behave this way.
  const RateRow* rate = RateOfModuleCode(bt->currentIndex());
  if (rate && GetBaudCode(rate->bitRate) < 0) bt->setCurrentIndex(kDefaultRateCode);
}

void frmMain::Fullset_LostFocus() {
  // Two tests in turn; a text that is no number is left for the set button
  // to refuse with its reason.
  static const SettingRow& offset = *FindSetting("offset");
  auto* field = controls_.Fullset;
  auto value = ParseDecimal(field->text().toStdString());
  if (value && *value > offset.max) field->setText(QStringLiteral("0"));
  value = ParseDecimal(field->text().toStdString());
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

void frmMain::ShowMessage(MessageIcon icon, const QString& title, const QString& text) {
  messages_.Show({icon, title, text});
}

void frmMain::ShowSelectFirst() {
  // The second line would carry the last run-time error on record; the tool
  // keeps none, so it stays empty.
  ShowMessage(MessageIcon::kNone, QString(), tr("请先选择\n"));
}

// --- Requests ------------------------------------------------------------

std::optional<uint8_t> frmMain::StationAddress() {
  const QString text = controls_.Slaveaddr->text();
  const Converted a = ConvertAddress(text.toStdString());
  if (a.problem != InputProblem::kNone) {
    ShowMessage(MessageIcon::kWarning, QString(),
                InputProblemText(AddressLabel(*this), text, a.problem, AddressRange()));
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

std::optional<frmMain::Destination> frmMain::DestinationOf(const RequestTarget& target) {
  const auto address = StationAddress();
  if (!address) return std::nullopt;
  const auto channel = target.perChannel ? Channel() : std::optional<int>(0);
  if (!channel) return std::nullopt;
  return Destination{*address, RegisterFor(target.baseRegister, target.perChannel, *channel)};
}

void frmMain::ReadButton_Click(const ReadRequest& row) {
  const auto to = DestinationOf(TargetOf(row));
  if (!to) return;

  pendingCmd_ = row.pendingCode;
  pendingLine_ = CurrentLine();
  switch (row.cleared) {
    case ClearedField::kText: controls_.Text(row.shown)->setText(QStringLiteral(" ")); break;
    case ClearedField::kSelection: controls_.List(row.shown)->setCurrentIndex(-1); break;
    case ClearedField::kNothing: break;
  }
  if (ResetsEngineeringValue(row)) controls_.MAV->setText(QStringLiteral("---"));
  SendCommand(RequestText(to->address, FunctionOf(row), to->reg, 1));
}

void frmMain::WriteButton_Click(const WriteRequest& row) {
  // The catalogue's check at start makes sure every row has its rule.
  const ValueRule rule = *RuleOf(row);
  int selected = -1;
  QString text;
  if (rule == ValueRule::kListIndex) {
    selected = controls_.List(row.source)->currentIndex();
  } else if (rule != ValueRule::kRestartCode) {
    text = controls_.Text(row.source)->text();
  }
  const Converted value = WriteValue(rule, selected, text.toStdString());
  if (value.problem == InputProblem::kNoSelection) {
    ShowSelectFirst();
    return;
  }
  if (value.problem != InputProblem::kNone) {
    ShowMessage(MessageIcon::kWarning, QString(),
                InputProblemText(FieldLabel(row), text, value.problem, RangeOf(rule)));
    return;
  }
  const auto to = DestinationOf(TargetOf(row));
  if (!to) return;

  pendingCmd_ = 0;
  SendCommand(RequestText(to->address, kWriteSingle, to->reg, uint16_t(value.value)));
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
    monitor_->LogSent(frame);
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

  const ReplyDisplay shown = DecodeReply(pendingCmd_, recvBuf_, controls_.IN_Type->currentIndex());
  if (shown.row) {
    const std::string_view target = shown.row->target;
    if (shown.row->format == ReplyFormat::kByte4Selection) {
      // An index beyond the list leaves it as it was.
      auto* list = controls_.List(target);
      if (shown.selection < list->count()) {
        list->setCurrentIndex(shown.selection);
        readings_->Read(target, pendingLine_);
      }
    } else {
      controls_.Text(target)->setText(ReplyFieldText(shown));
      readings_->Read(target, pendingLine_);
    }
    if (shown.signedValue) decodedValue_ = *shown.signedValue;
    if (shown.engineering) controls_.MAV->setText(EngineeringCaption(*shown.engineering));
  }
  monitor_->LogReceived(recvBuf_);
  if (shown.exceptionCode && monitor_->AllowMonitor()) {
    monitor_->Append(ExceptionReplyText(*shown.exceptionFunction, *shown.exceptionCode));
  }
}

}  // namespace kv27
