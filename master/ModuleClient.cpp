#include "master/ModuleClient.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <memory>

#include "device/LineSettings.h"

namespace kv27 {

namespace {

std::vector<SettingRef> Refs(bool (*pick)(const SettingRow&)) {
  std::vector<SettingRef> refs;
  for (const SettingRow& row : Settings()) {
    if (!pick(row)) continue;
    for (int ch = 0; ch < (row.perChannel ? kChannelCount : 1); ++ch) refs.push_back({&row, ch});
  }
  return refs;
}

RegisterRead WantedOf(const SettingRef& ref) {
  return {ref.row->read, RegisterOf(*ref.row, ref.channel)};
}

MasterRequest ReadOf(uint8_t address, const SettingRef& ref) {
  return MasterRequest::Read(address, ref.row->read, RegisterOf(*ref.row, ref.channel));
}

bool Cancelled(const MasterResult& r) { return r.outcome == MasterOutcome::kCancelled; }
constexpr const char* kCancelledProblem = "cancelled";

// "unknown code 42171" for a list setting's register holding a code outside
// its list; "" for any other value.
std::string UnknownCodeProblem(const SettingRow& row, uint16_t raw) {
  if (row.format != ValueFormat::kCode || !CodeText(row.list, raw).empty()) return {};
  return "unknown code " + std::to_string(raw);
}

}  // namespace

std::vector<SettingRef> AllSettings() {
  return Refs([](const SettingRow&) { return true; });
}
std::vector<SettingRef> KeptSettings() {
  return Refs([](const SettingRow& row) { return row.kept; });
}
std::vector<SettingRef> WatchedReadings() {
  return {{FindSetting("reading"), 0}, {FindSetting("reading"), 1}};
}

std::pair<std::vector<SettingRef>, std::vector<SettingRef>> SplitFirstRead(
    const std::vector<SettingRef>& refs) {
  std::vector<RegisterRead> wanted;
  for (const SettingRef& ref : refs) wanted.push_back(WantedOf(ref));
  const std::vector<BlockRead> plan = PlanReads(wanted);
  std::pair<std::vector<SettingRef>, std::vector<SettingRef>> parts;
  if (plan.empty()) return parts;
  for (size_t i = 0; i < refs.size(); ++i) {
    const bool first = std::binary_search(plan[0].wanted.begin(), plan[0].wanted.end(), i);
    (first ? parts.first : parts.second).push_back(refs[i]);
  }
  return parts;
}

int ProbeTimeoutMs(const LineFormat& line) {
  // The master's timer runs from the write for the request's line time,
  // rounded up to whole ms, and then the timeout; the reply's first byte
  // is in at the latest the request's line time, the allowance and one
  // character after the write.
  const double requestMs = LineTimeMs(line, int(RequestFrame({}).size()));
  const double latestMs = requestMs + kTurnaroundAllowanceMs + CharTimeMs(line);
  return int(std::ceil(latestMs - 1e-9) - std::ceil(requestMs - 1e-9));
}

double ScanProbeCostMs(const LineFormat& line, int timeoutMs, int retries) {
  // The frame gap before an attempt has already passed during the timeout
  // of the one before, unless the timeout is the shorter; the master's
  // timers end on whole milliseconds.
  const double attempt = std::ceil(LineTimeMs(line, int(RequestFrame({}).size())) - 1e-9) +
                         std::max(timeoutMs, ModbusMaster::SilenceMs(line));
  return (1 + std::max(retries, 0)) * attempt;
}

ModuleClient::ModuleClient(ModbusMaster& master, uint8_t address, QObject* parent)
    : QObject(parent), master_(master), address_(address) {}

void ModuleClient::Read(std::vector<SettingRef> refs,
                        std::function<void(std::vector<SettingReading>)> done) {
  ReadWith(std::move(refs), std::nullopt, false, std::move(done));
}

void ModuleClient::Read(std::vector<SettingRef> refs, const InputTypes& inputTypes,
                        std::function<void(std::vector<SettingReading>)> done) {
  ReadWith(std::move(refs), inputTypes, false, std::move(done));
}

void ModuleClient::ReadTogether(std::vector<SettingRef> refs, const InputTypes& inputTypes,
                                std::function<void(std::vector<SettingReading>)> done) {
  ReadWith(std::move(refs), inputTypes, true, std::move(done));
}

void ModuleClient::ReadWith(std::vector<SettingRef> refs, const std::optional<InputTypes>& known,
                            bool together, std::function<void(std::vector<SettingReading>)> done) {
  const SettingRow* inputType = FindSetting("input-type");
  // The channels' input types are read with the rest, so that the readings
  // can be shown in engineering units; one asked for is read only once.
  // Known types are not read again.
  std::map<int, size_t> typeOf;
  for (size_t i = 0; i < refs.size() && !known; ++i) {
    if (refs[i].row == inputType) typeOf.emplace(refs[i].channel, i);
  }
  std::vector<SettingReading> readings;
  for (const SettingRef& ref : refs) readings.push_back({ref, {}, {}, {}});
  for (const SettingRef& ref : refs) {
    if (!known && NeedsInputType(*ref.row) && !typeOf.count(ref.channel)) {
      typeOf[ref.channel] = readings.size();
      readings.push_back({{inputType, ref.channel}, {}, {}, {}});
    }
  }
  std::vector<RegisterRead> wanted;
  for (const SettingReading& r : readings) wanted.push_back(WantedOf(r.ref));
  const size_t asked = refs.size();
  ReadPlanned(std::move(wanted), together,
              [readings = std::move(readings), typeOf, known, asked,
               done = std::move(done)](std::vector<RegisterReading> read) mutable {
                for (size_t i = 0; i < readings.size(); ++i) {
                  readings[i].result = std::move(read[i].result);
                  readings[i].raw = read[i].raw;
                }
                for (SettingReading& r : readings) {
                  if (!r.raw) continue;
                  std::optional<int> type;
                  if (known) {
                    if (r.ref.channel >= 0 && r.ref.channel < kChannelCount)
                      type = (*known)[size_t(r.ref.channel)];
                  } else if (auto t = typeOf.find(r.ref.channel);
                             t != typeOf.end() && readings[t->second].raw) {
                    type = int(*readings[t->second].raw);
                  }
                  r.value = ValueOf(*r.ref.row, *r.raw, type);
                }
                // A code outside the setting's list is no value of the module's: a
                // reading of it is refused as a failed one, so that nothing shows,
                // keeps or compares it as if it were a setting.
                for (SettingReading& r : readings) {
                  if (!r.raw) continue;
                  if (std::string unknown = UnknownCodeProblem(*r.ref.row, *r.raw);
                      !unknown.empty()) {
                    r.result.problem = std::move(unknown);
                    r.raw.reset();
                    r.value = {};
                  }
                }
                readings.resize(asked);
                done(std::move(readings));
              });
}

// One planned read: its readings, the requests of its plan still to make,
// and the next of them issued when the one before has its answer. It lives
// as long as a request of it is under way.
class ModuleClient::PlannedRead : public std::enable_shared_from_this<PlannedRead> {
 public:
  PlannedRead(ModuleClient& client, std::vector<RegisterRead> wanted, bool together,
              std::function<void(std::vector<RegisterReading>)> done)
      : client_(client), wanted_(std::move(wanted)), together_(together), done_(std::move(done)) {
    readings_.resize(wanted_.size());
    for (BlockRead& block : PlanReads(wanted_)) plan_.push_back(std::move(block));
  }

