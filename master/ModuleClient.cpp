#include "master/ModuleClient.h"

#include <cmath>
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

int ProbeTimeoutMs(const LineFormat& line) {
  return kTurnaroundAllowanceMs + int(std::ceil(CharTimeMs(line)));
}

double ScanProbeCostMs(const LineFormat& line, int timeoutMs, int retries) {
  // The frame gap before an attempt has already passed during the timeout
  // of the one before, unless the timeout is the shorter; the master's
  // timers end on whole milliseconds.
  const double attempt = std::ceil(double(RequestFrame({}).size()) * CharTimeMs(line) +
                                   std::max(timeoutMs, ModbusMaster::SilenceMs(line)));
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
  struct State {
    std::vector<SettingReading> readings;
    std::vector<size_t> order;  // indices into readings, in the order read
    size_t next = 0;
    std::function<void(std::vector<SettingReading>)> done;
  };
  auto state = std::make_shared<State>();
  state->done = std::move(done);
  const SettingRow* inputType = FindSetting("input-type");
  // The channels' input types come first, so that the readings after them
  // can be shown in engineering units; one asked for is read only once.
  // Known types are not read again.
  std::map<int, size_t> typeOf;
  for (size_t i = 0; i < refs.size() && !known; ++i) {
    if (refs[i].row == inputType) typeOf.emplace(refs[i].channel, i);
  }
  for (const SettingRef& ref : refs) state->readings.push_back({ref, {}, {}, {}});
  for (const SettingRef& ref : refs) {
    if (!known && NeedsInputType(*ref.row) && !typeOf.count(ref.channel)) {
      typeOf[ref.channel] = state->readings.size();
      state->readings.push_back({{inputType, ref.channel}, {}, {}, {}});
    }
  }
  for (const auto& [ch, index] : typeOf) state->order.push_back(index);
  for (size_t i = 0; i < refs.size(); ++i) {
    const auto t = typeOf.find(refs[i].channel);
    if (refs[i].row != inputType || t == typeOf.end() || t->second != i) state->order.push_back(i);
  }
  const size_t wanted = refs.size();
  const uint8_t address = address_;
  auto step = std::make_shared<std::function<void()>>();
  *step = [this, state, weak = std::weak_ptr(step), typeOf, known, wanted, address, together] {
    auto step = weak.lock();
    if (state->next == state->order.size()) {
      for (SettingReading& r : state->readings) {
        if (!r.raw) continue;
        std::optional<int> type;
        if (known) {
          if (r.ref.channel >= 0 && r.ref.channel < kChannelCount)
            type = (*known)[size_t(r.ref.channel)];
        } else if (auto t = typeOf.find(r.ref.channel);
                   t != typeOf.end() && state->readings[t->second].raw) {
          type = int(*state->readings[t->second].raw);
        }
        r.value = ValueOf(*r.ref.row, *r.raw, type);
      }
      // A code outside the setting's list is no value of the module's: a
      // reading of it is refused as a failed one, so that nothing shows,
      // keeps or compares it as if it were a setting.
      for (SettingReading& r : state->readings) {
        if (r.raw && r.ref.row->format == ValueFormat::kCode && r.value.listText.empty()) {
          r.result.problem = "unknown code " + std::to_string(*r.raw);
          r.raw.reset();
          r.value = {};
        }
      }
      state->readings.resize(wanted);
      auto done = std::move(state->done);
      done(std::move(state->readings));
      return;
    }
    // One request for the reading, or, read together, for the run of
    // readings that stand in consecutive registers of one function.
    std::vector<size_t> run{state->order[state->next++]};
    MasterRequest request = ReadOf(address, state->readings[run[0]].ref);
    while (together && state->next < state->order.size() &&
           request.countOrValue < kMostRegistersTogether) {
      const SettingRef& ref = state->readings[state->order[state->next]].ref;
      if (ref.row->read != request.function ||
          RegisterOf(*ref.row, ref.channel) != request.reg + request.countOrValue) {
        break;
      }
      run.push_back(state->order[state->next++]);
      ++request.countOrValue;
    }
    // A doubtful reply (ModbusMaster, step 5a) is read again, read by read:
    // the true answer may have come right after a stale one.
    auto submit = std::make_shared<std::function<void(int)>>();
    *submit = [this, state, step, run, request, together,
               weakSubmit = std::weak_ptr(submit)](int rereads) {
      auto submit = weakSubmit.lock();
      Submit(request, [state, step, run, submit, together, rereads](const MasterResult& r) {
        if (r.doubtful && !together && rereads < kDoubtfulRereads) return (*submit)(rereads + 1);
        for (size_t k = 0; k < run.size(); ++k) {
          SettingReading& reading = state->readings[run[k]];
          reading.result = r;
          if (r.ok() && k < r.registers.size()) {
            reading.raw = r.registers[k];
            reading.result.registers = {r.registers[k]};
          }
        }
        if (Cancelled(r)) {
          // The rest stay unread (their outcome is kCancelled).
          for (SettingReading& rest : state->readings) {
            if (!rest.raw && rest.result.problem.empty()) {
              rest.result.problem = kCancelledProblem;
            }
          }
          state->next = state->order.size();
        }
        (*step)();
      });
    };
    (*submit)(0);
  };
  (*step)();
}

void ModuleClient::Write(std::vector<std::pair<SettingRef, int32_t>> values,
                         std::function<void(std::vector<WriteCheck>)> done) {
  struct State {
    std::vector<WriteCheck> checks;
    size_t next = 0;
    bool cancelled = false;  // the ones not yet written are left so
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
  *step = [this, state, weak = std::weak_ptr(step), address] {
    auto step = weak.lock();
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
           [this, state, step, index, address](const MasterResult& w) {
             WriteCheck& c = state->checks[index];
             c.write = w;
             state->cancelled = Cancelled(w);
             if (!w.ok()) {
               c.problem = "the write was not taken: " + w.problem;
               (*step)();
               return;
             }
             Submit(ReadOf(address, c.ref), [state, step, index](const MasterResult& r) {
               WriteCheck& c = state->checks[index];
               c.readBack = r;
               state->cancelled = Cancelled(r);
               if (!r.ok() || r.registers.empty()) {
                 c.problem = "the read-back failed: " + r.problem;
               } else {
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
