// Scan times of the port and rate detection, in virtual time: how long one
// port that opens but never answers costs, and how long after the click a
// module on COM1 is found at each rate, with the step waits tied to the
// probe beside the fixed reply timeouts. The module is the simulated KV27 on
// the fake serial line. Prints a Markdown table.
#include <QCoreApplication>
#include <cstdio>
#include <optional>
#include <string>

#include "codec/Crc16.h"
#include "comm/cComm.h"
#include "detect/cAutoComm.h"
#include "sim/Kv27Model.h"
#include "testing/FakeSerialLibrary.h"
#include "testing/SimulatedLine.h"
#include "testing/VirtualRuntime.h"

using namespace kv27;

namespace {

using kv27::StepTimingPolicy;

struct Result {
  uint64_t ms = 0;              // virtual milliseconds
  std::optional<int32_t> rate;  // rate named by the scan, if any
  int32_t port = 0;
};

// Runs one scan; `moduleRate` 0 means no module. `silentPort` is present and
// never answers. Measures from the click (StartAutoDetect) to the first reply
// handed to the owner, or, with no module, the time COM1 took.
Result RunScan(StepTimingPolicy policy, int32_t moduleRate, uint32_t turnaroundMs) {
  VirtualRuntime rt;
  FakeSerialLibrary lib(rt.clock());
  auto pollTimer = rt.CreateTimer();
  auto timer1 = rt.CreateTimer();
  cComm comm(lib, rt);
  comm.InitObject(*pollTimer);
  // The owner's own handler comes first and stops the timer, as the window's.
  QObject::connect(timer1.get(), &Timer::Tick, timer1.get(), [&] { timer1->Stop(); });
  // The simulated KV27 on COM1 at `moduleRate`, or a port that never answers.
  Kv27Model model;
  std::optional<SimulatedLine> line;
  if (moduleRate > 0) {
    model.Configure(kv27::LineFormat{moduleRate}, 1);
    line.emplace(lib, 1, model, SimulatedLine::Options{turnaroundMs});
  } else {
    lib.AddPort(1);
  }

  cAutoComm ac(rt);
  ac.SetTimingPolicy(policy);
  ac.InitComm(comm, *timer1, WithCRC({0x00, 0x03, 0x00, 0x00, 0x00, 0x05}));
  Result result;
  bool done = false;
  uint64_t com1Start = 0;
  QObject::connect(&ac, &cAutoComm::StartDetect, &ac, [&](int port, int) {
    if (port == 1 && com1Start == 0) com1Start = rt.now();
    if (port == 2 && moduleRate == 0) {
      result.ms = rt.now() - com1Start;
      done = true;
    }
  });
  ac.SetRecvData([&](const ByteFrame& data) {
    const bool isContinue = !ac.CheckCRC(data, int16_t(data.size()));
    if (isContinue || done) return isContinue;
    result = {rt.now(), ac.Baudrate(), ac.ComPort()};
    done = true;
    return false;
  });
  QObject::connect(&ac, &cAutoComm::AllOK, &ac, [&] {
    if (!done) result.ms = rt.now();
    done = true;
  });
  ac.StartAutoDetect();
  rt.AdvanceUntil([&] { return done; }, 600000, 100);
  return result;
}

std::string Seconds(uint64_t ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", double(ms) / 1000.0);
  return text;
}

std::string Found(const Result& r, int32_t rate) {
  if (!r.rate) return "not found";
  if (*r.rate != rate || r.port != 1) {
    return "wrong: COM" + std::to_string(r.port) + " " + std::to_string(*r.rate);
  }
  return Seconds(r.ms);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const auto tied = StepTimingPolicy::kTiedToProbe;
  const auto fixed = StepTimingPolicy::kFixedTimeout;
  const uint32_t turnarounds[] = {10, 100};

  std::printf(
      "| Scan, virtual time | Tied to the probe, turnaround 10 ms | "
      "Tied, 100 ms | Fixed timeouts, 10 ms | Fixed, 100 ms |\n");
  std::printf("|---|---|---|---|---|\n");
  const std::string silentTied = Seconds(RunScan(tied, 0, 0).ms);
  const std::string silentFixed = Seconds(RunScan(fixed, 0, 0).ms);
  std::printf("| One port that never answers | %s | %s | %s | %s |\n", silentTied.c_str(),
              silentTied.c_str(), silentFixed.c_str(), silentFixed.c_str());

  VirtualRuntime listRuntime;
  const cAutoComm listOwner(listRuntime);
  for (int32_t rate : listOwner.BaudList()) {
    if (rate == 56000) continue;  // a PC port cannot run it
    std::printf("| Module on COM1 at %d bit/s found after |", rate);
    for (auto policy : {tied, fixed}) {
      for (uint32_t turnaround : turnarounds) {
        std::printf(" %s |", Found(RunScan(policy, rate, turnaround), rate).c_str());
      }
    }
    std::printf("\n");
  }
  return 0;
}
