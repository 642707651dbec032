#pragma once
// The KV27 by name on the master: what kv27ctl and the window's tools (trend,
// backup and restore, address scan) do with a module, written once. The
// settings and readings of one operation are read in the fewest requests
// the register map allows (device/ReadPlan.h), each value with its own
// checks; values come formatted by the description (ModuleValue).
//
// Everything is asynchronous on the master's event loop: each operation
// queues its requests and calls its `done` once, from the event loop (an
// operation with nothing to do, such as an empty list, is done at once).
// Operations may overlap; their requests are served in the order queued.
//
// ModbusMaster::CancelAll ends an operation: when one of its requests comes
// back cancelled, no further request is queued and `done` is called (from
// within CancelAll) with what was done so far; what was not done carries
// the outcome kCancelled.
#include <QObject>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/ModuleSettings.h"
#include "device/ReadPlan.h"
#include "master/ModbusMaster.h"
#include "master/ModuleValue.h"

namespace kv27 {

// A reading: a value (raw) or, without one, why not in result.problem. A
// list setting whose register holds a code outside its list (input type
// 42171) has no value: its result keeps the reply (outcome kOk, the code in
// registers) with the problem "unknown code 42171" (see IsUnknownCode).
struct SettingReading {
  SettingRef ref;
  MasterResult result;  // of the read of ref's register
  std::optional<uint16_t> raw;
  ModuleValue value;  // when raw has a value
  bool ok() const { return raw.has_value(); }
  std::string key() const { return SettingKey(*ref.row, ref.channel); }
};

// How a write is confirmed: read back, or by the function-06 echo alone
// (the master refuses an echo that differs from the request).
enum class WriteConfirm { kReadBack, kEcho };

struct WriteCheck {
  SettingRef ref;
  int32_t logical = 0;    // what was to be written
  MasterResult write;     // the 06 request
  MasterResult readBack;  // the read-back, its own register only (none when the write failed)
  std::optional<int32_t> readLogical;
  bool ok = false;      // written, echoed, and read back equal (kEcho: echoed)
  std::string problem;  // English, when not ok
};

// A register read by its number, in a plan of several (the read-back of a
// write by number): the result of the request that read it, with its own
// register only, and its value when it was read.
struct RegisterReading {
  MasterResult result;
  std::optional<uint16_t> raw;
};

// A register written by its number (kv27ctl write), and what came of it.
struct RegisterWriteCheck {
  uint16_t reg = 0;
  uint16_t value = 0;     // what was to be written
  MasterResult write;     // the 06 request
  MasterResult readBack;  // its register's read-back (none when the write failed or is a command)
  std::optional<uint16_t> readValue;
  bool command = false;  // a command register (AccessOf): it keeps nothing, so is not read back
  bool ok = false;       // written, echoed and read back equal (a command: written and echoed)
  std::string problem;   // English, when not ok
};

struct ScanHit {
  int address;
  MasterResult result;  // kOk or kException: a station answered
};

// True for the result of a reading refused for an unknown code: a reply
// that passed every check, with a problem all the same.
inline bool IsUnknownCode(const MasterResult& r) {
  return r.outcome == MasterOutcome::kOk && !r.problem.empty() && !r.registers.empty();
}

// Every setting and reading in the description's order, each channel of a
// per-channel row: what `get all` reads.
std::vector<SettingRef> AllSettings();
// The settings a backup keeps, in the description's order.
std::vector<SettingRef> KeptSettings();
// The readings `watch` samples: reading.ch1, reading.ch2.
std::vector<SettingRef> WatchedReadings();
// `refs` parted into those that the first request of their read takes and
// the rest: a station that does not answer it is told after one timeout.
std::pair<std::vector<SettingRef>, std::vector<SettingRef>> SplitFirstRead(
    const std::vector<SettingRef>& refs);

// How long a probe (of the address scan, of kv27ctl find) waits for the
// first byte of a reply at `line`, counted as the master counts a response
// timeout (from the request's line time in whole ms): the least that gives
// the module the turnaround the window's search allows it and one
// character, to the next whole millisecond after the write. kv27ctl scan
// and the window's scan use it unless told another.
int ProbeTimeoutMs(const LineFormat& line);
// The time one probe of the scan takes when no station answers: each of its
// 1 + `retries` attempts puts its 8 bytes on the line and waits `timeoutMs`
// (or the frame gap, when that is longer), to the next whole millisecond.
// What the scan's time left is reckoned in.
double ScanProbeCostMs(const LineFormat& line, int timeoutMs, int retries);

class ModuleClient : public QObject {
  Q_OBJECT
 public:
  ModuleClient(ModbusMaster& master, uint8_t address, QObject* parent = nullptr);

  void SetAddress(uint8_t address) { address_ = address; }
  uint8_t address() const { return address_; }
  ModbusMaster& master() { return master_; }

