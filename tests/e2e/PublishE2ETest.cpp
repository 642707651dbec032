// kv27ctl publish as a whole program against kv27-sim on pseudo-terminals
// and real mosquitto brokers, read with mosquitto_sub and paho-mqtt: every
// sample once and in order, a broker away and back, the queue's bound, the
// will, a module pulled and plugged, writes, TLS, passwords, and two sites
// bridged to a third broker.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>

#include "testing/SimProcess.h"
#include "tests/support/MosquittoBroker.h"

using namespace kv27;

namespace {

// Drives the publishing program purely from outside: a test starts a simulated module and a
// broker, subscribes a reader, then spawns the program as a child process and judges it by its
// MQTT messages, exit status and captured output. The fixture gives the processes a shared
// temporary directory and environment, and kills whatever child a failed test leaves running.
// Readers subscribe before the publisher starts, so that the first message is seen too. Payloads
// go from JSON to parsed readings, which are checked for count, order and values and compared with
// the totals in the program's closing summary. Arrival is polled for, because the publisher's exit
// does not mean that a reader already has everything.
const std::string kCtl = KV27CTL_PATH;

// Text that is not JSON, or not a JSON object, gives an empty object. Lookups in it then yield an
// empty string, 0 or false instead of failing, so the expectations on the fields report the bad
// payload.
QJsonObject ObjectOf(const std::string& payload) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object();
}

// One reading message as it came.
struct Got {
  // Used for ordering and for the windows around a broker outage, while the text beside it
  // identifies the sample when copies are removed.
  QDateTime time;
  std::string timeText;
  // Empty when the message carries no number for the channel. An empty optional never equals a
  // number, so a missing value cannot pass for a measured 0.
  std::optional<double> ch1, ch2;
  std::string problem;
};

std::vector<Got> ReadingsOf(const std::vector<std::string>& payloads) {
  std::vector<Got> got;
  for (const std::string& p : payloads) {
    const QJsonObject o = ObjectOf(p);
    Got g;
    g.timeText = o["time"].toString().toStdString();
    g.time = QDateTime::fromString(o["time"].toString(), Qt::ISODateWithMs);
    const auto value = [&o](const char* key) -> std::optional<double> {
      const QJsonValue v = o[key].toObject()["value"];
      return v.isDouble() ? std::optional(v.toDouble()) : std::nullopt;
    };
    g.ch1 = value("reading.ch1");
    g.ch2 = value("reading.ch2");
    g.problem = o["problem"].toString().toStdString();
    got.push_back(g);
  }
  return got;
}

// The readings without the copies a resend after a reconnect may make.
std::vector<Got> Distinct(const std::vector<Got>& got) {
  std::vector<Got> once;
  std::set<std::string> seen;
  for (const Got& g : got) {
    // insert() reports true only for a time text not seen before, so the first copy stays and the
    // order of arrival is kept. Two samples with the same time text would count as one.
    if (seen.insert(g.timeText).second) once.push_back(g);
  }
  return once;
}

// The comparison is strict, so a repeated message fails as well as a swapped one; where resends
// are possible, callers pass the list through Distinct first. A list of none or one has nothing to
// compare, so callers check the count themselves.
void ExpectInOrder(const std::vector<Got>& got, const std::string& what) {
  for (size_t i = 1; i < got.size(); ++i) {
    ASSERT_TRUE(got[i - 1].time.isValid()) << what << " " << i - 1;
    EXPECT_LT(got[i - 1].time, got[i].time)
        << what << ": " << got[i - 1].timeText << " then " << got[i].timeText;
  }
}

// "summary COM3/1: 30 samples, 30 published, 0 within the deadband"
struct Summary {
  // -1 means that the line was not found in the output. A missing summary therefore cannot be
  // mistaken for a count of 0 dropped or 0 unsent.
  long samples = -1, published = -1, dropped = -1, unsent = -1;
};
// Searches for the line of one module and for the closing total independently, so either can be
// found without the other. `where` goes into the regular expression as it is and must hold no
// special characters; "COM3/1" has none.
Summary SummaryOf(const std::string& out, const std::string& where) {
  Summary s;
  std::smatch m;
  const std::regex line("summary " + where + ": (\\d+) samples, (\\d+) published");
  if (std::regex_search(out, m, line)) {
    s.samples = std::stol(m[1]);
    s.published = std::stol(m[2]);
  }
  const std::regex end("summary: (\\d+) dropped at the queue's bound, (\\d+) not sent");
  if (std::regex_search(out, m, end)) {
    s.dropped = std::stol(m[1]);
    s.unsent = std::stol(m[2]);
  }
  return s;
}

// A result's problem shown when it has one.
::testing::AssertionResult Ok(const Result<void>& r) {
  if (r) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << r.text();
}

