#include "detect/cAutoComm.h"

#include <QPointer>
#include <algorithm>

#include "codec/Crc16.h"
#include "codec/HexText.h"
#include "device/LineSettings.h"

namespace kv27 {

cAutoComm::cAutoComm(Runtime& runtime, QObject* parent)
    : QObject(parent),
      runtime_(runtime),
      baudList_(kv27::SearchRates().begin(), kv27::SearchRates().end()) {}

cAutoComm::~cAutoComm() { Unbind(); }

void cAutoComm::Unbind() {
  QObject::disconnect(tickConnection_);
  QObject::disconnect(commConnection_);
  oComm_ = nullptr;
  oTimer_ = nullptr;
}

void cAutoComm::InitComm(cComm& oFrmComm, Timer& oFrmTimer, const ByteFrame& arrSendBuff) {
  Unbind();
  oFrmComm.CloseComm();
  oFrmTimer.Stop();
  oFrmTimer.SetInterval(kFirstStepDelayMs);
  oComm_ = &oFrmComm;
  commConnection_ = connect(oComm_, &cComm::OnComm, this, &cAutoComm::OnCommFrame);
  oTimer_ = &oFrmTimer;
  tickConnection_ = connect(oTimer_, &Timer::Tick, this, &cAutoComm::OnTimerTick);
  sendBuf_ = arrSendBuff;
  detectState_ = State::kIdle;
  comPort_ = 0;
  baudIndex_ = -1;
}

void cAutoComm::StartAutoDetect() {
  if (!oTimer_) return;
  detectState_ = State::kNextStep;
  comPort_ = 0;
  baudIndex_ = -1;
  oTimer_->Start();
}

std::optional<int32_t> cAutoComm::Baudrate() const {
  if (baudIndex_ < 0 || baudIndex_ > LastBaudIndex()) return std::nullopt;
  return CurrentRate();
}

kv27::StepWaits cAutoComm::WaitsForRate(int32_t rate) const {
  return kv27::WaitsForRate(policy_, int(sendBuf_.size()), kv27::ExpectedReplyBytes(sendBuf_),
                            rate);
}

void cAutoComm::GetCRC(const ByteFrame& Data, int16_t Nums, uint8_t& crcL, uint8_t& crcH) const {
  kv27::GetCRC(Data, Nums, crcL, crcH);
}

bool cAutoComm::CheckCRC(const ByteFrame& Data, int16_t Nums) const {
  return kv27::CheckCRC(Data, Nums);
}

std::string cAutoComm::GetHEXString(const ByteFrame& bData) const {
  return kv27::GetHEXString(bData);
}

std::optional<ByteFrame> cAutoComm::GetByteArrForHexString(std::string_view inHexString,
                                                           std::string_view delimiter) const {
  return kv27::GetByteArrForHexString(inHexString, delimiter);
}

void cAutoComm::ReArm(int ms) {
  oTimer_->Stop();
  oTimer_->SetInterval(ms);
  oTimer_->Start();
}

void cAutoComm::OnCommFrame() {
  if (detectState_ == State::kDropping) {
    LateFrameOver();
    return;
  }
  // Only a frame collected after this step's probe counts: the bytes of
  // earlier steps were dropped before the probe, so the end of such a frame
  // finds nothing collected. Outside a step's wait a frame end is not ours.
  if (detectState_ != State::kProbeSent && detectState_ != State::kReplyBegun) return;
  if (oComm_->DataLen() == 0) return;
  detectState_ = State::kReplyEnded;
  ReArm(kReplyHandlingDelayMs);
}

void cAutoComm::OnTimerTick() {
  oTimer_->Stop();
  switch (detectState_) {
    case State::kNextStep: NextStep(); break;
    case State::kProbeSent: ProbeWaitOver(); break;
    case State::kReplyBegun: StepTimedOut(); break;
    case State::kReplyEnded: ReplyEnded(); break;
    case State::kDropping: LateFrameOver(); break;
    default: break;  // idle: the timer stays stopped
  }
}

void cAutoComm::NextStep() {
  QPointer<cAutoComm> alive(this);
  if (baudIndex_ == LastBaudIndex() || comPort_ == 0) {
    baudIndex_ = -1;
    ++comPort_;
    if (comPort_ > kLastPort) {
      detectState_ = State::kIdle;
      emit AllOK();
      return;
    }
  }
  ++baudIndex_;
  const int32_t port = comPort_;
  const int32_t rate = CurrentRate();
  emit StartDetect(port, rate);
  if (!alive) return;

  oComm_->CloseComm();
  runtime_.pump().DoEvents();
  if (!alive) return;
  const cComm::OpenResult opened = oComm_->OpenComm(port, rate, 0, 0);

  if (oComm_->PortOpen()) {
    // Whatever is left from earlier steps is not a reply to this probe.
    (void)oComm_->GetData();
    probeTick_ = runtime_.clock().GetTickCount();
    oComm_->SendData(sendBuf_);
    runtime_.pump().DoEvents();
    if (!alive) return;
    waits_ = WaitsForRate(rate);
    detectState_ = State::kProbeSent;
    ReArm(std::max(
        1, waits_.replyBeginMs - int(ElapsedMs(runtime_.clock().GetTickCount(), probeTick_))));
    return;
  }

  // A rate the serial layer does not know says nothing about the port: only
  // a port that would not open is given up.
  if (opened != cComm::OpenResult::kRateUnknown) baudIndex_ = LastBaudIndex();
  detectState_ = State::kNextStep;
  ReArm(kStepGapMs);
  emit EndDetect(port, rate, false);
}

void cAutoComm::ProbeWaitOver() {
  const int elapsed = int(ElapsedMs(runtime_.clock().GetTickCount(), probeTick_));
  const int left = waits_.stepEndMs - elapsed;
  // Nothing arrived by the time a reply would have begun: none is coming.
  // Otherwise a reply is under way and gets the rest of the step.
  if (oComm_->DataLen() == 0 || left <= 0) {
    StepTimedOut();
    return;
  }
  detectState_ = State::kReplyBegun;
  ReArm(left);
}

void cAutoComm::StepTimedOut() {
  const int32_t port = comPort_;
  const int32_t rate = CurrentRate();
  if (oComm_->DataLen() > 0) {
    // A reply began but did not end within its step: it is not this step's
    // answer, and none of it may reach the next one.
    detectState_ = State::kDropping;
    ReArm(kLateFrameLimitMs);
  } else {
    oComm_->CloseComm();
    detectState_ = State::kNextStep;
    ReArm(kStepGapMs);
  }
  emit EndDetect(port, rate, false);
}

void cAutoComm::LateFrameOver() {
  oComm_->CloseComm();
  (void)oComm_->GetData();
  detectState_ = State::kNextStep;
  ReArm(kStepGapMs);
}

void cAutoComm::ReplyEnded() {
  QPointer<cAutoComm> alive(this);
  const int32_t port = comPort_;
  const int32_t rate = CurrentRate();
  // Locals, not members, go to the handler: it may release the instance,
  // and with it the handler itself, while it runs.
  const ByteFrame data = oComm_->GetData();
  oComm_->CloseComm();
  const RecvDataHandler handler = recvData_;
  const bool isContinue = handler && handler(data);
  if (!alive) return;
  continueFlag_ = isContinue;

  if (continueFlag_) {
    detectState_ = State::kNextStep;
    ReArm(kStepGapMs);
    emit EndDetect(port, rate, true);
    return;
  }
  detectState_ = State::kIdle;
  emit EndDetect(port, rate, true);
  if (!alive) return;
  emit AllOK();
}

}  // namespace kv27
