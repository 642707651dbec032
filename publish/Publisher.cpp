/*
 * Samples each module over its serial line, holds back samples that changed too little, and passes
 * the rest to an MQTT broker through a queue that outlasts lost connections. A sample goes from
 * TakeSample through Sampled and Passes to Enqueue; Send formats and publishes it, and Delivered
 * removes it once acknowledged. Write commands come in by OnMessage and leave their outcome in the
 * same queue, while availability and identity bypass it and are told anew after each connect. The
 * first sentPrefix_ entries are those handed over, and frontSeq_ is the sequence number of the
 * front one.
 */
#include "publish/Publisher.h"

#include <cmath>

#include "jobs/WatchRecord.h"
#include "runtime/Clock.h"

namespace kv27 {

struct Publisher::Module {
  ModuleId id;
  ModbusMaster* master = nullptr;
  std::unique_ptr<ModuleClient> client;
  std::unique_ptr<Timer> next;
  long samples = 0;
  long published = 0;
  long suppressed = 0;
  int misses = 0;  // samples in a row without an answer
  bool online = false;
  bool done = false;  // its count reached, or its line lost
  bool readingIdentity = false;
  bool waiting = false;  // for its line to come back
  size_t line = 0;       // its line, in the order given
  bool identityAgain = false;  // asked for again while being read
  std::optional<ModuleIdentity> identity;
  // The last sample published, for the deadband and the heartbeat.
  bool anyPublished = false;
  // Taken when a sample passes into the queue, not when the broker has it; the heartbeat is
  // measured from here.
  uint32_t publishedAt = 0;
  std::string lastProblem;
  std::vector<std::optional<double>> lastValues;
  std::vector<std::string> lastFaults;
};

namespace {

std::string Where(const ModuleId& id) { return id.line + "/" + std::to_string(id.station); }

// A reading that arrived but has no logical value also ends as a fault, not as an empty value.
ModuleReading ReadingOf(const SettingReading& r) {
  ModuleReading m{r.ref, std::nullopt, "", ""};
  if (r.ok() && r.value.logical) {
    m.logical = r.value.logical;
    m.text = r.value.value;
  } else {
    m.fault = ReadingProblem(r);
  }
  return m;
}

// A sample none of whose readings had an answer: the request went without
// a reply, or with one that could not be taken.
bool Unanswered(const std::vector<SettingReading>& readings) {
  // One answered reading is enough to show that the module is there, even if the answer holds no
  // usable value.
  for (const SettingReading& r : readings) {
    if (r.ok() || r.result.outcome == MasterOutcome::kOk) return false;
  }
  // An empty list does not count as unanswered, so Sampled may take front() after a true result.
  return !readings.empty();
}

// The three identifying values must stay first: ReadIdentity takes the settings from index 3 on.
std::vector<SettingRef> IdentityRefs() {
  std::vector<SettingRef> refs;
  for (const char* name : {"hardware-id", "module-type", "firmware"}) {
    refs.push_back({FindSetting(name), 0});
  }
  for (const SettingRef& r : KeptSettings()) refs.push_back(r);
  return refs;
}

}  // namespace

Publisher::Publisher(Runtime& runtime, MessageBroker& broker, PublishFormat& format,
                     std::vector<PublishedLine> lines, PublisherOptions options,
                     WriteChecker checker, QObject* parent)
    : QObject(parent),
      runtime_(runtime),
      broker_(broker),
      format_(format),
      o_(options),
      checker_(std::move(checker)) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const PublishedLine& line = lines[i];
    for (int station : line.stations) {
      auto m = std::make_unique<Module>();
      m->id = {line.name, station};
      m->line = i;
      m->master = line.master;
      m->client = std::make_unique<ModuleClient>(*line.master, uint8_t(station), this);
      m->client->SetRetries(o_.retries);
      m->next = runtime_.CreateTimer(this);
      // The raw pointer stays good while modules_ grows, since only the unique_ptr moves. The
      // timer is stopped at its tick and so works as a one-shot; TakeSample starts it again once
      // the answer is in.
      Module* module = m.get();
      connect(m->next.get(), &Timer::Tick, this, [this, module] {
        module->next->Stop();
        TakeSample(*module);
      });
      modules_.push_back(std::move(m));
    }
  }
  flush_ = runtime_.CreateTimer(this);
  connect(flush_.get(), &Timer::Tick, this, [this] { Flushed(); });
  broker_.will = [this] { return format_.Will(); };
  broker_.onConnected = [this] { OnConnected(); };
  broker_.onLost = [this](const std::string& why, bool refused) { OnLost(why, refused); };
  broker_.onDelivered = [this](int id) { OnDelivered(id); };
  broker_.onSubscribed = [this](const std::string& filter, bool granted) {
    Say(granted ? "broker: taking commands on " + filter
                : "broker: the subscription to " + filter + " was refused: no commands come");
  };
  broker_.onMessage = [this](const std::string& topic, const QByteArray& payload) {
    OnMessage(topic, payload);
  };
}