// A process ended by a signal has no exit status; -1 lies outside the 0 to 255 that a normal exit
// can give.
int ExitOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Each test gets its own ports, locks and output files under one temporary directory. Children are
// started through Ctl and collected through End, which together keep the list that TearDown works
// from.
class PublishOnSim : public ::testing::Test {
 protected:
  void SetUp() override {
    ports = dir / "ports";
    std::filesystem::create_directory(ports);
    // Set before any child is started, because a child gets its environment at its start. The
    // final 1 overwrites the value that an earlier test left in this process.
    setenv("KV27_PORTS", ports.c_str(), 1);
    locks = dir / "locks";
    std::filesystem::create_directory(locks);
    setenv("KV27_LOCK_DIR", locks.c_str(), 1);
    // The broker is given the password without the newline, so the logins in these tests succeed
    // only if the publisher does not count the newline as part of it.
    WriteFile(dir / "pub.password", std::string(kPassword) + "\n");
  }
  // Normally the list is empty. After a fatal assertion it still holds the publishers that End
  // never collected, and waitpid follows the kill so that no zombie remains.
  void TearDown() override {
    for (pid_t p : running) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
  }

  // kv27-sim as COMn, with `args`.
  void StartSim(SimProcess& sim, const std::string& com, std::vector<std::string> args = {}) {
    // Goes in front, so the test's own options follow. The link's name is the COM port that the
    // program is later given with -p, and the fixed seed keeps runs alike.
    args.insert(args.begin(), {"--link", ports + "/" + com, "--seed", "7"});
    // The simulator's error output is named after the port, for example COM3.err; the test of the
    // queue's bound reads that file to count replies.
    const Result<void> started = sim.Start(KV27_SIM_PATH, args, dir / (com + ".err"));
    ASSERT_TRUE(started) << started.text();
  }

  // Users "pub" (the publisher) and "reader", each in kv27/ by the ACL.
  static MosquittoBroker::Setup WithUsers() {
    MosquittoBroker::Setup s;
    s.users = {{"pub", kPassword, "topic readwrite kv27/#"},
               {"reader", "reader-secret", "topic readwrite kv27/#\ntopic readwrite probe/#"}};
    return s;
  }
  static MqttReader::Login Reader() { return {"reader", "reader-secret"}; }

  // Starts kv27ctl ARGS... with its output in NAME.out and NAME.err.
  pid_t Ctl(const std::string& name, std::vector<std::string> args) {
    args.insert(args.begin(), kCtl);
    const pid_t pid = SpawnToFiles(args, dir / (name + ".out"), dir / (name + ".err"));
    // Recorded at once, so that an assertion failing before End still leaves the process to
    // TearDown.
    running.push_back(pid);
    return pid;
  }
  // Waits for its end (two minutes at most); the exit status, -1 if killed.
  int End(pid_t pid) {
    // -1 here stands for no exit within the time. A process killed by a signal does yield a
    // status, which ExitOf turns into -1 further down without adding a failure.
    const int status = WaitForExit(pid, 120000);
    // Taken off the list on both paths, as the process is reaped either way; TearDown must not
    // signal a process number that the system may have given to another process.
    running.erase(std::remove(running.begin(), running.end(), pid), running.end());
    if (status == -1) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      // ADD_FAILURE rather than a FAIL or ASSERT, because those return without a value and cannot
      // be used in a function that returns int.
      ADD_FAILURE() << "kv27ctl publish did not end";
      return -1;
    }
    return ExitOf(status);
  }
  std::string Out(const std::string& name) { return Slurp(dir / (name + ".out")); }
  // Reads the file anew on each call, so a WaitFor condition can watch for a message while the
  // program is still running.
  std::string Err(const std::string& name) { return Slurp(dir / (name + ".err")); }
  // Runs kv27ctl to its end.
  RunResult CtlRun(std::vector<std::string> args) {
    args.insert(args.begin(), kCtl);
    return RunToEnd(args, dir, 60000);
  }
  // Publishes `payload` on `topic` as the reader.
  void Plant(const MosquittoBroker& broker, const std::string& topic, const std::string& payload) {
    // With QoS 1 mosquitto_pub waits for the broker's acknowledgement, so status 0 means that the
    // broker has taken the message, not that a subscriber has acted on it.
    ASSERT_EQ(
        RunTool({MOSQUITTO_PUB_PATH, "-h", "127.0.0.1", "-p", std::to_string(broker.port()), "-u",
                 "reader", "-P", "reader-secret", "-q", "1", "-t", topic, "-m", payload},
                dir),
        0);
  }

  // Distinctive enough that finding it in a log or a command line can only mean that the password
  // itself was written there.
  static constexpr const char* kPassword = "s3cret-of-the-publisher";
  TempDir dir;
  std::string ports, locks;
  // Processes started by Ctl and not yet collected by End.
  std::vector<pid_t> running;
};

