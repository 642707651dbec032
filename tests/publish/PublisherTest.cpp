// The publishing job in virtual time, against the simulated module and a
// broker of the test's own: the deadband and the heartbeat, the queue while
// the broker is away (its order, its bound, the count of the dropped), what
// was handed over and lost sent again first, and a serial side that keeps
// its pace whatever the broker does.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <map>

#include "master/LineOpener.h"
#include "publish/JsonFormat.h"
#include "publish/Publisher.h"
#include "testing/SimBench.h"

using namespace kv27;

namespace {

// A broker that takes every message at once and acknowledges it when told
// (or at once with `autoAck`).
class FakeBroker : public MessageBroker {
 public:
  void Start() override { started = true; }
  void Stop() override {
    started = false;
    up = false;
  }
  bool connected() const override { return up; }
  int retryInMs() const override { return up ? 0 : 500; }
  std::optional<int> Publish(const MqttMessage& m) override {
    if (!up) return std::nullopt;
    const int id = ++lastId;
    sent.push_back(m);
    if (autoAck) {
      onDelivered(id);
    } else {
      unacked.push_back(id);
    }
    return id;
  }
  bool Subscribe(const std::string& filter, int) override {
    subscribed.push_back(filter);
    return up;
  }
  void Connect() {
    up = true;
    onConnected();
  }
  void Lose() {
    up = false;
    unacked.clear();
    onLost("the broker closed the connection", false);
  }
  void AckAll() {
    std::vector<int> ids;
    ids.swap(unacked);
    for (int id : ids) onDelivered(id);
  }
  // The payloads sent on `topic`, in order.
  std::vector<QJsonObject> On(const std::string& topic) const {
    std::vector<QJsonObject> out;
    for (const MqttMessage& m : sent) {
      if (m.topic == topic) out.push_back(QJsonDocument::fromJson(m.payload).object());
    }
    return out;
  }

  bool started = false, up = false, autoAck = true;
  int lastId = 0;
  std::vector<int> unacked;
  std::vector<MqttMessage> sent;
  std::vector<std::string> subscribed;
};

const std::string kReading = "kv27/bus/1/reading";
const QDateTime kStart = QDateTime::fromString("2027-01-01T08:00:00.000Z", Qt::ISODateWithMs);

class PublisherTest : public ::testing::Test {
 protected:
  void Make(PublisherOptions o) {
    ASSERT_EQ(OpenLine(bench.lib, 1, LineFormat{}), kSioOk);
    publisher = std::make_unique<Publisher>(
        bench.rt, broker, format, std::vector<PublishedLine>{{"bus", &master, {1}}}, o,
        [](const SetCommand&) -> Result<std::vector<std::pair<SettingRef, int32_t>>> {
          return Problem{"not in this test"};
        });
    // Stamped in virtual time.
    publisher->now = [this] { return kStart.addMSecs(qint64(bench.rt.now())); };
  }
  void Hold(int tenths1, int tenths2) {
    bench.model.HoldReading(0, int16_t(tenths1));
    bench.model.HoldReading(1, int16_t(tenths2));
  }
  static double Ch1(const QJsonObject& o) {
    return o["reading.ch1"].toObject()["value"].toDouble();
  }