Publisher::~Publisher() {
  // The callbacks capture this and the broker is only held by reference, so they are cleared
  // before the job is gone.
  broker_.will = nullptr;
  broker_.onConnected = nullptr;
  broker_.onLost = nullptr;
  broker_.onDelivered = nullptr;
  broker_.onSubscribed = nullptr;
  broker_.onMessage = nullptr;
}

void Publisher::Start() {
  // Set first, because TakeSample returns at once while it is false. Reading does not wait for the
  // broker: samples taken before it connects stay in the queue.
  sampling_ = true;
  broker_.Start();
  for (const auto& m : modules_) TakeSample(*m);
}

void Publisher::Say(const std::string& line) {
  if (log) log(line);
}

// --- The serial side ---------------------------------------------------------

void Publisher::TakeSample(Module& m) {
  if (!sampling_ || m.done) return;
  // A lost line is read again once it is back (LineBack).
  if (m.master->Lost()) {
    // A lost line puts the module offline at once, without waiting for kMissesForOffline misses.
    SetOnline(m, false);
    if (!o_.linesComeBack) {
      m.done = true;
      return Done();
    }
    m.waiting = true;
    return;
  }
  const uint32_t started = runtime_.clock().GetTickCount();
  m.client->ReadTogether(WatchedReadings(), {}, [this, &m, started](std::vector<SettingReading> readings) {
    // An answer that comes after Stop is discarded, so it neither adds a sample nor starts another
    // read.
    if (!sampling_) return;
    // Stamped as the answer comes: on a bus of several stations the request
    // waits behind the others', and the module reads its inputs as it
    // answers.
    Sampled(m, now(), std::move(readings));
    // Tested after Sampled, so the read that failed along with the line is still recorded.
    if (m.master->Lost()) {
      SetOnline(m, false);
      if (o_.linesComeBack) {
        m.waiting = true;
        return;
      }
      m.done = true;
    }
    if (o_.count && m.samples >= *o_.count) m.done = true;
    if (m.done) return Done();
    // The interval runs from request to request: with 1000 ms and a read that took 180 ms, the
    // timer is set to 820. A read of 1000 ms or more leads straight to the next one, and skipped
    // turns are not made up.
    const uint32_t took = ElapsedMs(runtime_.clock().GetTickCount(), started);
    if (o_.intervalMs == 0 || took >= uint32_t(o_.intervalMs)) return TakeSample(m);
    m.next->SetInterval(int(uint32_t(o_.intervalMs) - took));
    m.next->Start();
  });
}

// Called as a module finishes. onCounted runs only when all are done, so one still sampling or
// waiting for its line holds it back.
void Publisher::Done() {
  for (const auto& other : modules_) {
    if (!other->done) return;
  }
  if (onCounted) onCounted();
}