// Two independent clients read the same topic, so a message lost or doubled by one reader can be
// told from a fault of the publisher.
TEST_F(PublishOnSim, EverySampleArrivesOnceInOrderWithTheHeldValues) {
  SimProcess sim;
  StartSim(sim, "COM3", {"--hold", "25.3,-4.0"});
  MosquittoBroker broker(dir);
  ASSERT_TRUE(Ok(broker.Start(WithUsers())));
  PahoReader paho(dir, "paho");
  ASSERT_TRUE(Ok(paho.Start(broker, "kv27/#", Reader())));
  MqttReader sub(dir, "sub");
  ASSERT_TRUE(Ok(sub.Start(broker, "kv27/#", Reader())));

  const pid_t pid = Ctl("pub", {"-p", "COM3", "-r", "2", "publish", "--broker", broker.url(),
                                "--username", "pub", "--password-file", dir / "pub.password",
                                "--name", "site1", "--count", "30", "--interval", "0"});
  // Waiting for the end first makes the output file complete before the summary is taken from it.
  ASSERT_EQ(End(pid), 0) << Err("pub");
  const Summary s = SummaryOf(Out("pub"), "COM3/1");
  EXPECT_EQ(s.samples, 30) << Out("pub");
  EXPECT_EQ(s.published, 30);
  EXPECT_EQ(s.dropped, 0);
  EXPECT_EQ(s.unsent, 0);

  const std::string topic = "kv27/COM3/1/reading";
  // At least 30 ends the wait, and the exact count is asserted afterwards, so that a surplus
  // message fails the test instead of prolonging the wait.
  ASSERT_TRUE(WaitFor([&] { return paho.On(topic).size() >= 30 && sub.On(topic).size() >= 30; }));
  for (const auto& [name, payloads] :
       {std::pair{"paho", paho.On(topic)}, std::pair{"sub", sub.On(topic)}}) {
    const std::vector<Got> got = ReadingsOf(payloads);
    ASSERT_EQ(got.size(), 30u) << name;  // each once
    ExpectInOrder(got, name);
    size_t withValues = 0;
    for (const Got& g : got) {
      if (!g.problem.empty()) continue;  // a reply lost on a loaded machine: no value, no wrong one
      ++withValues;
      // Exact equality is meant: the decimal in the JSON and the literal here convert to the same
      // double when the value was published as 25.3.
      EXPECT_EQ(g.ch1, 25.3) << name << " " << g.timeText;
      EXPECT_EQ(g.ch2, -4.0) << name << " " << g.timeText;
    }
    // Guards the loop above, which skips readings with a problem and would otherwise pass with 30
    // readings and no value at all.
    EXPECT_GT(withValues, 0u) << name;
  }
  // The identity (retained), the module's availability and the publisher's.
  const std::vector<std::string> identity = sub.On("kv27/COM3/1/identity");
  ASSERT_FALSE(identity.empty());
  const QJsonObject id = ObjectOf(identity.back());
  EXPECT_TRUE(id["hardware-id"].isDouble());
  EXPECT_EQ(id["module-type"].toString(), "0x0027 (KV27)");
  EXPECT_DOUBLE_EQ(id["settings"].toObject()["upper-limit.ch1"].toObject()["value"].toDouble(),
                   100.0);
  const std::vector<std::string> module = sub.On("kv27/COM3/1/availability");
  ASSERT_FALSE(module.empty());
  // Online may stand anywhere in the module's history, but the last word must be offline. The
  // publisher's own topic is held to more: online has to come first.
  EXPECT_NE(std::find(module.begin(), module.end(), "online"), module.end());
  EXPECT_EQ(module.back(), "offline");
  const std::vector<std::string> publisher = sub.On("kv27/publisher/site1/availability");
  ASSERT_FALSE(publisher.empty());
  EXPECT_EQ(publisher.front(), "online");
  EXPECT_EQ(publisher.back(), "offline");
}

