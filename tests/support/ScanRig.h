#pragma once
// One scan in virtual time: the fake serial library, a cComm polled by its
// own timer, and an owner's timer lent to a cAutoComm. The owner's own
// handler of that timer is connected first and stops it on every tick, as
// the main window's does, so the detector is served second. Every event of
// the scan is recorded with its virtual time.
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "comm/cComm.h"
#include "detect/cAutoComm.h"
#include "testing/FakeSerialLibrary.h"
#include "testing/ScriptedModules.h"
#include "testing/VirtualRuntime.h"

using namespace kv27;

namespace detect_test {

struct ScanEvent {
  enum Kind { kStart, kEnd, kRecv, kAllOK } kind;
  uint64_t at;
  int port = 0;
  int rate = 0;
  bool ok = false;

  bool operator==(const ScanEvent&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ScanEvent& e) {
  static const char* names[] = {"Start", "End", "Recv", "AllOK"};
  return os << names[e.kind] << "@" << e.at << "(COM" << e.port << ", " << e.rate
            << (e.kind == ScanEvent::kEnd ? (e.ok ? ", ok" : ", fail") : "") << ")";
}

struct Reply {
  uint64_t at;
  int32_t port;
  std::optional<int32_t> rate;
  ByteFrame data;
};

class ScanRig {
 public:
  VirtualRuntime rt;
  FakeSerialLibrary lib{rt.clock()};
  // The timers outlive the cComm, whose destructor stops its poll timer.
  std::unique_ptr<Timer> pollTimer = rt.CreateTimer();
  std::unique_ptr<Timer> timer1 = rt.CreateTimer();
  cComm comm{lib, rt};
  QPointer<cAutoComm> ac = new cAutoComm(rt);

  std::vector<ScanEvent> events;
  std::vector<Reply> replies;
  bool allOk = false;
  // The owner's answer to a reply: go on scanning.
  bool continueAfterReply = false;
  // When set, the owner goes on only when the reply's CRC fails.
  bool continueOnBadCrc = false;
  // What the owner does with a reply once it is recorded, before it answers
  // (it may release the detector).
  std::function<void()> onReply;

  // `startTick`: the clock's reading at virtual time 0.
  explicit ScanRig(uint32_t startTick = 0) : rt(startTick) {
    comm.InitObject(*pollTimer);
    QObject::connect(timer1.get(), &Timer::Tick, timer1.get(), [this] { timer1->Stop(); });
  }
  ~ScanRig() { delete ac.data(); }

  void Start(kv27::StepTimingPolicy policy = kv27::StepTimingPolicy::kTiedToProbe) {
    ac->SetTimingPolicy(policy);
    ac->InitComm(comm, *timer1, Probe());
    cAutoComm* a = ac.data();
    QObject::connect(a, &cAutoComm::StartDetect, a, [this](int port, int rate) {
      events.push_back({ScanEvent::kStart, rt.now(), port, rate});
    });
    QObject::connect(a, &cAutoComm::EndDetect, a, [this](int port, int rate, bool ok) {
      events.push_back({ScanEvent::kEnd, rt.now(), port, rate, ok});
    });
    a->SetRecvData([this](const ByteFrame& data) {
      events.push_back({ScanEvent::kRecv, rt.now(), ac->ComPort(), ac->Baudrate().value_or(-1)});
      replies.push_back({rt.now(), ac->ComPort(), ac->Baudrate(), data});
      if (onReply) onReply();
      if (continueOnBadCrc) return !ac->CheckCRC(data, int16_t(data.size()));
      return continueAfterReply;
    });
    QObject::connect(a, &cAutoComm::AllOK, a, [this] {
      events.push_back({ScanEvent::kAllOK, rt.now()});
      allOk = true;
    });
    startedAt = rt.now();
    ac->StartAutoDetect();
  }

  // Runs the scan until AllOK (false if it has not come within `maxMs`).
  bool RunToEnd(uint64_t maxMs = 300000) {
    return rt.AdvanceUntil([this] { return allOk; }, maxMs, 100);
  }

  // Events of one kind, or on one port.
  std::vector<ScanEvent> OnPort(int port) const {
    std::vector<ScanEvent> out;
    for (const auto& e : events) {
      if (e.port == port) out.push_back(e);
    }
    return out;
  }
  int Count(ScanEvent::Kind kind) const {
    int n = 0;
    for (const auto& e : events) n += e.kind == kind;
    return n;
  }

  uint64_t startedAt = 0;
};

}  // namespace detect_test