void Publisher::Sampled(Module& m, const QDateTime& time, std::vector<SettingReading> readings) {
  ++m.samples;
  // A missed sample is also marked as a sample, so it counts toward the queue's bound and, once
  // delivered, as published.
  Entry e{Event{}, &m, true, {}, 0, false, kEntryBytes};
  std::string problem;
  if (Unanswered(readings)) {
    problem = ReadingProblem(readings.front());
    // Only misses in a row count, as an answer sets them back to 0 below.
    if (++m.misses >= kMissesForOffline && m.online) SetOnline(m, false);
    e.event = MissedSample{m.id, time, problem};
  } else {
    m.misses = 0;
    // Modules start offline, so the first answer comes through here too and makes SetOnline read
    // the identity.
    if (!m.online) SetOnline(m, true);
    kv27::Sample s{m.id, time, {}};
    for (const SettingReading& r : readings) s.readings.push_back(ReadingOf(r));
    e.event = std::move(s);
  }
  // Passes wants a Sample; for a missed one it gets this empty one and judges by the problem text
  // and the heartbeat.
  static const kv27::Sample kNone{};
  const kv27::Sample* sample = std::get_if<kv27::Sample>(&e.event);
  if (!Passes(m, sample ? *sample : kNone, problem)) {
    ++m.suppressed;
    return;
  }
  Enqueue(std::move(e));
}

// Compares with the last sample that passed, not the last one taken, so a slow drift adds up: with
// a deadband of 0.5 and 25.0 passed, 25.2 and 25.4 are held back and 25.5 passes.
bool Publisher::Passes(Module& m, const kv27::Sample& sample, const std::string& problem) {
  const uint32_t now = runtime_.clock().GetTickCount();
  const bool due = o_.heartbeatMs > 0 && ElapsedMs(now, m.publishedAt) >= uint32_t(o_.heartbeatMs);
  // A deadband of 0 or less lets every sample through. A new problem passes at once, and so does
  // the first answer after one, since its problem is empty; the same problem again waits for the
  // heartbeat.
  bool changed = !m.anyPublished || o_.deadband <= 0 || problem != m.lastProblem;
  std::vector<std::optional<double>> values;
  std::vector<std::string> faults;
  for (const ModuleReading& r : sample.readings) {
    values.push_back(r.Number());
    faults.push_back(r.fault);
  }
  if (problem.empty() && !changed) {
    changed = values.size() != m.lastValues.size() || faults != m.lastFaults;
    // Runs only if the sizes were found equal, so lastValues[i] exists. The allowance is needed
    // because tenths are not exact in binary: 0.3 - 0.2 comes out just under 0.1.
    for (size_t i = 0; !changed && i < values.size(); ++i) {
      const auto& v = values[i];
      const auto& last = m.lastValues[i];
      // A tenth's rounding does not hide a move of exactly the deadband.
      changed = v.has_value() != last.has_value() ||
                (v && std::fabs(*v - *last) >= o_.deadband - 1e-9);
    }
  }
  if (!changed && !due) return false;
  m.anyPublished = true;
  m.publishedAt = now;
  m.lastProblem = problem;
  if (problem.empty()) {
    m.lastValues = std::move(values);
    m.lastFaults = std::move(faults);
  }
  return true;
}

void Publisher::SetOnline(Module& m, bool online) {
  if (m.online == online) return;
  m.online = online;
  Say(Where(m.id) + ": " + (online ? "online" : "offline"));
  // Without a connection nothing is sent or stored here, as OnConnected tells the state of all
  // modules anyway.
  if (broker_.connected()) SendNow(format_.Availability(m.id, online));
  if (online) ReadIdentity(m);
}

void Publisher::ReadIdentity(Module& m) {
  if (!sampling_) return;
  // A read under way may have read what a write changed since: once more.
  if (m.readingIdentity) {
    m.identityAgain = true;
    return;
  }
  m.readingIdentity = true;
  m.client->Read(IdentityRefs(), [this, &m](std::vector<SettingReading> readings) {
    m.readingIdentity = false;
    if (!sampling_) return;
    // What was just read is thrown away, since it may be older than the write that asked again.
    if (m.identityAgain) {
      m.identityAgain = false;
      return ReadIdentity(m);
    }
    ModuleIdentity id{m.id, now(), std::nullopt, "", "", {}};
    bool any = false;
    for (const SettingReading& r : readings) {
      if (!r.ok()) continue;
      any = true;
      const std::string_view name = r.ref.row->name;
      if (name == "hardware-id") {
        id.hardwareId = uint16_t(*r.raw);
      } else if (name == "module-type") {
        id.moduleType = r.value.display;
      } else if (name == "firmware") {
        id.firmware = r.value.value;
      }
    }
    if (!any) return;  // read again when it answers again
    // The first three readings went into the fields above. A setting that could not be read is
    // kept with its fault.
    for (size_t i = 3; i < readings.size(); ++i) id.settings.push_back(ReadingOf(readings[i]));
    m.identity = id;
    if (broker_.connected()) SendNow(format_.Identity(id));
  });
}