TEST_F(PublishOnSim, TheBrokerAwayForThirtySecondsLosesNoSample) {
  SimProcess sim;
  StartSim(sim, "COM3", {"--hold", "10.0,20.0"});
  MosquittoBroker broker(dir);
  MosquittoBroker::Setup setup;
  setup.persistent = true;  // the reader's session and what waits for it outlive the restart
  ASSERT_TRUE(Ok(broker.Start(setup)));
  MqttReader sub(dir, "sub");
  ASSERT_TRUE(Ok(sub.Start(broker, "kv27/+/+/reading", {}, true)));
  const std::string topic = "kv27/COM3/1/reading";

  const pid_t pid = Ctl("pub", {"-p", "COM3", "-r", "2", "publish", "--broker", broker.url(),
                                "--name", "site1", "--interval", "0.1"});
  ASSERT_TRUE(WaitFor([&] { return sub.On(topic).size() >= 5; })) << Err("pub");
  // Taken before the stop, so a sample just after this moment may still have reached the broker;
  // the count of samples taken while away therefore starts a second later.
  const QDateTime away = QDateTime::currentDateTimeUtc();
  broker.Stop();
  // The publisher must have noticed the loss before the thirty seconds begin, so that the outage
  // it lives through is the whole of them.
  ASSERT_TRUE(WaitFor([&] { return Err("pub").find("trying again") != std::string::npos; }))
      << Err("pub");
  // The broker's absence is the case itself: thirty seconds of it.
  std::this_thread::sleep_for(std::chrono::seconds(30));
  // Taken before the restart, so every sample with an earlier time was made while the broker was
  // still down.
  const QDateTime back = QDateTime::currentDateTimeUtc();
  ASSERT_TRUE(Ok(broker.Restart()));
  ASSERT_TRUE(
      WaitFor([&] { return Err("pub").find("connected again") != std::string::npos; }, 60000))
      << Err("pub");
  // Samples after the reconnect too, then the end.
  const size_t before = sub.On(topic).size();
  ASSERT_TRUE(WaitFor([&] { return sub.On(topic).size() >= before + 5; }, 60000));
  ::kill(pid, SIGTERM);
  ASSERT_EQ(End(pid), 0) << Err("pub");
  const Summary s = SummaryOf(Out("pub"), "COM3/1");
  EXPECT_EQ(s.dropped, 0);
  EXPECT_EQ(s.unsent, 0);
  EXPECT_EQ(s.published, s.samples);
  // An interval of 0.1 s over 30 s gives about 300 samples; 250 leaves room for a slow machine and
  // still shows that sampling went on during the outage.
  ASSERT_GT(s.samples, 250);  // ten a second for more than thirty seconds

  // Counts distinct readings, since resent copies could bring the plain count up to the number of
  // samples while some were still missing.
  ASSERT_TRUE(WaitFor([&] { return long(Distinct(ReadingsOf(sub.On(topic))).size()) >= s.samples; },
                      60000));
  const std::vector<Got> got = Distinct(ReadingsOf(sub.On(topic)));
  EXPECT_EQ(long(got.size()), s.samples);  // none lost
  ExpectInOrder(got, "after the broker came back");
  // The samples taken while the broker was away came later, with their own time.
  const long whileAway = std::count_if(got.begin(), got.end(), [&](const Got& g) {
    // Leaves a window of about 29 s, or some 290 samples at ten a second, of which more than 200
    // must be present.
    return g.time > away.addMSecs(1000) && g.time < back;
  });
  EXPECT_GT(whileAway, 200);
}

