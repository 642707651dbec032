#pragma once
// What the publishing job asks of a broker's client: BrokerClient on the
// network, a fake in tests.
#include <QByteArray>
#include <functional>
#include <optional>
#include <string>

#include "mqtt/MqttMessage.h"

namespace kv27 {

class MessageBroker {
 public:
  virtual ~MessageBroker() = default;

  // The first attempt; later ones by themselves after a loss, until Stop.
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual bool connected() const = 0;
  // The wait before the next attempt while none runs; 0 otherwise.
  virtual int retryInMs() const = 0;
  // Hands `m` over: its id, which onDelivered names once the broker has it;
  // none when no session is up.
  virtual std::optional<int> Publish(const MqttMessage& m) = 0;
  virtual bool Subscribe(const std::string& filter, int qos) = 0;

  // The will of the next session, asked for before each attempt.
  std::function<MqttMessage()> will;
  // A session is up (the broker accepted it).
  std::function<void()> onConnected;
  // A session ended or an attempt failed: why, in English; `refused` when
  // the broker itself said no (name, password, access).
  std::function<void(const std::string& why, bool refused)> onLost;
  std::function<void(int id)> onDelivered;
  // The broker granted the subscription to `filter`, or refused it.
  std::function<void(const std::string& filter, bool granted)> onSubscribed;
  std::function<void(const std::string& topic, const QByteArray& payload)> onMessage;
};

}  // namespace kv27