void Publisher::LineBack(size_t line, ModbusMaster& master) {
  for (const auto& m : modules_) {
    if (m->line != line) continue;
    // The client is bound to its master, so both are replaced. The flags are cleared because a
    // read begun on the old client may not report back, and a readingIdentity left set would block
    // later identity reads.
    m->master = &master;
    m->client = std::make_unique<ModuleClient>(master, uint8_t(m->id.station), this);
    m->client->SetRetries(o_.retries);
    m->readingIdentity = false;
    m->identityAgain = false;
    // Only a waiting module is started here. One whose timer is still running goes on by itself,
    // and starting it too would give it two sampling loops.
    if (m->waiting) {
      m->waiting = false;
      TakeSample(*m);
    }
  }
}

// --- The queue -------------------------------------------------------------

void Publisher::Enqueue(Entry entry) {
  if (entry.sample) ++samplesQueued_;
  queueBytes_ += entry.bytes;
  queue_.push_back(std::move(entry));
  // At the bound the oldest samples not handed over go first.
  const auto over = [this] {
    // A byte bound of 0 means no byte bound.
    return samplesQueued_ > o_.queueSamples || (o_.queueBytes > 0 && queueBytes_ > o_.queueBytes);
  };
  // Starts behind the entries handed over, because inFlight_ finds those by their place. Write
  // outcomes are stepped over and never dropped. After an erase i stays, as the next entry has
  // moved into its place. If the older samples are all handed over, the new one itself may go.
  for (size_t i = sentPrefix_; over() && i < queue_.size();) {
    if (!queue_[i].sample) {
      ++i;
      continue;
    }
    queueBytes_ -= queue_[i].bytes;
    --samplesQueued_;
    queue_.erase(queue_.begin() + std::ptrdiff_t(i));
    ++dropped_;
    ++droppedUntold_;
  }
  Send();
}

void Publisher::Send() {
  // The limit is tested before an entry, not before each message, so an entry with several
  // messages can take inFlight_ past it.
  while (broker_.connected() && sentPrefix_ < queue_.size() && inFlight_.size() < kMostInFlight) {
    Entry& e = queue_[sentPrefix_];
    // Messages are kept after the first formatting, so a repeat after a lost session sends the
    // same ones and does not add their bytes twice.
    if (e.messages.empty()) {
      if (const auto* s = std::get_if<kv27::Sample>(&e.event)) {
        e.messages = format_.Reading(*s);
      } else if (const auto* missed = std::get_if<MissedSample>(&e.event)) {
        e.messages = format_.Missed(*missed);
      } else {
        e.messages = format_.SetResult(std::get<SetOutcome>(e.event));
      }
      for (const MqttMessage& msg : e.messages) {
        e.bytes += size_t(msg.payload.size()) + msg.topic.size();
        queueBytes_ += size_t(msg.payload.size()) + msg.topic.size();
      }
    }
    // A sequence number outlives the shifting of indexes: with frontSeq_ 40 and sentPrefix_ 2 it
    // is 42, and after two entries have left, 42 - 42 gives index 0.
    const uint64_t seq = frontSeq_ + sentPrefix_;
    e.sent = true;
    ++sentPrefix_;
    e.unacked = int(e.messages.size());
    const bool none = e.messages.empty();
    bool taken = true;
    for (const MqttMessage& msg : e.messages) {
      handing_ = true;
      const std::optional<int> id = broker_.Publish(msg);
      handing_ = false;
      // Not taken: the session is ending; what it had is sent again.
      if (!id) {
        taken = false;
        break;
      }
      inFlight_[*id] = seq;
    }
    // Deliveries told while handing over are taken only now: taking one may
    // end the entry and free `e`, whose messages the loop above still read.
    std::vector<int> early;
    early.swap(deliveredWhileHanding_);
    for (int d : early) Delivered(d);
    // The entry stays queued with messages unacknowledged until OnLost puts it back among the
    // unsent.
    if (!taken) return;
    // An entry without messages is done at once.
    if (none) Delivered(-1);
  }
}