  // Issues the plan's next request, or, when none is left, gives the
  // readings to `done`.
  void Next() {
    if (plan_.empty()) {
      auto done = std::move(done_);
      done(std::move(readings_));
      return;
    }
    BlockRead block = std::move(plan_.front());
    plan_.pop_front();
    const MasterRequest request =
        MasterRequest::Read(client_.address_, block.function, block.first, block.count);
    client_.Submit(request,
                   [run = shared_from_this(), block = std::move(block)](const MasterResult& r) {
                     run->Answered(block, r);
                     run->Next();
                   });
  }

 private:
  void Answered(const BlockRead& block, const MasterResult& r) {
    // A doubtful reply (ModbusMaster, step 5a) is read again: the true
    // answer may have come right after a stale one. A sample of a trend or
    // a watch is of its moment: a doubtful one is a missed one.
    if (r.doubtful && !together_ && rereads_ < kDoubtfulRereads) {
      ++rereads_;
      plan_.push_front(block);
      return;
    }
    rereads_ = 0;
    if (r.outcome == MasterOutcome::kException && block.count > 1) {
      // The module refused the block: each of its readings alone, so that
      // one register it lacks does not hide the others.
      const auto singles = SingleReads(block, wanted_);
      plan_.insert(plan_.begin(), singles.begin(), singles.end());
      return;
    }
    // Each reading gets the request's result with its own register only.
    for (const size_t i : block.wanted) {
      RegisterReading& reading = readings_[i];
      reading.result = r;
      reading.result.registers.clear();
      if (!r.ok()) continue;
      if (r.registers.size() != block.count) {
        reading.result.outcome = MasterOutcome::kMismatch;
        reading.result.problem = "a reply of " + std::to_string(r.registers.size()) +
                                 " registers, asked " + std::to_string(block.count);
        continue;
      }
      const uint16_t value = r.registers[size_t(wanted_[i].reg - block.first)];
      reading.raw = value;
      reading.result.registers = {value};
    }
    if (Cancelled(r)) {
      // The rest stay unread (their outcome is kCancelled).
      for (RegisterReading& rest : readings_) {
        if (!rest.raw && rest.result.problem.empty()) rest.result.problem = kCancelledProblem;
      }
      plan_.clear();
    }
  }