TEST_F(PublishOnSim, AtTheQueuesBoundTheOldestAreDroppedAndCounted) {
  SimProcess sim;
  // --verbose makes the simulator log its frames, which the reply counter below depends on.
  StartSim(sim, "COM3", {"--hold", "10.0,20.0", "--verbose"});
  MosquittoBroker broker(dir);
  MosquittoBroker::Setup setup;
  setup.persistent = true;
  ASSERT_TRUE(Ok(broker.Start(setup)));
  MqttReader sub(dir, "sub");
  ASSERT_TRUE(Ok(sub.Start(broker, "kv27/#", {}, true)));
  const std::string topic = "kv27/COM3/1/reading";
  // Counts the simulator's logged replies. This shows how far sampling has gone while the broker
  // is down, when no message can arrive to tell it.
  const auto replies = [&] {
    const std::string log = Slurp(dir / "COM3.err");
    size_t n = 0;
    for (size_t at = log.find(" -> "); at != std::string::npos; at = log.find(" -> ", at + 1)) ++n;
    return n;
  };

  const pid_t pid = Ctl("pub", {"-p", "COM3", "-r", "2", "publish", "--broker", broker.url(),
                                "--name", "site1", "--interval", "0.02", "--queue", "20"});
  ASSERT_TRUE(WaitFor([&] { return sub.On(topic).size() >= 5; })) << Err("pub");
  broker.Stop();
  const QDateTime away = QDateTime::currentDateTimeUtc();
  // Three times the bound sampled while the broker is away.
  const size_t at = replies();
  ASSERT_TRUE(WaitFor([&] { return replies() >= at + 60; }, 60000));
  const QDateTime back = QDateTime::currentDateTimeUtc();
  ASSERT_TRUE(Ok(broker.Restart()));
  ASSERT_TRUE(WaitFor([&] { return !sub.On("kv27/publisher/site1/dropped").empty(); }, 60000))
      << Err("pub");
  ::kill(pid, SIGTERM);
  ASSERT_EQ(End(pid), 0) << Err("pub");
  const Summary s = SummaryOf(Out("pub"), "COM3/1");
  const QJsonObject told = ObjectOf(sub.On("kv27/publisher/site1/dropped").front());
  // Some 60 samples against a queue of 20 should drop about 40; asking for 30 allows for timing at
  // both ends of the outage.
  EXPECT_GE(told["dropped"].toInteger(), 30);
  // The message sent after the reconnect and the summary at the end must agree, which also
  // requires that nothing more was dropped in between.
  EXPECT_EQ(told["dropped"].toInteger(), s.dropped);
  EXPECT_EQ(s.unsent, 0);
  // Every sample is accounted for exactly once, as published or as dropped; the check before it
  // rules out a rest left unsent.
  EXPECT_EQ(s.published + s.dropped, s.samples);
  ASSERT_TRUE(WaitFor(
      [&] { return long(Distinct(ReadingsOf(sub.On(topic))).size()) >= s.published; }, 60000));
  const std::vector<Got> got = Distinct(ReadingsOf(sub.On(topic)));
  EXPECT_EQ(long(got.size()), s.published);
  ExpectInOrder(got, "with the oldest dropped");
  // What was kept of the time away is the newest: at most the bound, after a gap.
  const long kept = std::count_if(got.begin(), got.end(), [&](const Got& g) {
    // The half second at each end leaves out samples whose side of the outage is uncertain. Only
    // an upper bound is checked, because twenty samples 0.02 s apart span about 0.4 s and can fall
    // inside the last margin.
    return g.time > away.addMSecs(500) && g.time < back.addMSecs(-500);
  });
  EXPECT_LE(kept, 20);
}

TEST_F(PublishOnSim, APulledModuleGoesOfflineAndBackOnlineAndAKilledPublisherLeavesItsWill) {
  SimProcess sim;
  StartSim(sim, "COM3");
  MosquittoBroker broker(dir);
  ASSERT_TRUE(Ok(broker.Start(WithUsers())));
  MqttReader sub(dir, "sub");
  ASSERT_TRUE(Ok(sub.Start(broker, "kv27/#", Reader())));
  const pid_t pid = Ctl(
      "pub", {"-p", "COM3", "-t", "0.2", "publish", "--broker", broker.url(), "--username", "pub",
              "--password-file", dir / "pub.password", "--name", "site1", "--interval", "0.1"});
  const auto module = [&] { return sub.On("kv27/COM3/1/availability"); };
  ASSERT_TRUE(WaitFor([&] { return !module().empty() && module().back() == "online"; }))
      << Err("pub");
  // The signal works as a toggle: the first one pulls the module, the next plugs it in again.
  // Waiting for the simulator's line makes sure the change has happened before the test goes on.
  EXPECT_EQ(sim.SignalForLine(SIGUSR1), "kv27-sim: disconnected");
  ASSERT_TRUE(WaitFor([&] { return module().back() == "offline"; })) << Err("pub");
  // Its samples meanwhile say why they have no values.
  const std::vector<Got> missed = ReadingsOf(sub.On("kv27/COM3/1/reading"));
  ASSERT_FALSE(missed.empty());
  EXPECT_NE(missed.back().problem.find("no reply"), std::string::npos) << missed.back().problem;
  // rfind with position 0 tests for a prefix, as the line may go on after "connected".
  EXPECT_EQ(sim.SignalForLine(SIGUSR1).rfind("kv27-sim: connected", 0), 0u);
  ASSERT_TRUE(WaitFor([&] { return module().back() == "online"; })) << Err("pub");

  const auto publisher = [&] { return sub.On("kv27/publisher/site1/availability"); };
  ASSERT_EQ(publisher().back(), "online");
  ::kill(pid, SIGKILL);
  // Only reaps the process; the result is ignored because a killed process gives -1. SIGKILL
  // leaves it no chance to say offline, so the message awaited next has to be the will, sent by
  // the broker.
  End(pid);
  ASSERT_TRUE(WaitFor([&] { return publisher().back() == "offline"; })) << broker.log();
}