  // Each request of this client is tried again up to `retries` times (see
  // ModbusMaster); -1, the default: as many as the master's setting says.
  void SetRetries(int retries) { retries_ = retries; }
  int retries() const { return retries_; }
  // A reading whose reply was withdrawn as doubtful (ModbusMaster, step 5a)
  // is read again, up to kDoubtfulRereads times, before it fails.
  static constexpr int kDoubtfulRereads = 2;
  // Reads `refs` and hands them back in the same order. The registers go in
  // blocks (PlanReads); a block the module refuses with an exception is read
  // again one register at a time, so that each reading gets its own answer.
  // Every reading carries the result of the request that read it, with its
  // own register only; a failed block fails each of its readings, each by
  // its name. A reading with a formula is shown with its channel's input
  // type, read along once per channel (or taken from `refs` when it is
  // among them).
  void Read(std::vector<SettingRef> refs, std::function<void(std::vector<SettingReading>)> done);
  // The channels' input types, by channel; none where unknown.
  using InputTypes = std::array<std::optional<int>, kChannelCount>;
  // As Read, with the channels' input types already known (a trend reads
  // them once, not with every sample): nothing but `refs` is read, and a
  // reading with a formula on a channel without a type has no engineering
  // value.
  void Read(std::vector<SettingRef> refs, const InputTypes& inputTypes,
            std::function<void(std::vector<SettingReading>)> done);
  // That Read, for the samples of a trend or a watch: their channels come
  // from one moment, in one exchange. A doubtful reply is not read again:
  // a sample is of its moment, and it is a missed one.
  void ReadTogether(std::vector<SettingRef> refs, const InputTypes& inputTypes,
                    std::function<void(std::vector<SettingReading>)> done);

  // Writes each value (06, echo checked), in order, and reads the values
  // taken back together, in blocks, after the last write (a setting written
  // twice is read back before its second write); a failed one does not stop
  // the others. With kEcho the echo is the confirmation: a write echoed
  // whole is ok, nothing is read back (the caller reads the module again
  // later, as commissioning does after the restart).
  void Write(std::vector<std::pair<SettingRef, int32_t>> values,
             std::function<void(std::vector<WriteCheck>)> done,
             WriteConfirm confirm = WriteConfirm::kReadBack);

  // Reads `count` registers from `first` by `function` in one request, as
  // asked: nothing is planned around the map, so that a register the module
  // lacks is answered by the module (its exception). A doubtful reply is
  // read again, as Read does.
  void ReadRegisters(Function function, uint16_t first, uint16_t count,
                     std::function<void(const MasterResult&)> done);
  // Writes each value to its register (06, echo checked), in order, and
  // then reads back together, in blocks, the registers that took their
  // value, except command registers (kRegRestart), which keep none. The
  // module takes no function 16: several values are several 06.
  void WriteRegisters(std::vector<std::pair<uint16_t, uint16_t>> values,
                      std::function<void(std::vector<RegisterWriteCheck>)> done);

  // Sends the restart code.
  void Restart(std::function<void(const MasterResult&)> done);

  // One probe (03 of the hardware ID) per station address `from` ... `to`,
  // each with `timeoutMs`; `progress` after each. A station that answers,
  // also with an exception, is a hit. A probe that ends as kLineError ends
  // the scan after its `progress`.
  void Scan(int from, int to, int timeoutMs,
            std::function<void(int address, const MasterResult&)> progress,
            std::function<void(std::vector<ScanHit>)> done);

 private:
  class PlannedRead;
  void ReadWith(std::vector<SettingRef> refs, const std::optional<InputTypes>& known, bool together,
                std::function<void(std::vector<SettingReading>)> done);
  // The registers of `wanted` read in the fewest requests (PlanReads), each
  // with its own result; a refused block is read again one register at a
  // time, a doubtful reply again unless `together`.
  void ReadPlanned(std::vector<RegisterRead> wanted, bool together,
                   std::function<void(std::vector<RegisterReading>)> done);
  class PlannedWrite;
  struct PlannedWriteValue;
  struct PlannedWriteOutcome;
  // Writes each value and reads back the ones whose echo is not their
  // confirmation (PlannedWrite).
  void WritePlanned(std::vector<PlannedWriteValue> values,
                    std::function<void(std::vector<PlannedWriteOutcome>)> done);
  // The problem of a value's write or read-back, "" when both were done (or
  // the write alone, when `confirmed` by its echo).
  static std::string WriteProblem(const PlannedWriteOutcome& outcome, bool confirmed);
  // The master's Submit, with this client's retries.
  void Submit(MasterRequest request, ModbusMaster::Done done);

  ModbusMaster& master_;
  uint8_t address_;
  int retries_ = -1;
};

}  // namespace kv27
