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
  ReadPlanned(
      std::move(wanted), together,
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
          if (r.raw && r.ref.row->format == ValueFormat::kCode && r.value.listText.empty()) {
            r.result.problem = "unknown code " + std::to_string(*r.raw);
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

void ModuleClient::Write(std::vector<std::pair<SettingRef, int32_t>> values,
                         std::function<void(std::vector<WriteCheck>)> done, WriteConfirm confirm) {
  struct State {
    std::vector<WriteCheck> checks;
    size_t next = 0;
    std::vector<size_t> taken;  // written since the last read-back, to read back
    bool cancelled = false;     // the ones not yet written are left so
    std::function<void(std::vector<WriteCheck>)> done;
  };
  auto state = std::make_shared<State>();
  state->done = std::move(done);
  for (const auto& [ref, logical] : values) {
    WriteCheck c;
    c.ref = ref;
    c.logical = logical;
    state->checks.push_back(c);
  }
  const uint8_t address = address_;
  auto step = std::make_shared<std::function<void()>>();
  *step = [this, state, weak = std::weak_ptr(step), address, confirm] {
    auto step = weak.lock();
    const auto writtenAgain = [&] {
      const SettingRef& ref = state->checks[state->next].ref;
      return std::any_of(state->taken.begin(), state->taken.end(), [&](size_t i) {
        return state->checks[i].ref.row == ref.row && state->checks[i].ref.channel == ref.channel;
      });
    };
    // The values written are read back together, in blocks: at the end, or
    // before a setting is written a second time.
    if (!state->taken.empty() &&
        (state->cancelled || state->next == state->checks.size() || writtenAgain())) {
      std::vector<size_t> taken = std::move(state->taken);
      state->taken.clear();
      std::vector<SettingRef> refs;
      for (const size_t i : taken) refs.push_back(state->checks[i].ref);
      ReadWith(refs, InputTypes{}, false,
               [state, step, taken](std::vector<SettingReading> readings) {
                 for (size_t k = 0; k < taken.size(); ++k) {
                   WriteCheck& c = state->checks[taken[k]];
                   const MasterResult& r = readings[k].result;
                   c.readBack = r;
                   state->cancelled = state->cancelled || Cancelled(r);
                   if (!r.ok() || r.registers.empty()) {
                     c.problem = "the read-back failed: " + r.problem;
                     continue;
                   }
                   c.readLogical = LogicalOf(*c.ref.row, r.registers[0]);
                   c.ok = c.readLogical == c.logical;
                   if (!c.ok) {
                     c.problem = "read back " +
                                 (c.readLogical ? LogicalText(*c.ref.row, *c.readLogical)
                                                : std::string("no value")) +
                                 " after writing " + LogicalText(*c.ref.row, c.logical);
                   }
                 }
                 (*step)();
               });
      return;
    }
    if (state->next == state->checks.size()) {
      auto done = std::move(state->done);
      done(std::move(state->checks));
      return;
    }
    const size_t index = state->next++;
    const WriteCheck& c = state->checks[index];
    if (state->cancelled) {
      state->checks[index].problem = kCancelledProblem;
      (*step)();
      return;
    }
    const uint16_t reg = RegisterOf(*c.ref.row, c.ref.channel);
    Submit(MasterRequest::Write(address, reg, RawOf(*c.ref.row, c.logical)),
           [state, step, index, confirm](const MasterResult& w) {
             WriteCheck& c = state->checks[index];
             c.write = w;
             state->cancelled = Cancelled(w);
             if (w.ok() && confirm == WriteConfirm::kEcho) {
               c.ok = true;
             } else if (w.ok()) {
               state->taken.push_back(index);
             } else {
               c.problem = "the write was not taken: " + w.problem;
             }
             (*step)();
           });
  };
  (*step)();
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
  struct State {
    std::vector<RegisterWriteCheck> checks;
    size_t next = 0;
    bool cancelled = false;  // the ones not yet written are left so
    std::function<void(std::vector<RegisterWriteCheck>)> done;
  };
  auto state = std::make_shared<State>();
  state->done = std::move(done);
  for (const auto& [reg, value] : values) {
    RegisterWriteCheck c;
    c.reg = reg;
    c.value = value;
    c.command = AccessOf(reg) == RegisterAccess::kCommand;
    state->checks.push_back(c);
  }
  const uint8_t address = address_;
  auto step = std::make_shared<std::function<void()>>();
  *step = [this, state, weak = std::weak_ptr(step), address] {
    auto step = weak.lock();
    if (state->next < state->checks.size()) {
      const size_t index = state->next++;
      RegisterWriteCheck& c = state->checks[index];
      if (state->cancelled) {
        c.problem = kCancelledProblem;
        return (*step)();
      }
      Submit(MasterRequest::Write(address, c.reg, c.value),
             [state, step, index](const MasterResult& w) {
               RegisterWriteCheck& c = state->checks[index];
               c.write = w;
               state->cancelled = Cancelled(w);
               if (!w.ok()) {
                 c.problem = "the write was not taken: " + w.problem;
               } else if (c.command) {
                 c.ok = true;  // it keeps nothing to read back
               }
               (*step)();
             });
      return;
    }
    // Every value written: those taken read back together.
    std::vector<size_t> taken;
    std::vector<RegisterRead> wanted;
    for (size_t i = 0; i < state->checks.size(); ++i) {
      const RegisterWriteCheck& c = state->checks[i];
      if (!c.write.ok() || c.command) continue;
      if (state->cancelled) {
        state->checks[i].problem = "the read-back was " + std::string(kCancelledProblem);
        continue;
      }
      taken.push_back(i);
      wanted.push_back({Function::kReadHolding, c.reg});
    }
    ReadPlanned(wanted, false, [state, taken](std::vector<RegisterReading> read) {
      for (size_t k = 0; k < taken.size(); ++k) {
        RegisterWriteCheck& c = state->checks[taken[k]];
        c.readBack = read[k].result;
        c.readValue = read[k].raw;
        if (!c.readValue) {
          c.problem = "the read-back failed: " + c.readBack.problem;
          continue;
        }
        c.ok = *c.readValue == c.value;
        if (!c.ok) {
          c.problem = "read back " + std::to_string(*c.readValue) + " after writing " +
                      std::to_string(c.value);
        }
      }
      auto done = std::move(state->done);
      done(std::move(state->checks));
    });
  };
  (*step)();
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