TEST_F(PublishOnSim, WritesAreRefusedUnlessAllowedThenWrittenReadBackAndAnswered) {
  SimProcess sim;
  StartSim(sim, "COM3");
  MosquittoBroker broker(dir);
  ASSERT_TRUE(Ok(broker.Start(WithUsers())));
  MqttReader sub(dir, "sub");
  ASSERT_TRUE(Ok(sub.Start(broker, "kv27/#", Reader())));
  const auto results = [&] { return sub.On("kv27/COM3/1/set/result"); };
  // Returns only once the publisher says it is taking commands. A command planted earlier could
  // reach the broker before the subscription and never be answered.
  const auto publish = [&](std::vector<std::string> more) {
    std::vector<std::string> args = {"-p",
                                     "COM3",
                                     "-r",
                                     "2",
                                     "publish",
                                     "--broker",
                                     broker.url(),
                                     "--username",
                                     "pub",
                                     "--password-file",
                                     dir / "pub.password",
                                     "--interval",
                                     "0.2"};
    args.insert(args.end(), more.begin(), more.end());
    const pid_t pid = Ctl("pub", args);
    EXPECT_TRUE(WaitFor([&] {
      return Err("pub").find("taking commands on kv27/+/+/set") != std::string::npos;
    })) << Err("pub");
    return pid;
  };
  // Notes the number of results before planting, so an answer to an earlier command cannot end the
  // wait. Commands must go one at a time, since the last result is taken as the answer to this
  // one.
  const auto answer = [&](const std::string& payload) {
    const size_t before = results().size();
    Plant(broker, "kv27/COM3/1/set", payload);
    EXPECT_TRUE(WaitFor([&] { return results().size() > before; })) << Err("pub");
    return results().empty() ? QJsonObject() : ObjectOf(results().back());
  };

  pid_t pid = publish({});
  QJsonObject r = answer(R"({"upper-limit.ch1": 12.5})");
  EXPECT_FALSE(r["ok"].toBool());
  EXPECT_NE(r["refused"].toString().indexOf("--allow-writes"), -1)
      << r["refused"].toString().toStdString();
  ::kill(pid, SIGTERM);
  ASSERT_EQ(End(pid), 0) << Err("pub");
  // Asks the module itself, through a separate run after the publisher has ended, so that the two
  // do not share the line. The refused write must have left 100.0 in place.
  RunResult get = CtlRun({"-p", "COM3", "get", "upper-limit.ch1"});
  EXPECT_EQ(get.out, "upper-limit.ch1 = 100.0\n") << get.err;

  pid = publish({"--allow-writes"});
  r = answer(R"({"upper-limit.ch1": 12.5})");
  EXPECT_TRUE(r["ok"].toBool()) << QJsonDocument(r).toJson().toStdString();
  ASSERT_EQ(r["written"].toArray().size(), 1);
  const QJsonObject written = r["written"].toArray()[0].toObject();
  EXPECT_EQ(written["name"].toString(), "upper-limit.ch1");
  EXPECT_EQ(written["readBack"].toString(), "12.5");
  EXPECT_DOUBLE_EQ(r["request"].toObject()["upper-limit.ch1"].toDouble(), 12.5);
  // The identity is said again with the new value.
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<std::string> identities = sub.On("kv27/COM3/1/identity");
    if (identities.empty()) return false;
    const QJsonObject id = ObjectOf(identities.back());
    return id["settings"].toObject()["upper-limit.ch1"].toObject()["value"].toDouble() == 12.5;
  }));
  // A payload that must be refused even with writes allowed, and a text that its refusal must
  // contain.
  struct Refusal {
    const char* payload;
    const char* reason;
  };
  for (const Refusal& c :
       std::initializer_list<Refusal>{{R"({"upper-limit.ch1": 99999})", "upper-limit.ch1"},
                                      {R"({"upper-limit.ch1": 1.25})", "upper-limit.ch1"},
                                      {R"({"hardware-id": 5})", "read only"},
                                      {R"({"rate": 9600})", "--with-line-settings"},
                                      {R"({"no-such-setting": 1})", "unknown setting"},
                                      {R"(not json)", "not JSON"}}) {
    r = answer(c.payload);
    EXPECT_FALSE(r["ok"].toBool()) << c.payload;
    EXPECT_NE(r["refused"].toString().indexOf(c.reason), -1)
        << c.payload << ": " << r["refused"].toString().toStdString();
  }
  ::kill(pid, SIGTERM);
  ASSERT_EQ(End(pid), 0) << Err("pub");
  // The refused commands must have changed nothing: the limit is still the 12.5 written before
  // them, and the rate is the one it had.
  get = CtlRun({"-p", "COM3", "get", "upper-limit.ch1", "hardware-id", "rate"});
  EXPECT_NE(get.out.find("upper-limit.ch1 = 12.5\n"), std::string::npos) << get.out << get.err;
  EXPECT_NE(get.out.find("rate = 5 (9600)\n"), std::string::npos) << get.out;
}

