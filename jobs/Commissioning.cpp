#include "jobs/Commissioning.h"

#include <algorithm>
#include <set>

#include "jobs/WatchRecord.h"

namespace kv27 {

namespace {

// The kept settings in register order, so that ModuleClient::ReadTogether
// reads each run of neighbouring registers with one request: a module's
// twelve settings in six exchanges.
std::vector<SettingRef> KeptByRegister() {
  std::vector<SettingRef> refs = KeptSettings();
  std::stable_sort(refs.begin(), refs.end(), [](const SettingRef& a, const SettingRef& b) {
    return RegisterOf(*a.row, a.channel) < RegisterOf(*b.row, b.channel);
  });
  return refs;
}

bool IsAnswerFrom(const MasterResult& r, int hardwareId) {
  return r.ok() && !r.registers.empty() && r.registers.back() == hardwareId;
}

// The look for a new module reads from the station address to the hardware
// ID: the address and the rate come with the ID.
constexpr uint16_t kLookFirst = kRegAddress;
constexpr uint16_t kLookCount = kRegHardwareId - kRegAddress + 1;
static_assert(kRegRate == kRegAddress + 1 && kRegHardwareId > kRegRate);

std::string Of(int count) { return count > 0 ? " of " + std::to_string(count) : std::string(); }

// What went wrong with a write, by the step that failed. A write is
// confirmed by its echo; what the module holds is read once, at the
// verification.
CommissionProblem WriteProblem(const WriteCheck& c) {
  CommissionProblem p;
  p.kind = c.write.outcome == MasterOutcome::kException ? CommissionProblem::Kind::kWriteRefused
                                                        : CommissionProblem::Kind::kWriteUnknown;
  p.ref = c.ref;
  p.value = c.logical;
  p.result = c.write;
  return p;
}

CommissionProblem ProblemOf(CommissionProblem::Kind kind) {
  CommissionProblem p;
  p.kind = kind;
  return p;
}

// True when the look's registers (kLookFirst ... kRegHardwareId) hold
// `ref`'s register.
bool InLook(const SettingRef& ref) {
  const uint16_t reg = RegisterOf(*ref.row, ref.channel);
  return reg >= kLookFirst && reg < kLookFirst + kLookCount;
}

// The kept settings, in register order, that a read must fetch when `look`
// (empty, or what a look read) is known.
std::vector<SettingRef> Unread(const std::vector<uint16_t>& look) {
  std::vector<SettingRef> unread;
  for (const SettingRef& ref : KeptByRegister()) {
    if (look.size() != kLookCount || !InLook(ref)) unread.push_back(ref);
  }
  return unread;
}

}  // namespace

struct Commissioning::Module {
  int number = 0;
  int hardwareId = 0;
  int address = 0;                          // the one given
  int answersAt = 0;                        // where it answers now
  LineFormat answersLine;                   // and at which line
  SettingValues held;      // what it holds, as far as known
  SettingValues expected;  // what it must hold
  std::vector<CommissionWrite> writes;
  size_t nextWrite = 0;
  bool restart = false;
  uint32_t silentSince = 0;
  bool silent = false;
  int retries = 0;      // the exchanges' retries so far
  std::optional<SettingRef> writing;  // a write not yet answered
  // What the look that found it read; after the restart, what the look
  // for it at its new address read.
  std::vector<uint16_t> look;
};

std::string StatusLine(const CommissionStatus& s) {
  using P = CommissionStatus::Phase;
  const std::string module =
      "module " + std::to_string(s.number) + Of(s.count) + ": ID " + std::to_string(s.hardwareId);
  const std::string disconnect = s.disconnect ? " \u2014 disconnect it" : "";
  switch (s.phase) {
    case P::kWaiting: return "connect the next module";
    case P::kConfiguring:
      return module + " found, configuring it as station " + std::to_string(s.address);
    case P::kRefused:
      if (s.failedBefore) {
        return "ID " + std::to_string(s.hardwareId) + " failed in this run (station " +
               std::to_string(s.address) + "): set it aside and connect a different module";
      }
      return "ID " + std::to_string(s.hardwareId) + " is already done (station " +
             std::to_string(s.address) + "): connect a different module";
    case P::kLost:
      return "ID " + std::to_string(s.hardwareId) +
             " stopped answering before anything was written (" + s.problem + "); connect it again";
    case P::kDone:
      if (s.verified) {
        return module + " is now station " + std::to_string(s.address) + ", verified" + disconnect;
      }
      return module + ", station " + std::to_string(s.address) + ", failed: " + s.problem +
             disconnect;
    case P::kFinished: return s.problem.empty() ? "finished" : "finished: " + s.problem;
  }
  return {};
}

std::string SummaryLine(const CommissionSummary& s) {
  std::string line = std::to_string(s.done) + " done, " + std::to_string(s.failed) + " failed, " +
                     std::to_string(s.skipped) + " skipped";
  std::string inUse;
  for (const auto& [address, id] : s.inUse) {
    inUse += (inUse.empty() ? "" : ", ") + std::string("station ") + std::to_string(address) +
             (id >= 0 ? " (ID " + std::to_string(id) + ")" : std::string());
  }
  if (!inUse.empty()) line += "; in use, not given: " + inUse;
  return line;
}

Commissioning::Commissioning(ModbusMaster& master, Runtime& runtime, CommissionPlan plan,
                             ReportHistory history, ReportFile* report, LineSwitch lineSwitch,
                             QObject* parent)
    : QObject(parent),
      master_(master),
      runtime_(runtime),
      plan_(std::move(plan)),
      history_(std::move(history)),
      report_(report),
      lineSwitch_(std::move(lineSwitch)),
      client_(master, uint8_t(plan_.searchAddress)),
      now_(IsoNow),
      searchLine_(master.line()),
      target_(TargetLine(plan_, master.line())),
      timer_(runtime.CreateTimer()) {
  client_.SetRetries(plan_.retries);
  connect(timer_.get(), &Timer::Tick, this, [this] {
    timer_->Stop();
    if (auto due = std::move(due_)) due();
  });
  connect(&master_, &ModbusMaster::LineLost, this, [this] {
    if (!Running()) return;
    ++*epoch_;
    summary_.lineLost = true;
    if (module_ && step_ != Step::kReading) {
      (void)Record(false, ProblemOf(CommissionProblem::Kind::kLineLost));
    }
    Finish(ProblemOf(CommissionProblem::Kind::kLineLost));
  });
}

Commissioning::~Commissioning() {
  // A request still queued calls back into a run that is gone: dropped.
  ++*epoch_;
}

template <class F>
auto Commissioning::Live(F f) {
  return [this, epoch = epoch_, at = *epoch_, f = std::move(f)](auto&&... args) {
    if (*epoch == at && Running()) f(std::forward<decltype(args)>(args)...);
  };
}

void Commissioning::CountRetries(const MasterResult& r) {
  if (module_ && r.attempts > 1) module_->retries += r.attempts - 1;
}

void Commissioning::CountRetries(const std::vector<SettingReading>& readings) {
  // Readings of one request share its result: each request counted once.
  std::set<std::pair<int, uint16_t>> counted;
  for (const SettingReading& r : readings) {
    if (counted.insert({int(r.result.request.function), r.result.request.reg}).second) {
      CountRetries(r.result);
    }
  }
}

uint32_t Commissioning::Now() const { return runtime_.clock().GetTickCount(); }

void Commissioning::After(int ms, std::function<void()> then) {
  due_ = std::move(then);
  timer_->SetInterval(std::max(ms, 1));
  timer_->Start();
}

void Commissioning::Say(CommissionStatus status) {
  status.count = plan_.count;
  status_ = status;
  emit StatusChanged(status_);
}

bool Commissioning::SwitchLine(const LineFormat& line) {
  if (master_.line() == line) return true;
  if (!lineSwitch_ || !lineSwitch_(line)) return false;
  master_.SetLine(line);
  return true;
}

std::optional<int> Commissioning::NextAddress() const {
  return kv27::NextAddress(plan_, history_, summary_.inUse);
}

void Commissioning::Start() {
  if (step_ != Step::kIdle) return;
  step_ = Step::kSearching;
  Say({});
  Look();
}

void Commissioning::Stop() {
  if (!Running()) return;
  // Every callback of the run is dropped from here on, also the ones that
  // CancelAll calls at once.
  ++*epoch_;
  summary_.stopped = true;
  const bool touched = module_ && (step_ == Step::kWriting || step_ == Step::kRestarting ||
                                   step_ == Step::kVerifying);
  master_.CancelAll();
  if (touched) (void)Record(false, ProblemOf(CommissionProblem::Kind::kStopped));
  Finish();
}

void Commissioning::Probe(int address, std::function<void(const MasterResult&)> then,
                          bool withSettings) {
  MasterRequest probe =
      withSettings
          ? MasterRequest::Read(uint8_t(address), Function::kReadHolding, kLookFirst, kLookCount)
          : MasterRequest::Read(uint8_t(address), Function::kReadHolding, kRegHardwareId);
  probe.timeoutMs = ProbeTimeoutMs(master_.line());
  probe.retries = 0;
  master_.Submit(probe, Live(std::move(then)));
}

// --- looking for a module ----------------------------------------------------

void Commissioning::Look() {
  lookStarted_ = Now();
  Probe(
      plan_.searchAddress, [this](const MasterResult& r) { OnLook(r); }, true);
}

void Commissioning::OnLook(const MasterResult& r) {
  if (r.ok() && r.registers.size() == kLookCount) {
    const int id = r.registers.back();
    const auto done = history_.doneIds.find(id);
    const auto failed = failedIds_.find(id);
    if (id == refusedId_) {
      // Still the one refused: said once.
    } else if (done != history_.doneIds.end() || failed != failedIds_.end()) {
      ++summary_.skipped;
      refusedId_ = id;
      step_ = Step::kRefused;
      CommissionStatus s;
      s.phase = CommissionStatus::Phase::kRefused;
      s.hardwareId = id;
      s.failedBefore = done == history_.doneIds.end();
      s.address = s.failedBefore ? failed->second : done->second;
      Say(s);
    } else {
      refusedId_ = -1;
      return Take(r.registers);
    }
  } else if (refusedId_ >= 0) {
    // The refused module is gone.
    refusedId_ = -1;
    step_ = Step::kSearching;
    Say({});
  }
  const int elapsed = int(uint32_t(Now() - lookStarted_));
  After(plan_.timing.probePeriodMs - elapsed, [this] { Look(); });
}

void Commissioning::Take(const std::vector<uint16_t>& registers) {
  module_ = std::make_unique<Module>();
  module_->number = taken_ + 1;
  module_->hardwareId = registers.back();
  module_->answersAt = plan_.searchAddress;
  module_->answersLine = searchLine_;
  module_->look = registers;
  step_ = Step::kReading;
  ClaimAddress();
}

void Commissioning::ClaimAddress() {
  const auto address = NextAddress();
  if (!address) {
    CommissionProblem p = ProblemOf(CommissionProblem::Kind::kNoAddressLeft);
    p.address = plan_.firstAddress;
    return Finish(p);
  }
  if (plan_.mode != CommissionMode::kGrowingBus) {
    // Alone on the line no other module can answer: two would answer the
    // look at station 0 together.
    module_->address = *address;
    return ReadSettings();
  }
  // A module of an earlier run that is in no row (the run ended before its
  // row was written) may answer there. The ask is one of the module's
  // exchanges: retried, at the master's response timeout, as a lost answer
  // would give a second module the address.
  MasterRequest ask =
      MasterRequest::Read(uint8_t(*address), Function::kReadHolding, kRegHardwareId);
  ask.retries = plan_.retries;
  master_.Submit(ask, Live([this, a = *address](const MasterResult& r) { OnAddressProbe(a, r); }));
}

void Commissioning::OnAddressProbe(int address, const MasterResult& r) {
  if (r.outcome == MasterOutcome::kLineError) {
    CommissionProblem p = ProblemOf(CommissionProblem::Kind::kLineFailed);
    p.result = r;
    return Finish(p);
  }
  if (r.outcome == MasterOutcome::kTimeout || IsAnswerFrom(r, module_->hardwareId)) {
    module_->address = address;
    return ReadSettings();
  }
  // Whatever answered (an exception, a broken reply too) is a station there.
  summary_.inUse[address] = r.ok() && !r.registers.empty() ? int(r.registers.back()) : -1;
  ClaimAddress();
}

void Commissioning::ReadSettings() {
  Module& m = *module_;
  taken_ = m.number;
  CommissionStatus s;
  s.phase = CommissionStatus::Phase::kConfiguring;
  s.number = m.number;
  s.hardwareId = m.hardwareId;
  s.address = m.address;
  Say(s);
  // What the look read needs no read of its own.
  for (const SettingRef& ref : KeptByRegister()) {
    if (!InLook(ref)) continue;
    const uint16_t reg = RegisterOf(*ref.row, ref.channel);
    if (const auto v = LogicalOf(*ref.row, m.look[reg - kLookFirst])) m.held[ref] = *v;
  }
  client_.SetAddress(uint8_t(plan_.searchAddress));
  client_.ReadTogether(Unread(m.look), {}, Live([this](std::vector<SettingReading> readings) {
                         OnSettingsRead(readings);
                       }));
}

// --- writing -------------------------------------------------------------------

void Commissioning::OnSettingsRead(const std::vector<SettingReading>& readings) {
  Module& m = *module_;
  CountRetries(readings);
  for (const SettingReading& r : readings) {
    if (r.ok()) {
      m.held[r.ref] = *LogicalOf(*r.ref.row, *r.raw);
      continue;
    }
    // Gone before anything was written: not taken.
    CommissionStatus s;
    s.phase = CommissionStatus::Phase::kLost;
    s.hardwareId = m.hardwareId;
    s.problem = r.key() + ": " + r.result.problem;
    --taken_;
    module_.reset();
    step_ = Step::kSearching;
    Say(s);
    return After(plan_.timing.probePeriodMs, [this] { Look(); });
  }
  m.expected = ExpectedSettings(plan_, target_, m.address, m.held);
  m.writes = PlannedWrites(m.held, m.expected);
  m.restart = NeedsRestart(m.writes);
  if (plan_.dryRun) {
    emit DryRunReady({m.hardwareId, m.address, m.restart, m.writes});
    --taken_;
    module_.reset();
    return Finish();
  }
  step_ = Step::kWriting;
  WriteNext();
}

void Commissioning::WriteNext() {
  Module& m = *module_;
  if (m.nextWrite == m.writes.size()) return AfterWrites();
  const CommissionWrite& w = m.writes[m.nextWrite];
  client_.SetAddress(uint8_t(m.answersAt));
  m.writing = w.ref;
  // The echo confirms the write; the verification after the restart reads
  // every setting back.
  client_.Write({{w.ref, w.to}}, Live([this](std::vector<WriteCheck> checks) {
                  Module& m = *module_;
                  const WriteCheck& c = checks.front();
                  m.writing.reset();
                  CountRetries(c.write);
                  if (c.ok) {
                    m.held[c.ref] = c.logical;
                  } else if (c.write.outcome != MasterOutcome::kException) {
                    // Written or not, nobody knows: not what the module holds.
                    m.held.erase(c.ref);
                  }
                  if (!c.ok) return Fail(WriteProblem(c));
                  ++m.nextWrite;
                  WriteNext();
                }),
                WriteConfirm::kEcho);
}

void Commissioning::AfterWrites() {
  Module& m = *module_;
  if (!m.restart) {
    // Nothing that a restart puts in force was written: the module
    // answers where it is to be already.
    m.answersAt = m.address;
    m.look.clear();
    return Verify();
  }
  step_ = Step::kRestarting;
  client_.SetAddress(uint8_t(m.answersAt));
  // The restart alone is not tried again: a module that restarted without
  // an answer would not answer a retry at its old address either; whether
  // it restarted, its answer at the new address tells.
  client_.SetRetries(0);
  client_.Restart(Live([this](const MasterResult& r) {
    Module& m = *module_;
    // A module may restart before it has answered; whether it did, its
    // answer at the new address tells.
    if (r.outcome == MasterOutcome::kException || r.outcome == MasterOutcome::kLineError ||
        r.outcome == MasterOutcome::kCancelled) {
      CommissionProblem p = ProblemOf(CommissionProblem::Kind::kRestartFailed);
      p.result = r;
      return Fail(p);
    }
    if (!SwitchLine(target_)) {
      CommissionProblem p = ProblemOf(CommissionProblem::Kind::kLineNotSet);
      p.line = target_;
      return Fail(p);
    }
    m.answersAt = m.address;
    m.answersLine = target_;
    AwaitRestart(Now());
  }));
  client_.SetRetries(plan_.retries);
}

void Commissioning::AwaitRestart(uint32_t since) {
  // The look at the new address reads the address and the rate with the
  // hardware ID: the verification needs no read of its own for them.
  Probe(
      module_->address, [this, since](const MasterResult& r) { OnRestartProbe(since, r); }, true);
}

void Commissioning::OnRestartProbe(uint32_t since, const MasterResult& r) {
  Module& m = *module_;
  if (IsAnswerFrom(r, m.hardwareId) && r.registers.size() == kLookCount) {
    m.look = r.registers;
    return Verify();
  }
  if (r.ok() && !r.registers.empty()) {
    CommissionProblem p = ProblemOf(CommissionProblem::Kind::kOtherModule);
    p.address = m.address;
    p.hardwareId = r.registers.back();
    return Fail(p);
  }
  if (int(uint32_t(Now() - since)) >= plan_.timing.restartWaitMs) {
    CommissionProblem p = ProblemOf(CommissionProblem::Kind::kNoAnswer);
    p.address = m.address;
    p.line = target_;
    p.ms = plan_.timing.restartWaitMs;
    return Fail(p);
  }
  AwaitRestart(since);
}

// --- verifying and the report ------------------------------------------------

void Commissioning::Verify() {
  step_ = Step::kVerifying;
  client_.SetAddress(uint8_t(module_->address));
  client_.ReadTogether(
      Unread(module_->look), {},
      Live([this](std::vector<SettingReading> readings) { OnVerified(readings); }));
}

void Commissioning::OnVerified(const std::vector<SettingReading>& readings) {
  Module& m = *module_;
  CountRetries(readings);
  // Every kept setting in register order: from the look after the restart,
  // or from the reading of it.
  const bool looked = m.look.size() == kLookCount;
  auto reading = readings.begin();
  CommissionProblem differs = ProblemOf(CommissionProblem::Kind::kVerification);
  for (const SettingRef& ref : KeptByRegister()) {
    CommissionProblem::Setting s;
    s.ref = ref;
    s.expected = m.expected[ref];
    if (looked && InLook(ref)) {
      const uint16_t raw = m.look[RegisterOf(*ref.row, ref.channel) - kLookFirst];
      s.read = LogicalOf(*ref.row, raw);
      if (!s.read) s.unknownCode = raw;
    } else {
      const SettingReading& r = *reading++;
      if (r.ok()) s.read = LogicalOf(*r.ref.row, *r.raw);
      s.result = r.result;
    }
    if (s.read) m.held[ref] = *s.read;
    if (!s.read || *s.read != s.expected) differs.settings.push_back(std::move(s));
  }
  if (!differs.settings.empty()) return Fail(differs);
  Done(true, {});
}

void Commissioning::Done(bool verified, CommissionProblem problem) {
  if (!Record(verified, problem)) return;
  const Module& m = *module_;
  const bool last = plan_.count > 0 && taken_ >= plan_.count;
  CommissionStatus s;
  s.phase = CommissionStatus::Phase::kDone;
  s.number = m.number;
  s.hardwareId = m.hardwareId;
  s.address = m.address;
  s.verified = verified;
  s.problem = CommissionProblemText(problem);
  s.disconnect = plan_.mode == CommissionMode::kAlone && !last;
  Say(s);
  if (last) return Finish();
  AwaitRemoval();
}

bool Commissioning::Record(bool verified, CommissionProblem problem) {
  Module& m = *module_;
  // A write cut short (a stop, a lost line) may or may not have been taken.
  if (m.writing) m.held.erase(*m.writing);
  CommissionRow row;
  row.number = history_.lastNumber + 1;
  row.time = now_();
  row.hardwareId = m.hardwareId;
  row.address = m.address;
  row.line = m.answersLine;
  for (const SettingRef& ref : ReportSettings()) {
    const auto held = m.held.find(ref);
    row.values.push_back(held == m.held.end() ? std::nullopt : std::optional(held->second));
  }
  row.verified = verified;
  row.problem = CommissionProblemText(problem);
  row.cause = std::move(problem);
  row.retries = m.retries;
  if (report_) {
    if (auto appended = report_->Append(row); !appended) {
      --taken_;
      CommissionProblem p = ProblemOf(CommissionProblem::Kind::kReportNotWritten);
      p.reason = appended.text();
      Finish(p);
      return false;
    }
  }
  history_.lastNumber = row.number;
  (verified ? history_.doneAddresses : history_.failedAddresses).insert(row.address);
  if (verified) {
    history_.doneIds[row.hardwareId] = row.address;
  } else {
    failedIds_[row.hardwareId] = row.address;
  }
  ++(verified ? summary_.done : summary_.failed);
  rows_.push_back(row);
  emit ModuleFinished(row);
  return true;
}

// --- the module goes -----------------------------------------------------------

void Commissioning::AwaitRemoval() {
  step_ = Step::kAwaitRemoval;
  if (plan_.mode == CommissionMode::kGrowingBus && !SwitchLine(searchLine_)) {
    return FinishAtLine();
  }
  module_->silent = false;
  lookStarted_ = Now();
  const int address =
      plan_.mode == CommissionMode::kGrowingBus ? plan_.searchAddress : module_->answersAt;
  Probe(address, [this](const MasterResult& r) { OnRemovalProbe(r); });
}

void Commissioning::OnRemovalProbe(const MasterResult& r) {
  Module& m = *module_;
  bool gone = false;
  if (IsAnswerFrom(r, m.hardwareId)) {
    m.silent = false;
  } else if (r.ok()) {
    gone = true;  // another module answers in its place
  } else if (plan_.mode == CommissionMode::kGrowingBus) {
    gone = true;
  } else {
    if (!m.silent) {
      m.silent = true;
      m.silentSince = lookStarted_;
    }
    gone = int(uint32_t(Now() - m.silentSince)) >= plan_.timing.removalWaitMs;
  }
  if (gone) return BackToSearch();
  const int elapsed = int(uint32_t(Now() - lookStarted_));
  After(plan_.timing.probePeriodMs - elapsed, [this] {
    lookStarted_ = Now();
    const int address =
        plan_.mode == CommissionMode::kGrowingBus ? plan_.searchAddress : module_->answersAt;
    Probe(address, [this](const MasterResult& r) { OnRemovalProbe(r); });
  });
}

void Commissioning::BackToSearch() {
  module_.reset();
  if (!SwitchLine(searchLine_)) {
    return FinishAtLine();
  }
  step_ = Step::kSearching;
  Say({});
  Look();
}

void Commissioning::FinishAtLine() {
  CommissionProblem p = ProblemOf(CommissionProblem::Kind::kLineNotSetBack);
  p.line = searchLine_;
  Finish(p);
}

void Commissioning::Finish(CommissionProblem problem) {
  if (step_ == Step::kFinished) return;
  ++*epoch_;
  step_ = Step::kFinished;
  module_.reset();
  // The port is left at the line it was found at.
  if (!summary_.lineLost) (void)SwitchLine(searchLine_);
  summary_.problem = CommissionProblemText(problem);
  summary_.cause = std::move(problem);
  CommissionStatus s;
  s.phase = CommissionStatus::Phase::kFinished;
  s.problem = summary_.problem;
  Say(s);
  // From the event loop: the one who started the run may end it in the
  // handler, and Stop's caller gets its answer after Stop has returned.
  due_ = [this] { emit Finished(summary_); };
  timer_->SetInterval(1);
  timer_->Start();
}

}  // namespace kv27