  ModuleClient& client_;
  const std::vector<RegisterRead> wanted_;  // one per reading
  const bool together_;
  std::function<void(std::vector<RegisterReading>)> done_;
  std::vector<RegisterReading> readings_;
  std::deque<BlockRead> plan_;  // the requests still to make
  int rereads_ = 0;             // of the block at the plan's front
};

void ModuleClient::ReadPlanned(std::vector<RegisterRead> wanted, bool together,
                               std::function<void(std::vector<RegisterReading>)> done) {
  std::make_shared<PlannedRead>(*this, std::move(wanted), together, std::move(done))->Next();
}

// One write-then-read-back: each value written (06, echo checked) in
// order, and the ones taken read back together, in blocks (a planned read),
// after the last write or before a register is written a second time, so
// that each read-back tells what its own write left. The next request is
// issued when the one before has its answer; it lives as long as a request
// of it is under way. Once a request comes back cancelled nothing more is
// queued: the values not yet written, and the read-backs not yet made, are
// left so.
struct ModuleClient::PlannedWriteValue {
  uint16_t reg = 0;
  uint16_t raw = 0;
  bool echoConfirms = false;  // the echo is its confirmation: nothing to read back
};

struct ModuleClient::PlannedWriteOutcome {
  MasterResult write;
  bool written = false;                     // the write was sent (not left by a cancel)
  bool leftUnread = false;                  // taken, and its read-back left by a cancel
  std::optional<RegisterReading> readBack;  // when read back (or left unread)
};

class ModuleClient::PlannedWrite : public std::enable_shared_from_this<PlannedWrite> {
 public:
  using Value = PlannedWriteValue;
  using Outcome = PlannedWriteOutcome;
  using Done = std::function<void(std::vector<Outcome>)>;

  PlannedWrite(ModuleClient& client, std::vector<Value> values, Done done)
      : client_(client),
        address_(client.address_),
        values_(std::move(values)),
        outcomes_(values_.size()),
        done_(std::move(done)) {}

  // Issues the next request: a read-back when one is due, else the next
  // write; when nothing is left, gives the outcomes to `done`.
  void Next() {
    if (!taken_.empty() && (cancelled_ || next_ == values_.size() || WrittenAgain())) {
      return ReadBack();
    }
    if (cancelled_) next_ = values_.size();
    if (next_ == values_.size()) {
      auto done = std::move(done_);
      done(std::move(outcomes_));
      return;
    }
    const size_t index = next_++;
    outcomes_[index].written = true;
    client_.Submit(MasterRequest::Write(address_, values_[index].reg, values_[index].raw),
                   [run = shared_from_this(), index](const MasterResult& w) {
                     run->Written(index, w);
                     run->Next();
                   });
  }

 private:
  bool WrittenAgain() const {
    const uint16_t reg = values_[next_].reg;
    return std::any_of(taken_.begin(), taken_.end(),
                       [&](size_t i) { return values_[i].reg == reg; });
  }