TEST_F(PublishOnSim, TlsWithItsCaConnectsAWrongCaIsRefusedAndInsecureSaysSoInEveryLine) {
  SimProcess sim;
  StartSim(sim, "COM3");
  const Result<TestCa> ca = TestCa::Make(dir, "plant");
  ASSERT_TRUE(ca) << ca.text();
  // A second, equally well-formed authority that did not issue the broker's certificate, so only
  // the missing trust can make the connection fail.
  const Result<TestCa> other = TestCa::Make(dir, "other");
  ASSERT_TRUE(other) << other.text();
  MosquittoBroker broker(dir);
  MosquittoBroker::Setup setup;
  // A pointer to the authority, which is declared before the broker and so outlives it.
  setup.tls = &*ca;
  ASSERT_TRUE(Ok(broker.Start(setup)));
  ASSERT_EQ(broker.url().rfind("mqtts://", 0), 0u);
  MqttReader sub(dir, "sub");
  ASSERT_TRUE(Ok(sub.Start(broker, "kv27/#", {}, false, &*ca)));
  // The name serves both as the line name in the topic and as the name of the output files, so the
  // readings and errors of the three runs cannot mix.
  const auto publish = [&](const std::string& name, std::vector<std::string> more) {
    std::vector<std::string> args = {"-p",         "COM3",        "publish", "--broker",
                                     broker.url(), "--count",     "3",       "--interval",
                                     "0",          "--line-name", name};
    args.insert(args.end(), more.begin(), more.end());
    return End(Ctl(name, args));
  };

  ASSERT_EQ(publish("verified", {"--ca-file", ca->ca}), 0) << Err("verified");
  EXPECT_TRUE(WaitFor([&] { return sub.On("kv27/verified/1/reading").size() == 3; }));

  EXPECT_EQ(publish("wrong", {"--ca-file", other->ca}), 3);
  EXPECT_NE(Err("wrong").find("certificate verify failed"), std::string::npos) << Err("wrong");
  EXPECT_TRUE(sub.On("kv27/wrong/1/reading").empty());

  // Uses the same authority that was just refused, so it is --insecure alone that lets this run
  // through.
  ASSERT_EQ(publish("insecure", {"--ca-file", other->ca, "--insecure"}), 0) << Err("insecure");
  EXPECT_TRUE(WaitFor([&] { return sub.On("kv27/insecure/1/reading").size() == 3; }));
  const std::vector<std::string> lines = LinesOf(Err("insecure"));
  // Needed before the loop, which would pass without checking anything if there were no lines.
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    EXPECT_NE(line.find("not verified"), std::string::npos) << line;
  }
}

TEST_F(PublishOnSim, AWrongPasswordAndAnAbsentBrokerEndTheStartWithStatusThree) {
  SimProcess sim;
  StartSim(sim, "COM3");
  MosquittoBroker broker(dir);
  ASSERT_TRUE(Ok(broker.Start(WithUsers())));
  WriteFile(dir / "wrong.password", "not-the-password\n");
  const pid_t wrong = Ctl("wrong", {"-p", "COM3", "publish", "--broker", broker.url(), "--username",
                                    "pub", "--password-file", dir / "wrong.password"});
  EXPECT_EQ(End(wrong), 3);
  EXPECT_NE(Err("wrong").find("the broker refused the connection"), std::string::npos)
      << Err("wrong");
  EXPECT_NE(Err("wrong").find("not authorised"), std::string::npos) << Err("wrong");

  // Nothing listens on a free loopback port, so the connection is refused at once rather than
  // timing out.
  const std::string absent = "mqtt://127.0.0.1:" + std::to_string(FreeLoopbackPort());
  const pid_t away = Ctl("away", {"-p", "COM3", "publish", "--broker", absent});
  EXPECT_EQ(End(away), 3);
  EXPECT_NE(Err("away").find("cannot publish to " + absent + ": Connection refused"),
            std::string::npos)
      << Err("away");
}

