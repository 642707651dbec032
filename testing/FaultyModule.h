#pragma once
// A module on the fake serial line whose replies go wrong on purpose, in
// virtual time: it answers one-register reads (03, 04) from a fixed register
// map at the pace of the port's line settings, and spoils a share of its
// replies with one fault each, drawn from a seeded generator so that a run
// can be repeated exactly. The faults are those of real lines:
//   kDuplicate  the reply is sent again `duplicateMinMs`-`duplicateMaxMs`
//               (0-5 ms unless set) after it ended (two modules at one
//               address, an echoing converter);
//   kLate       the reply comes `lateMinMs`-`lateMaxMs` after its time (past
//               the master's response timeout);
//   kGarbage    1-5 random bytes before or after the reply;
//   kBitFlip    one bit of one byte flipped;
//   kDrop       one byte missing;
//   kPieces     the reply in two pieces, `pieceMinMs`-`pieceMaxMs` apart (a
//               USB adapter's latency timer);
//   kMixed      each spoiled reply gets one of the kinds above.
// The request crosses the line one character time a byte; the reply's first
// byte is complete the turnaround and one character time after that.
#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "codec/ByteFrame.h"
#include "device/LineSettings.h"
#include "testing/FakeSerialLibrary.h"

namespace kv27 {

class FaultyModule : public LinePeer {
 public:
  enum class Fault { kNone, kDuplicate, kLate, kGarbage, kBitFlip, kDrop, kPieces, kMixed };
  static constexpr int kFaultKinds = 8;

  FaultyModule(Fault fault, double probability, uint32_t seed = 1);

  std::map<std::pair<uint8_t, uint16_t>, uint16_t> registers;  // (function, register)
  uint8_t station = 1;
  LineFormat line;  // its pace; the tool is expected to use the same
  double turnaroundMs = 5;
  uint32_t lateMinMs = 200, lateMaxMs = 300;
  uint32_t duplicateMinMs = 0, duplicateMaxMs = 5;
  uint32_t pieceMinMs = 3, pieceMaxMs = 40;

  // Replies spoiled, by kind (kMixed counts under the kind it drew).
  const std::array<long, kFaultKinds>& Spoiled() const { return spoiled_; }
  long Replies() const { return replies_; }
  // The fault each reply got, in the order of the requests.
  const std::vector<Fault>& Drawn() const { return drawn_; }

  void OnToolWrite(FakeSerialLibrary& library, int port, const ByteFrame& bytes,
                   uint32_t tick) override;

 private:
  Fault Draw();
  uint32_t Between(uint32_t lo, uint32_t hi);

  Fault fault_;
  double probability_;
  std::mt19937 random_;
  std::array<long, kFaultKinds> spoiled_{};
  long replies_ = 0;
  std::vector<Fault> drawn_;
};

// "duplicate", "late", ...; "none" and "mixed".
const char* FaultName(FaultyModule::Fault fault);

}  // namespace kv27