  SimBench bench;
  ModbusMaster master{bench.lib, bench.rt, 1, LineFormat{}};
  FakeBroker broker;
  JsonFormat format{{"kv27", "gw"}};
  std::unique_ptr<Publisher> publisher;
};

TEST_F(PublisherTest, TheDeadbandHoldsBackSmallMovesAndTheHeartbeatStillSpeaks) {
  PublisherOptions o;
  o.intervalMs = 100;
  o.deadband = 0.5;
  o.heartbeatMs = 2000;
  Make(o);
  Hold(100, 200);
  broker.Start();
  broker.Connect();
  publisher->Start();
  bench.rt.Advance(1000);
  ASSERT_EQ(broker.On(kReading).size(), 1u);  // the first, then nothing moved
  struct Step {
    int tenths;
    bool published;
  };
  for (const Step& s : std::initializer_list<Step>{
           {104, false}, {105, true}, {101, false}, {100, true}, {95, true}, {99, false}}) {
    Hold(s.tenths, 200);
    const size_t before = broker.On(kReading).size();
    bench.rt.Advance(300);
    EXPECT_EQ(broker.On(kReading).size() > before, s.published) << s.tenths;
    if (s.published) {
      EXPECT_DOUBLE_EQ(Ch1(broker.On(kReading).back()), s.tenths / 10.0);
    }
  }
  // Nothing moves: one sample each heartbeat.
  const size_t before = broker.On(kReading).size();
  bench.rt.Advance(10000);
  const size_t beats = broker.On(kReading).size() - before;
  EXPECT_GE(beats, 4u);
  EXPECT_LE(beats, 5u);
  const auto figures = publisher->Figures();
  EXPECT_GT(figures[0].suppressed, 80);
  EXPECT_EQ(figures[0].published + figures[0].suppressed, figures[0].samples);
}

// A sample is stamped with the time its answer came, not the time it was
// asked for: on a bus of several stations a request waits behind the
// others', and the stamp would be a round early.
TEST_F(PublisherTest, ASampleIsStampedWhenItsAnswerCame) {
  PublisherOptions o;
  o.intervalMs = 1000;
  Make(o);
  broker.Start();
  broker.Connect();
  const qint64 asked = qint64(bench.rt.now());
  publisher->Start();
  bench.rt.Advance(500);
  const auto samples = broker.On(kReading);
  ASSERT_EQ(samples.size(), 1u);
  const QDateTime stamped = QDateTime::fromString(samples[0]["time"].toString(), Qt::ISODateWithMs);
  ASSERT_TRUE(stamped.isValid()) << samples[0]["time"].toString().toStdString();
  // No earlier than the request's line time and the reply's first byte.
  EXPECT_GE(kStart.msecsTo(stamped) - asked, ModbusMaster::EarliestReplyMs(LineFormat{}, 8));
  EXPECT_LE(kStart.msecsTo(stamped), qint64(bench.rt.now()));
}

TEST_F(PublisherTest, WhileTheBrokerIsAwayTheNewestAreKeptInOrderAndTheDroppedCounted) {
  PublisherOptions o;
  o.intervalMs = 100;
  o.queueSamples = 20;
  Make(o);
  broker.Start();
  publisher->Start();
  // The serial side keeps its pace with the broker away.
  for (int i = 0; i < 50; ++i) {
    Hold(i, -i);
    bench.rt.Advance(100);
  }
  const long away = publisher->Figures()[0].samples;
  EXPECT_GE(away, 49);
  EXPECT_LE(away, 51);
  EXPECT_EQ(publisher->queued(), 20u);
  EXPECT_EQ(publisher->dropped(), uint64_t(away - 20));
  EXPECT_TRUE(broker.sent.empty());

  broker.Connect();
  // The birth first, then the count of the dropped, then the samples.
  ASSERT_GE(broker.sent.size(), 3u + 20u);
  EXPECT_EQ(broker.sent[0].topic, "kv27/publisher/gw/availability");
  EXPECT_EQ(broker.sent[0].payload, "online");
  const auto told = broker.On("kv27/publisher/gw/dropped");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0]["dropped"].toInteger(), away - 20);
  const auto samples = broker.On(kReading);
  ASSERT_EQ(samples.size(), 20u);
  for (size_t i = 1; i < samples.size(); ++i) {
    EXPECT_LT(samples[i - 1]["time"].toString(), samples[i]["time"].toString());
    EXPECT_NEAR(Ch1(samples[i]) - Ch1(samples[i - 1]), 0.1, 1e-9);  // none missing among the kept
  }
  EXPECT_GE(Ch1(samples.back()), 4.8 - 1e-9);  // the newest kept: the last held or the one before
  EXPECT_EQ(publisher->queued(), 0u);
  EXPECT_EQ(publisher->Figures()[0].published, 20);
}

TEST_F(PublisherTest, WhatWasHandedOverAndLostGoesAgainFirstAsItWas) {
  PublisherOptions o;
  o.intervalMs = 100;
  Make(o);
  broker.autoAck = false;
  broker.Start();
  broker.Connect();
  publisher->Start();
  for (int i = 0; i < 5; ++i) {
    Hold(i, 0);
    bench.rt.Advance(100);
  }
  const std::vector<QJsonObject> first = broker.On(kReading);
  ASSERT_GE(first.size(), 4u);
  broker.Lose();
  EXPECT_EQ(publisher->queued(), first.size());
  for (int i = 5; i < 8; ++i) {
    Hold(i, 0);
    bench.rt.Advance(100);
  }
  broker.sent.clear();
  broker.autoAck = true;
  broker.Connect();
  const std::vector<QJsonObject> again = broker.On(kReading);
  ASSERT_GE(again.size(), first.size() + 3);
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(again[i], first[i]) << i;
  for (size_t i = 1; i < again.size(); ++i) {
    EXPECT_LT(again[i - 1]["time"].toString(), again[i]["time"].toString());
  }
  EXPECT_EQ(publisher->queued(), 0u);
  EXPECT_EQ(publisher->Figures()[0].published, long(again.size()));
}

}  // namespace