  void Written(size_t index, const MasterResult& w) {
    outcomes_[index].write = w;
    cancelled_ = Cancelled(w);
    if (w.ok() && !values_[index].echoConfirms) taken_.push_back(index);
  }

  void ReadBack() {
    std::vector<size_t> taken = std::move(taken_);
    taken_.clear();
    if (cancelled_) {
      // What was taken stays unread.
      for (const size_t i : taken) {
        Outcome& o = outcomes_[i];
        o.leftUnread = true;
        o.readBack.emplace();
        o.readBack->result.outcome = MasterOutcome::kCancelled;
        o.readBack->result.problem = kCancelledProblem;
      }
      return Next();
    }
    std::vector<RegisterRead> wanted;
    for (const size_t i : taken) wanted.push_back({Function::kReadHolding, values_[i].reg});
    client_.ReadPlanned(std::move(wanted), false,
                        [run = shared_from_this(), taken](std::vector<RegisterReading> read) {
                          for (size_t k = 0; k < taken.size(); ++k) {
                            run->cancelled_ = run->cancelled_ || Cancelled(read[k].result);
                            run->outcomes_[taken[k]].readBack = std::move(read[k]);
                          }
                          run->Next();
                        });
  }

  ModuleClient& client_;
  const uint8_t address_;
  const std::vector<Value> values_;
  std::vector<Outcome> outcomes_;  // one per value
  Done done_;
  size_t next_ = 0;            // the next value to write
  std::vector<size_t> taken_;  // written since the last read-back, to read back
  bool cancelled_ = false;
};

void ModuleClient::WritePlanned(std::vector<PlannedWriteValue> values,
                                std::function<void(std::vector<PlannedWriteOutcome>)> done) {
  std::make_shared<PlannedWrite>(*this, std::move(values), std::move(done))->Next();
}

std::string ModuleClient::WriteProblem(const PlannedWriteOutcome& o, bool confirmed) {
  if (!o.written) return kCancelledProblem;
  if (!o.write.ok()) return "the write was not taken: " + o.write.problem;
  if (confirmed) return {};
  if (o.leftUnread) return "the read-back was " + std::string(kCancelledProblem);
  if (!o.readBack->raw) return "the read-back failed: " + o.readBack->result.problem;
  return {};
}

void ModuleClient::Write(std::vector<std::pair<SettingRef, int32_t>> values,
                         std::function<void(std::vector<WriteCheck>)> done, WriteConfirm confirm) {
  std::vector<WriteCheck> checks;
  std::vector<PlannedWriteValue> planned;
  for (const auto& [ref, logical] : values) {
    WriteCheck c;
    c.ref = ref;
    c.logical = logical;
    checks.push_back(c);
    planned.push_back({RegisterOf(*ref.row, ref.channel), RawOf(*ref.row, logical),
                       confirm == WriteConfirm::kEcho});
  }
  WritePlanned(std::move(planned), [checks = std::move(checks), confirm, done = std::move(done)](
                                       std::vector<PlannedWriteOutcome> outcomes) mutable {
    for (size_t i = 0; i < checks.size(); ++i) {
      WriteCheck& c = checks[i];
      PlannedWriteOutcome& o = outcomes[i];
      c.write = o.write;
      const bool echoed = o.write.ok() && confirm == WriteConfirm::kEcho;
      c.problem = WriteProblem(o, echoed);
      if (o.readBack) {
        c.readBack = o.readBack->result;
        if (o.readBack->raw) {
          // A code outside the setting's list is said as a reading says it.
          const std::string unknown = UnknownCodeProblem(*c.ref.row, *o.readBack->raw);
          if (!unknown.empty()) c.readBack.problem = unknown;
          c.readLogical = LogicalOf(*c.ref.row, *o.readBack->raw);
        }
      }
      c.ok = echoed || (c.problem.empty() && c.readLogical == c.logical);
      if (!c.ok && c.problem.empty()) {
        c.problem =
            "read back " +
            (c.readLogical ? LogicalText(*c.ref.row, *c.readLogical) : std::string("no value")) +
            " after writing " + LogicalText(*c.ref.row, c.logical);
      }
    }
    done(std::move(checks));
  });
}

void ModuleClient::ReadRegisters(Function function, uint16_t first, uint16_t count,
                                 std::function<void(const MasterResult&)> done) {
  const MasterRequest request = MasterRequest::Read(address_, function, first, count);
  auto attempt = std::make_shared<std::function<void(int)>>();
  *attempt = [this, request, weak = std::weak_ptr(attempt), done = std::move(done)](int rereads) {
    auto again = weak.lock();
    Submit(request, [again, rereads, done](const MasterResult& r) {
      // A doubtful reply is read again, as Read does.
      if (r.doubtful && rereads < kDoubtfulRereads) return (*again)(rereads + 1);
      done(r);
    });
  };
  (*attempt)(0);
}

void ModuleClient::WriteRegisters(std::vector<std::pair<uint16_t, uint16_t>> values,
                                  std::function<void(std::vector<RegisterWriteCheck>)> done) {
  std::vector<RegisterWriteCheck> checks;
  std::vector<PlannedWriteValue> planned;
  for (const auto& [reg, value] : values) {
    RegisterWriteCheck c;
    c.reg = reg;
    c.value = value;
    // A command register keeps nothing to read back.
    c.command = AccessOf(reg) == RegisterAccess::kCommand;
    checks.push_back(c);
    planned.push_back({reg, value, c.command});
  }
  WritePlanned(std::move(planned), [checks = std::move(checks), done = std::move(done)](
                                       std::vector<PlannedWriteOutcome> outcomes) mutable {
    for (size_t i = 0; i < checks.size(); ++i) {
      RegisterWriteCheck& c = checks[i];
      const PlannedWriteOutcome& o = outcomes[i];
      c.write = o.write;
      const bool echoed = o.write.ok() && c.command;
      c.problem = WriteProblem(o, echoed);
      if (o.readBack) {
        c.readBack = o.readBack->result;
        c.readValue = o.readBack->raw;
      }
      c.ok = echoed || (c.problem.empty() && c.readValue == c.value);
      if (!c.ok && c.problem.empty()) {
        c.problem = "read back " + std::to_string(*c.readValue) + " after writing " +
                    std::to_string(c.value);
      }
    }
    done(std::move(checks));
  });
}

void ModuleClient::Submit(MasterRequest request, ModbusMaster::Done done) {
  if (request.retries < 0) request.retries = retries_;
  master_.Submit(request, std::move(done));
}

void ModuleClient::Restart(std::function<void(const MasterResult&)> done) {
  Submit(MasterRequest::Write(address_, kRestartRegister, kRestartCode), std::move(done));
}

void ModuleClient::Scan(int from, int to, int timeoutMs,
                        std::function<void(int, const MasterResult&)> progress,
                        std::function<void(std::vector<ScanHit>)> done) {
  struct State {
    std::vector<ScanHit> hits;
    int next;
    int to;
    std::function<void(int, const MasterResult&)> progress;
    std::function<void(std::vector<ScanHit>)> done;
  };
  auto state = std::make_shared<State>();
  state->next = from;
  state->to = to;
  state->progress = std::move(progress);
  state->done = std::move(done);
  const SettingRow* id = FindSetting("hardware-id");
  auto step = std::make_shared<std::function<void()>>();
  *step = [this, state, weak = std::weak_ptr(step), id, timeoutMs] {
    auto step = weak.lock();
    if (state->next > state->to) {
      auto done = std::move(state->done);
      done(std::move(state->hits));
      return;
    }
    const int address = state->next++;
    MasterRequest probe = ReadOf(uint8_t(address), {id, 0});
    probe.timeoutMs = timeoutMs;
    Submit(probe, [state, step, address](const MasterResult& r) {
      if (Cancelled(r)) {
        state->next = state->to + 1;  // the probes after it are not made
        (*step)();
        return;
      }
      if (r.outcome == MasterOutcome::kOk || r.outcome == MasterOutcome::kException) {
        state->hits.push_back({address, r});
      }
      if (state->progress) state->progress(address, r);
      // Behind a lost line no station can answer: the scan ends there.
      if (r.outcome == MasterOutcome::kLineError) state->next = state->to + 1;
      (*step)();
    });
  };
  (*step)();
}

}  // namespace kv27