// The ids are not kept, so nothing here is repeated after a loss; the next connect tells the
// current state instead.
void Publisher::SendNow(const std::vector<MqttMessage>& messages) {
  for (const MqttMessage& m : messages) broker_.Publish(m);
}

void Publisher::OnDelivered(int id) {
  if (handing_) {
    deliveredWhileHanding_.push_back(id);
    return;
  }
  // Comes before Send, since it frees room under kMostInFlight. During a stop, the queue running
  // empty ends the job ahead of the flush timer.
  Delivered(id);
  Send();
  if (stopping_ && queue_.empty()) Flushed();
}

void Publisher::Delivered(int id) {
  if (droppedMessage_ && *droppedMessage_ == id) {
    // Samples dropped since the telling stay untold: with 5 told and 7 counted by now, 2 remain
    // for the next connect.
    droppedUntold_ -= std::min(droppedUntold_, droppedTelling_);
    droppedMessage_.reset();
  }
  if (const auto it = inFlight_.find(id); it != inFlight_.end()) {
    const size_t index = size_t(it->second - frontSeq_);
    inFlight_.erase(it);
    if (index < queue_.size()) --queue_[index].unacked;
  }
  // Entries leave only at the front, so one acknowledged ahead of an older one waits for it.
  while (!queue_.empty() && queue_.front().sent && queue_.front().unacked <= 0) {
    Entry& e = queue_.front();
    if (e.sample) {
      --samplesQueued_;
      if (e.module) ++e.module->published;
    }
    queueBytes_ -= e.bytes;
    queue_.pop_front();
    ++frontSeq_;
    --sentPrefix_;
  }
}

// --- The broker --------------------------------------------------------------

void Publisher::OnConnected() {
  const bool again = everConnected_;
  everConnected_ = true;
  Say(std::string("broker: ") + (again ? "connected again" : "connected"));
  for (const std::string& filter : format_.Subscriptions()) broker_.Subscribe(filter, 1);
  SendNow(format_.Connected(States()));
  if (droppedUntold_ > 0) {
    Say("broker: " + std::to_string(droppedUntold_) +
        " samples were dropped at the queue's bound while it was away");
    const std::vector<MqttMessage> told = format_.Dropped(droppedUntold_, now());
    for (size_t i = 0; i < told.size(); ++i) {
      const std::optional<int> id = broker_.Publish(told[i]);
      // Only the first message's id is followed. If the session ends before it is acknowledged,
      // droppedUntold_ stands and the count is told again.
      if (i == 0 && id) {
        droppedMessage_ = *id;
        droppedTelling_ = droppedUntold_;
      }
    }
  }
  Send();
}

void Publisher::OnLost(const std::string& why, bool refused) {
  // What was handed over and not acknowledged goes again, first.
  inFlight_.clear();
  // Left in place, ids of the ended session could be taken for messages of the next one.
  deliveredWhileHanding_.clear();
  for (size_t i = 0; i < sentPrefix_; ++i) {
    queue_[i].sent = false;
    queue_[i].unacked = 0;
  }
  sentPrefix_ = 0;
  droppedMessage_.reset();
  std::string line = "broker: " + why;
  if (broker_.retryInMs() > 0 && !stopping_) {
    char wait[32];
    std::snprintf(wait, sizeof wait, "%.1f", broker_.retryInMs() / 1000.0);
    line += std::string("; trying again in ") + wait + " s";
  }
  Say(line);
  // everConnected_ tells a first connect that failed from a connection lost later.
  if (onBrokerLost) onBrokerLost(why, refused, everConnected_);
  if (stopping_) Flushed();
}

