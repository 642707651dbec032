#pragma once
// A KV27 on a line of the fake serial library, in virtual time. It sees every
// write the tool makes on its COM port and puts the module's reply on the
// line at the pace of the line rate:
//   - the request's bytes leave the tool one character time apart from the
//     write on (after any bytes still being sent), a character being 1 start
//     bit, 8 data bits, the parity bit if any and the stop bits;
//   - once a request frame is complete (RtuFramer) the module answers
//     (RtuSlave); the reply's first byte has arrived at the tool the
//     turnaround (plus the fault delay) and one character time after the
//     request's last byte, each further byte one character time later;
//     bytes become readable at the first whole millisecond at or after their
//     arrival;
//   - a reply starts only once the module's previous reply has been sent.
// When the tool's line settings (rate, 8 data bits, stop bits, parity) do not
// match the module's active ones, the module hears only noise: nothing comes
// back and the write is logged as unheard. A module at 1.5 stop bits matches
// a tool at two (a PC port cannot run 1.5).
//
// The line has no clock of its own, so a frame that only silence can end (a
// function the module does not know) is taken as ended by the gap after its
// last byte as soon as it is written.
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "codec/ByteFrame.h"
#include "sim/Kv27Model.h"
#include "sim/RtuFramer.h"
#include "sim/RtuSlave.h"
#include "testing/FakeSerialLibrary.h"

namespace kv27 {

// A fault of a reply on its way back to the tool. The module has carried
// the request out whatever becomes of its reply.
enum class ReplyFault {
  kNone,
  kDrop,    // the reply never arrives
  kGarble,  // one bit of one byte flipped: its CRC fails
  kLate,    // it starts lateMinMs-lateMaxMs after its time
};

class SimulatedLine : public LinePeer {
 public:
  struct Options {
    Options() = default;
    // Options{ms}: the turnaround.
    Options(uint32_t turnaround) : turnaroundMs(turnaround) {}
    // From the end of a request to the start bit of the reply's first byte.
    uint32_t turnaroundMs = 5;
    // Each reply gets `fault` with `faultProbability`, drawn from a
    // generator seeded with `faultSeed`, so that a run repeats exactly.
    ReplyFault fault = ReplyFault::kNone;
    double faultProbability = 0;
    uint32_t faultSeed = 1;
    uint32_t lateMinMs = 1000, lateMaxMs = 1500;
    // When set and true for a request, its reply is dropped (the module
    // has carried the request out): a fault at one chosen exchange.
    std::function<bool(const ByteFrame& request)> dropReplyTo;
    // When set, may change the reply to a request (given without its CRC,
    // which is made again): a module that answers wrongly yet soundly.
    std::function<void(const ByteFrame& request, ByteFrame& reply)> changeReply;
  };

  // Attaches `model` to COM `comPort` of `library`, adding the port first
  // when the library does not have it yet. The model, the library and the
  // port must outlive the line; the line detaches itself when destroyed.
  SimulatedLine(FakeSerialLibrary& library, int comPort, Kv27Model& model);
  SimulatedLine(FakeSerialLibrary& library, int comPort, Kv27Model& model, Options options);
  ~SimulatedLine() override;
  SimulatedLine(const SimulatedLine&) = delete;
  SimulatedLine& operator=(const SimulatedLine&) = delete;

  void OnToolWrite(FakeSerialLibrary& library, int port, const ByteFrame& bytes,
                   uint32_t tick) override;

  // True when the tool's current settings on the port match the module's
  // active line settings.
  bool SettingsMatch() const;

  // Every request frame the module received, whatever its address or CRC,
  // in order (frames heard under matching settings only).
  const std::vector<ByteFrame>& Requests() const { return requests_; }
  // Every reply the module put on the line, in order.
  const std::vector<ByteFrame>& Replies() const { return replies_; }
  // Writes the module could not hear because the settings did not match.
  const std::vector<ByteFrame>& UnheardWrites() const { return unheard_; }
  void ClearLog();

  int comPort() const { return comPort_; }
  // Replies the line spoiled with Options::fault.
  long Faulted() const { return faulted_; }
  Options& options() { return options_; }

 private:
  double Unwrap(uint32_t tick);
  void Handle(const RtuFramer::Frame& frame, double charMs);

  FakeSerialLibrary& library_;
  int comPort_;
  Kv27Model& model_;
  Options options_;
  RtuSlave slave_;
  RtuFramer framer_{1.0, 3.5};

  // Time line without wrap: milliseconds, starting at the first tick seen.
  bool started_ = false;
  uint32_t lastTick_ = 0;
  uint64_t unwrapped_ = 0;
  double toolFreeAt_ = 0;    // when the tool's last byte has left
  double moduleFreeAt_ = 0;  // when the module's last reply byte has left

  std::vector<ByteFrame> requests_;
  std::vector<ByteFrame> replies_;
  std::vector<ByteFrame> unheard_;
  std::mt19937 random_;
  long faulted_ = 0;
};

}  // namespace kv27
