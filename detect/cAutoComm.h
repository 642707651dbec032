#pragma once
// The port and rate scan. cAutoComm walks COM1 ... COM16 and, on each, the
// rates of BaudList; for each pair it opens the owner's cComm with one stop
// bit and no parity, drops whatever bytes are left in it, sends the owner's
// probe and waits for the reply to that probe. Each step is reported through
// StartDetect and EndDetect; a reply goes to the owner's RecvData handler,
// which returns whether the scan goes on; AllOK ends the scan.
//
// All of the work happens in ticks of the owner's timer and in cComm's
// OnComm, both lent by the owner through InitComm; the instance never reads
// the line itself. Its handlers are connected in InitComm, so an owner that
// connected its own handler of the timer before (the main window does, when
// it is built) is always served first on each tick. Releasing the instance
// ends its handling of both; it neither stops the timer nor closes the port.
//
// A reply belongs to the step whose probe provoked it:
// - bytes left in cComm are taken and dropped before each probe;
// - a step waits as long as its rate needs (StepTiming.h): the probe leaving,
//   the module's turnaround, the reply and cComm's report of its end; it ends
//   early only when nothing at all has arrived by the time a reply would have
//   begun;
// - a frame whose end is reported after its step has ended is dropped: the
//   port is kept open until that frame has ended (at most kLateFrameLimitMs),
//   so the next step begins on a quiet line.
// A rate the serial layer does not know (56000) skips that rate only; a port
// that does not open skips the rest of that port.
//
// The signals are meant for direct connections: each step's report comes
// while the step is the current one. The owner may release the instance from
// any of its handlers, the RecvData handler too, also with a plain delete:
// the instance notices and touches nothing of itself afterwards.
#include <QMetaObject>
#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/ByteFrame.h"
#include "comm/cComm.h"
#include "detect/StepTiming.h"
#include "runtime/Runtime.h"
#include "serial/ComPortMap.h"

namespace kv27 {

class cAutoComm : public QObject {
  Q_OBJECT
 public:
  // DetectState values.
  enum class State : int32_t {
    kIdle = 0,
    kNextStep = 1,    // the next step is due at the tick
    kProbeSent = 2,   // waiting for the first bytes of a reply
    kReplyEnded = 3,  // cComm reported the end of this step's reply
    kReplyBegun = 4,  // bytes arrived, waiting for the end of the frame
    kDropping = 5,    // the step is over; its late frame is let end and dropped
  };

  static constexpr int32_t kFirstPort = 1;
  static constexpr int32_t kLastPort = kSearchedComPorts;
  // Interval of the lent timer: before the first step, between steps, and
  // between the end of a reply and its handling.
  static constexpr int kFirstStepDelayMs = 300;
  static constexpr int kStepGapMs = 10;
  static constexpr int kReplyHandlingDelayMs = 300;
  // At most this long after its step has ended, a late frame is let run to
  // its end (port open) so that none of it reaches the next step.
  static constexpr int kLateFrameLimitMs = 1000;

  explicit cAutoComm(Runtime& runtime, QObject* parent = nullptr);
  // Ends the handling of the lent timer's ticks and of cComm's events.
  ~cAutoComm() override;

  // The rates tried on each port, in order: kv27::SearchRates(), the module's
  // rates from 300 bit/s up without 43000.
  const std::vector<int32_t>& BaudList() const { return baudList_; }

  // Binds the instance: closes oFrmComm's port, stops oFrmTimer and sets its
  // interval to 300 ms, handles both from now on, keeps a copy of the probe
  // (CRC included) and goes idle. Binding again replaces the previous binding.
  void InitComm(cComm& oFrmComm, Timer& oFrmTimer, const ByteFrame& arrSendBuff);
  // Starts the scan at COM1; the first step runs one timer interval later
  // (300 ms after InitComm). Does nothing before InitComm.
  void StartAutoDetect();

  // The port of the current step: 0 before the first step, 17 once the scan
  // has passed COM16.
  int32_t ComPort() const { return comPort_; }
  // The rate of the current step; no value before the first rate of a port.
  std::optional<int32_t> Baudrate() const;
  State DetectState() const { return detectState_; }

  // The owner's handler of a reply to the current step's probe: it is given
  // the frame and returns true to go on scanning (isContinue), false to end
  // the scan there. Without a handler the first reply ends the scan.
  using RecvDataHandler = std::function<bool(const ByteFrame& outData)>;
  void SetRecvData(RecvDataHandler handler) { recvData_ = std::move(handler); }

  // How the waits of a step are chosen; kTiedToProbe unless changed (the
  // other policy only serves comparisons). Set it before StartAutoDetect.
  void SetTimingPolicy(kv27::StepTimingPolicy policy) { policy_ = policy; }
  kv27::StepTimingPolicy TimingPolicy() const { return policy_; }
  // The waits of a step at `rate` with the current probe and policy.
  kv27::StepWaits WaitsForRate(int32_t rate) const;

  // The frame codec, for the owner's handlers.
  void GetCRC(const ByteFrame& Data, int16_t Nums, uint8_t& crcL, uint8_t& crcH) const;
  bool CheckCRC(const ByteFrame& Data, int16_t Nums) const;
  std::string GetHEXString(const ByteFrame& bData) const;
  std::optional<ByteFrame> GetByteArrForHexString(std::string_view inHexString,
                                                  std::string_view delimiter) const;

 signals:
  void StartDetect(int CurCommPort, int CurBaudrate);
  // isOK: a reply was received in this step.
  void EndDetect(int CurCommPort, int CurBaudrate, bool isOK);
  void AllOK();

 private:
  void OnTimerTick();
  void OnCommFrame();
  // One handler per state. A handler of the signals may release the
  // instance; each emit is therefore last, or followed by a check.
  void NextStep();
  void ProbeWaitOver();
  void ReplyEnded();
  // Ends the step without a reply; the next step follows at once, or once a
  // frame that has begun has ended.
  void StepTimedOut();
  // The late frame has ended, or its time is up: drop it and go on.
  void LateFrameOver();
  void ReArm(int ms);
  void Unbind();
  int32_t CurrentRate() const { return baudList_[size_t(baudIndex_)]; }
  int32_t LastBaudIndex() const { return int32_t(baudList_.size()) - 1; }

  Runtime& runtime_;
  kv27::StepTimingPolicy policy_ = kv27::StepTimingPolicy::kTiedToProbe;

  State detectState_ = State::kIdle;
  int32_t comPort_ = 0;
  int32_t baudIndex_ = 0;
  std::vector<int32_t> baudList_;
  ByteFrame sendBuf_;
  bool continueFlag_ = false;
  RecvDataHandler recvData_;
  // The current step's waits, measured from the clock reading at its probe.
  kv27::StepWaits waits_{0, 0};
  uint32_t probeTick_ = 0;

  cComm* oComm_ = nullptr;
  Timer* oTimer_ = nullptr;
  QMetaObject::Connection tickConnection_;
  QMetaObject::Connection commConnection_;
};

}  // namespace kv27