void Publisher::OnMessage(const std::string& topic, const QByteArray& payload) {
  if (!sampling_) return;
  const Incoming in = format_.ParseIncoming(topic, payload, Ids());
  if (in.kind == Incoming::Kind::kNone) return;
  if (in.kind == Incoming::Kind::kRebirth) {
    Say("broker: a rebirth was asked for");
    SendNow(format_.Connected(States()));
    return;
  }
  Module* m = Find(in.set.module);
  // A command for a module this job does not have gets no answer.
  if (!m) return;
  std::string refused;
  std::vector<std::pair<SettingRef, int32_t>> values;
  // Tested in this order, a malformed command is also answered with "writes are off" when they
  // are, and checker_ sees only commands that could be read.
  if (!o_.allowWrites) {
    refused = "writes are off (kv27ctl publish takes them with --allow-writes)";
  } else if (in.kind == Incoming::Kind::kMalformed) {
    refused = in.problem;
  } else if (const auto checked = checker_(in.set); !checked) {
    refused = checked.text();
  } else {
    values = *checked;
  }
  if (!refused.empty()) {
    Say(Where(m->id) + ": a write refused: " + refused);
    // Queued rather than sent at once, so the answer survives a lost connection. Without a module
    // and not marked as a sample, it is never dropped at the bound and counts in no figure.
    Enqueue({SetOutcome{m->id, now(), in.set.request, refused, {}},
             nullptr, false, {}, 0, false, kEntryBytes});
    return;
  }
  const std::string request = in.set.request;
  m->client->Write(values, [this, m, request](std::vector<WriteCheck> checks) {
    SetOutcome out{m->id, now(), request, "", {}};
    for (const WriteCheck& c : checks) {
      const SettingRow& row = *c.ref.row;
      out.values.push_back({SettingKey(row, c.ref.channel), LogicalText(row, c.logical),
                            c.readLogical ? LogicalText(row, *c.readLogical) : "", c.ok,
                            c.problem});
    }
    Say(Where(m->id) + ": " + (out.ok() ? "written and read back" : "a write failed"));
    Enqueue({std::move(out), nullptr, false, {}, 0, false, kEntryBytes});
    // The write may have changed settings in the published identity, so it is read and sent anew.
    ReadIdentity(*m);
  });
}

// --- The end -----------------------------------------------------------------

void Publisher::Stop(std::function<void()> done) {
  stopped_ = std::move(done);
  // Both flags change before anything is sent: sampling_ shuts out new samples and commands, and
  // stopping_ lets OnDelivered and OnLost finish the job.
  sampling_ = false;
  stopping_ = true;
  for (const auto& m : modules_) m->next->Stop();
  // With no connection the queue cannot empty, so the job ends at once and leaves the rest unsent.
  if (!broker_.connected()) return Flushed();
  // The last words are all handed over before a delivery may end the
  // session (a QoS 0 message is delivered while it is handed over).
  handing_ = true;
  SendNow(format_.Stopping(States()));
  handing_ = false;
  std::vector<int> early;
  early.swap(deliveredWhileHanding_);
  for (int d : early) Delivered(d);
  if (queue_.empty()) return Flushed();
  // Bounds the wait for acknowledgements; the last delivery or a lost broker can end it sooner.
  flush_->SetInterval(kFlushMs);
  flush_->Start();
}

void Publisher::Flushed() {
  if (!stopping_ || finished_) return;
  // Set before broker_.Stop(), so a callback from within it cannot end the job twice.
  finished_ = true;
  flush_->Stop();
  broker_.Stop();
  if (stopped_) stopped_();
}

// --- What the job has ----------------------------------------------------------

std::vector<ModuleState> Publisher::States() const {
  std::vector<ModuleState> states;
  for (const auto& m : modules_) states.push_back({m->id, m->online, m->identity});
  return states;
}

std::vector<ModuleId> Publisher::Ids() const {
  std::vector<ModuleId> ids;
  for (const auto& m : modules_) ids.push_back(m->id);
  return ids;
}

Publisher::Module* Publisher::Find(const ModuleId& id) {
  for (const auto& m : modules_) {
    if (m->id == id) return m.get();
  }
  return nullptr;
}

std::vector<Publisher::ModuleFigures> Publisher::Figures() const {
  std::vector<ModuleFigures> figures;
  for (const auto& m : modules_) {
    // published and suppressed may add up to less than samples: the rest still wait in the queue
    // or were dropped.
    figures.push_back({m->id, m->samples, m->published, m->suppressed, m->online});
  }
  return figures;
}

}  // namespace kv27
