// Automatic detection in the main window: the hidden button "自动查找"
// (Command1), which the menu's 工具 > 自动查找 stands in for, lends the
// window's port object and Timer1 to a new cAutoComm, logs each step in the
// monitor box, and selects the port and rate of the first module that
// answers. The operator then opens the port by hand.
//
// Command1 puts the module-rate list `bt` on its first entry (300) before
// it scans. The menu's search, which an operator can reach, does not leave
// that there for 设置 to write to the module: it clears `bt` while it scans
// and shows in it the rate the module answered at, its own rate.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "codec/Crc16.h"
#include "codec/HexText.h"
#include "detect/cAutoComm.h"
#include "device/RequestCatalogue.h"
#include "ui/frmMain.h"

namespace kv27 {

namespace {

void SelectRate(QComboBox& rates, int32_t rate) {
  // The first entry whose text is the rate.
  for (int i = 0; i < rates.count(); ++i) {
    bool ok = false;
    if (rates.itemText(i).toInt(&ok) == rate && ok) {
      rates.setCurrentIndex(i);
      return;
    }
  }
}

}  // namespace

void frmMain::ConnectDetection() {
  connect(controls_.Command1, &QPushButton::clicked, this, &frmMain::Command1_Click);
}

void frmMain::NewDetector() {
  ReleaseDetector();
  oAC_ = new cAutoComm(runtime_, this);
  connect(oAC_.data(), &cAutoComm::StartDetect, this, &frmMain::oAC_StartDetect);
  connect(oAC_.data(), &cAutoComm::EndDetect, this, &frmMain::oAC_EndDetect);
  oAC_->SetRecvData([this](const ByteFrame& outData) { return oAC_RecvData(outData); });
  connect(oAC_.data(), &cAutoComm::AllOK, this, &frmMain::oAC_AllOK);
}

bool frmMain::Searching() const { return oAC_ && oAC_->DetectState() != cAutoComm::State::kIdle; }

void frmMain::ReleaseDetector() {
  // Never called from inside the detector's own tick: the AllOK handler
  // defers the release instead. (Should a pending event close the window
  // during one of the detector's pauses, the detector notices its release
  // and touches nothing more.)
  delete oAC_.data();
}

void frmMain::Command1_Click() {
  if (!oComm_) return;
  controls_.bt->setCurrentIndex(0);
  controls_.fhGPRSaddr->setText(QStringLiteral(" "));
  StartDetection(false);
}

void frmMain::AutoSearch_Click() {
  // Only when Command1 could run its search.
  if (!oComm_ || !controls_.Command1->isEnabled()) return;
  // No rate for 设置 to write until the module has told its own; the
  // station address field is emptied as Command1 empties it, and its 设置
  // refuses an empty field.
  controls_.bt->setCurrentIndex(-1);
  controls_.fhGPRSaddr->setText(QStringLiteral(" "));
  StartDetection(true);
}

void frmMain::StartDetection(bool showModuleRate) {
  const auto text = GetByteArrForHexString(DetectionProbeText(), " ");
  Q_ASSERT(text);
  if (!text) return;
  const ByteFrame probe = WithCRC(*text);

  controls_.Command1->setEnabled(false);
  search_ = {};
  search_.showModuleRate = showModuleRate;
  pendingCmd_ = -1;
  NewDetector();
  oAC_->InitComm(*oComm_, *timer1_, probe);
  oAC_->StartAutoDetect();
}

void frmMain::oAC_StartDetect(int CurCommPort, int CurBaudrate) {
  search_.phase = SearchState::kTrying;
  search_.port = CurCommPort;
  search_.rate = CurBaudrate;
  ShowSearchProgress();
  monitor_->Append(tr("开始检测: COM-%1, 波特率 = %2").arg(CurCommPort).arg(CurBaudrate));
}

void frmMain::oAC_EndDetect(int CurCommPort, int CurBaudrate, bool isOK) {
  monitor_->Append(tr("完成检测: COM-%1, 波特率 = %2, %3")
                       .arg(CurCommPort)
                       .arg(CurBaudrate)
                       .arg(isOK ? tr("通讯正常") : tr("通讯超时")));
}

bool frmMain::oAC_RecvData(const ByteFrame& outData) {
  monitor_->Append(tr("收到: \r\n    ") + QString::fromStdString(oAC_->GetHEXString(outData)));
  // A frame whose CRC fails is no module's answer (noise, a rate that does
  // not match): the scan goes on.
  if (!oAC_->CheckCRC(outData, int16_t(outData.size()))) return true;

  // The entry that names the port, wherever it stands in the list; none
  // when the port is not listed.
  auto* ports = controls_.ComboPort;
  ports->setCurrentIndex(
      ports->findText(PortPanel::EntryOfPort(oAC_->ComPort()), Qt::MatchExactly));

  const auto rate = oAC_->Baudrate();
  if (rate) {
    SelectRate(*controls_.Combt, *rate);
    // The module answered at its own rate: 设置 of 波特率 now writes what
    // it already has.
    if (search_.showModuleRate) SelectRate(*controls_.bt, *rate);
  }
  search_.phase = SearchState::kFound;
  search_.port = oAC_->ComPort();
  search_.rate = rate ? int(*rate) : 0;
  ShowSearchProgress();
  return false;
}

void frmMain::oAC_AllOK() {
  if (search_.phase != SearchState::kFound) search_.phase = SearchState::kNothingFound;
  ShowSearchProgress();
  monitor_->Append(tr("检测完成!"));
  // Raised from inside the detector's own tick: it goes once that tick has
  // returned.
  if (cAutoComm* done = oAC_.data()) {
    oAC_.clear();
    done->deleteLater();
  }
  controls_.Command1->setEnabled(true);
}

void frmMain::ShowSearchProgress() {
  QString text;
  switch (search_.phase) {
    case SearchState::kIdle: break;
    case SearchState::kTrying:
      text = tr("正在查找: COM%1, 波特率 %2").arg(search_.port).arg(search_.rate);
      break;
    case SearchState::kFound:
      text = tr("已找到: COM%1, 波特率 %2").arg(search_.port).arg(search_.rate);
      break;
    case SearchState::kNothingFound: text = tr("未找到模块"); break;
  }
  menus_->ShowSearchProgress(text);
}

}  // namespace kv27
