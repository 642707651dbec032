/*
 * Plays the module's side of a simulated serial line. Each write from the tool arrives in
 * OnToolWrite, which ignores what it cannot answer, builds the reply from the register map, works
 * out its arrival tick, draws a fault and delivers the result. All random choices share one
 * generator, so adding, removing or reordering a draw changes every later fault of a seeded run.
 */
#include "testing/FaultyModule.h"

#include <cmath>

#include "codec/Crc16.h"
#include "testing/Frames.h"

namespace kv27 {

const char* FaultName(FaultyModule::Fault fault) {
  switch (fault) {
    case FaultyModule::Fault::kNone: return "none";
    case FaultyModule::Fault::kDuplicate: return "duplicate";
    case FaultyModule::Fault::kLate: return "late";
    case FaultyModule::Fault::kGarbage: return "garbage";
    case FaultyModule::Fault::kBitFlip: return "bit flip";
    case FaultyModule::Fault::kDrop: return "dropped byte";
    case FaultyModule::Fault::kPieces: return "pieces";
    case FaultyModule::Fault::kMixed: return "mixed";
  }
  return "?";
}

FaultyModule::FaultyModule(Fault fault, double probability, uint32_t seed)
    : fault_(fault), probability_(probability), random_(seed) {}

uint32_t FaultyModule::Between(uint32_t lo, uint32_t hi) {
  return std::uniform_int_distribution<uint32_t>(lo, hi)(random_);
}

FaultyModule::Fault FaultyModule::Draw() {
  if (fault_ == Fault::kNone) return Fault::kNone;
  // The draw lies in [0, 1), so probability 0 spoils nothing and 1 spoils every reply.
  if (std::uniform_real_distribution<double>(0, 1)(random_) >= probability_) return Fault::kNone;
  if (fault_ != Fault::kMixed) return fault_;
  // Needs the six single kinds to stay contiguous in the enum, from kDuplicate to kPieces.
  return Fault(Between(int(Fault::kDuplicate), int(Fault::kPieces)));
}

void FaultyModule::OnToolWrite(FakeSerialLibrary& library, int port, const ByteFrame& bytes,
                               uint32_t tick) {
  const FakeSerialLibrary::PortState* p = library.Port(port);
  // Ignored requests return before any draw, so they do not shift the fault sequence.
  if (!p || bytes.size() != 8 || !CheckCRC(bytes, 8) || bytes[0] != station) return;
  const uint8_t function = bytes[1];
  if (function != 0x03 && function != 0x04) return;
  const uint16_t reg = uint16_t(bytes[2] << 8 | bytes[3]);
  // A register missing from the map is inserted here and reads as 0.
  const uint16_t v = registers[{function, reg}];
  ByteFrame reply = OneRegisterReply(station, function, v);
  ++replies_;

  const double c = CharTimeMs(line);
  const double crossed = double(tick) + 8 * c;
  // With c = 1, turnaround 5 and tick 100 this gives 114. The 1e-9 stops a rounding error just
  // above a whole tick from costing another one.
  uint32_t first = uint32_t(std::ceil(crossed + turnaroundMs + c - 1e-9));
  const Fault fault = Draw();
  // Clean replies are counted too, under kNone.
  ++spoiled_[size_t(fault)];
  drawn_.push_back(fault);
  // `at` already completes the first byte, so only size - 1 characters remain.
  const auto endOf = [&](uint32_t at, const ByteFrame& f) {
    return at + uint32_t(std::ceil(double(f.size() - 1) * c));
  };
  switch (fault) {
    case Fault::kNone:
    case Fault::kMixed: break;
    case Fault::kDuplicate:
      library.Deliver(port, reply, endOf(first, reply) + Between(duplicateMinMs, duplicateMaxMs),
                      c);
      break;
    case Fault::kLate: first += Between(lateMinMs, lateMaxMs); break;
    case Fault::kGarbage: {
      ByteFrame junk(Between(1, 5));
      for (uint8_t& b : junk) b = uint8_t(Between(0, 255));
      if (Between(0, 1) == 0) {
        junk.insert(junk.end(), reply.begin(), reply.end());
        reply = junk;
      } else {
        reply.insert(reply.end(), junk.begin(), junk.end());
      }
      break;
    }
    case Fault::kBitFlip:
      reply[Between(0, uint32_t(reply.size() - 1))] ^= uint8_t(1u << Between(0, 7));
      break;
    case Fault::kDrop: reply.erase(reply.begin() + Between(0, uint32_t(reply.size() - 1))); break;
    case Fault::kPieces: {
      // Both pieces get at least one byte. The tail is copied before the resize, and the pause
      // runs from the end of the shortened head.
      const size_t cut = Between(1, uint32_t(reply.size() - 1));
      const ByteFrame tail(reply.begin() + std::ptrdiff_t(cut), reply.end());
      reply.resize(cut);
      library.Deliver(port, tail, endOf(first, reply) + Between(pieceMinMs, pieceMaxMs), c);
      break;
    }
  }
  library.Deliver(port, reply, first, c);
}

}  // namespace kv27