TEST_F(PublishOnSim, ThePasswordIsInNoArgumentAndNoLogLine) {
  SimProcess sim;
  StartSim(sim, "COM3");
  MosquittoBroker broker(dir);
  ASSERT_TRUE(Ok(broker.Start(WithUsers())));
  MqttReader sub(dir, "sub");
  ASSERT_TRUE(Ok(sub.Start(broker, "kv27/#", Reader())));
  // From the file, with every frame logged; then from the environment.
  const pid_t fromFile = Ctl("file", {"-p", "COM3", "-v", "publish", "--broker", broker.url(),
                                      "--username", "pub", "--password-file", dir / "pub.password",
                                      "--interval", "0.1", "--line-name", "file"});
  ASSERT_TRUE(WaitFor([&] { return sub.On("kv27/file/1/reading").size() >= 3; })) << Err("file");
  // Read while the process runs, as its arguments are gone from /proc after the end. The readings
  // awaited before this show that the program has started and logged in.
  const std::string cmdline = Slurp("/proc/" + std::to_string(fromFile) + "/cmdline");
  ASSERT_FALSE(cmdline.empty());
  EXPECT_EQ(cmdline.find(kPassword), std::string::npos);
  ::kill(fromFile, SIGTERM);
  ASSERT_EQ(End(fromFile), 0) << Err("file");

  setenv("KV27_MQTT_USERNAME", "pub", 1);
  setenv("KV27_MQTT_PASSWORD", kPassword, 1);
  const pid_t fromEnv = Ctl("env", {"-p", "COM3", "-v", "publish", "--broker", broker.url(),
                                    "--count", "3", "--interval", "0", "--line-name", "env"});
  // The child took its copy of the environment when it was spawned, so the variables can go at
  // once and do not reach later tests.
  unsetenv("KV27_MQTT_USERNAME");
  unsetenv("KV27_MQTT_PASSWORD");
  ASSERT_EQ(End(fromEnv), 0) << Err("env");
  EXPECT_TRUE(WaitFor([&] { return sub.On("kv27/env/1/reading").size() == 3; }));
  for (const char* name : {"file", "env"}) {
    // Shows that the login took place and was logged; without it, the absence of the password
    // below would prove little.
    EXPECT_NE(Err(name).find("broker: connected"), std::string::npos) << Err(name);
    EXPECT_EQ(Err(name).find(kPassword), std::string::npos) << name;
    EXPECT_EQ(Out(name).find(kPassword), std::string::npos) << name;
  }
  EXPECT_EQ(broker.log().find(kPassword), std::string::npos);
}

TEST_F(PublishOnSim, TwoSitesBridgedToAThirdBrokerDeliverEverySampleOfBoth) {
  SimProcess simA, simB;
  StartSim(simA, "COM3", {"--hold", "1.0,2.0"});
  StartSim(simB, "COM4", {"--hold", "3.0,4.0"});
  MosquittoBroker plant(dir, "plant");
  ASSERT_TRUE(Ok(plant.Start({})));
  MqttReader sub(dir, "sub");
  ASSERT_TRUE(Ok(sub.Start(plant, "kv27/#")));
  MosquittoBroker siteA(dir, "siteA"), siteB(dir, "siteB");
  MosquittoBroker::Setup bridged;
  bridged.bridgeTo = {plant.port()};
  ASSERT_TRUE(Ok(siteA.Start(bridged)));
  ASSERT_TRUE(Ok(siteB.Start(bridged)));
  // Each bridge carries once it is up.
  for (MosquittoBroker* site : {&siteA, &siteB}) {
    const std::string probe = "kv27/probe/" + std::to_string(site->port());
    ASSERT_TRUE(WaitFor([&] {
      if (!sub.On(probe).empty()) return true;
      // Published again on every poll, because a probe sent before the bridge is up may never be
      // carried over. Each site has its own probe topic, so one bridge cannot answer for the
      // other.
      RunTool({MOSQUITTO_PUB_PATH, "-h", "127.0.0.1", "-p", std::to_string(site->port()), "-q", "1",
               "-t", probe, "-m", "up"},
              dir);
      return false;
    })) << site->log();
  }
  // Both modules have address 1, so the line names are what keep the two sites' topics apart on
  // the third broker.
  const pid_t a = Ctl("a", {"-p", "COM3", "-r", "2", "publish", "--broker", siteA.url(), "--name",
                            "siteA", "--line-name", "hall-a", "--count", "40", "--interval", "0"});
  const pid_t b = Ctl("b", {"-p", "COM4", "-r", "2", "publish", "--broker", siteB.url(), "--name",
                            "siteB", "--line-name", "hall-b", "--count", "40", "--interval", "0"});
  ASSERT_EQ(End(a), 0) << Err("a");
  ASSERT_EQ(End(b), 0) << Err("b");
  // The simulators hold different values on channel 1, so a reading delivered under the other
  // site's topic would show.
  for (const auto& [line, held] : {std::pair{"hall-a", 1.0}, std::pair{"hall-b", 3.0}}) {
    const std::string topic = std::string("kv27/") + line + "/1/reading";
    ASSERT_TRUE(WaitFor([&] { return sub.On(topic).size() >= 40; })) << line;
    const std::vector<Got> got = ReadingsOf(sub.On(topic));
    EXPECT_EQ(got.size(), 40u) << line;
    ExpectInOrder(got, line);
    for (const Got& g : got) {
      if (g.problem.empty()) {
        EXPECT_EQ(g.ch1, held) << line;
      }
    }
  }
}

}  // namespace
