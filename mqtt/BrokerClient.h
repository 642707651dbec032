#pragma once
// An MQTT client on the window thread's event loop: libmosquitto without a
// thread of its own, its socket watched by socket notifiers, its keep-alive
// driven by a runtime timer, every call returning at once. A broker that is
// slow or away never holds up the caller.
//
// Start() makes the first attempt; a session that ends, or an attempt that
// fails, is followed by another after the back-off's wait (Backoff.h), on a
// runtime timer, until Stop(). Each attempt is a new client session (clean
// session): what was handed over and not acknowledged is the caller's to
// send again (it hears of it by onLost).
#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/Result.h"
#include "mqtt/Backoff.h"
#include "mqtt/MessageBroker.h"
#include "mqtt/MqttMessage.h"
#include "runtime/Runtime.h"

struct mosquitto;
struct mosquitto_message;

namespace kv27 {

// mqtt://HOST:PORT or mqtts://HOST:PORT (TLS); the port 1883 or 8883 when
// not given.
struct BrokerAddress {
  std::string host;
  int port = 1883;
  bool tls = false;
};
Result<BrokerAddress> ParseBrokerUrl(const std::string& url);

struct BrokerSettings {
  BrokerAddress address;
  // TLS: the CA file (the system's authorities when empty), the client's
  // own certificate and key (both or neither); verification of the
  // broker's certificate and name unless `insecure`.
  std::string caFile;
  std::string certFile;
  std::string keyFile;
  bool insecure = false;
  std::string clientId;
  std::string username;  // none when empty
  std::string password;  // never shown anywhere
  int keepAliveS = 30;
};

class BrokerClient : public QObject, public MessageBroker {
 public:
  BrokerClient(Runtime& runtime, BrokerSettings settings, QObject* parent = nullptr);
  ~BrokerClient() override;

  // The first attempt, now; then reconnects by themselves.
  void Start() override;
  // Disconnects (after what was handed over has been written, as far as the
  // socket takes it at once) and makes no further attempt.
  void Stop() override;
  bool connected() const override { return connected_; }
  // Attempts made so far; the wait before the next one while none runs.
  int attempts() const { return attempts_; }
  int retryInMs() const override { return retryInMs_; }

  std::optional<int> Publish(const MqttMessage& m) override;
  bool Subscribe(const std::string& filter, int qos) override;

 private:
  void Attempt();
  // Whether libmosquitto wants the socket watched for room, and the misc
  // timer, after each of its calls.
  void Watch();
  void OnReadable();
  void OnWritable();
  // One of libmosquitto's loop calls, counted in depth_ while it runs.
  int Call(int (*call)(mosquitto*, int));
  // A call's result: an error ends the session; a stop asked during it
  // is made now.
  void Check(int rc);
  void EndSession(const std::string& why, bool refused);
  void Release();
  void Log(int level, const char* text);

  static void OnConnect(mosquitto*, void* self, int rc);
  static void OnDisconnect(mosquitto*, void* self, int rc);
  static void OnPublish(mosquitto*, void* self, int mid);
  static void OnMessage(mosquitto*, void* self, const mosquitto_message* m);
  static void OnSubscribe(mosquitto*, void* self, int mid, int count, const int* granted);
  static void OnLog(mosquitto*, void* self, int level, const char* text);

  Runtime& runtime_;
  BrokerSettings s_;
  mosquitto* mosq_ = nullptr;
  std::unique_ptr<QSocketNotifier> readable_;
  std::unique_ptr<QSocketNotifier> writable_;
  std::unique_ptr<Timer> misc_;   // keep-alive, each second
  std::unique_ptr<Timer> retry_;  // the next attempt
  Backoff backoff_;
  bool running_ = false;
  bool connected_ = false;
  bool tcpUp_ = false;          // the socket has been writable once
  int attempts_ = 0;
  int retryInMs_ = 0;
  std::map<int, std::string> subscribing_;  // message id -> filter
  std::string lastError_;       // libmosquitto's last error line (TLS)
  std::string refusal_;         // the broker's CONNACK refusal
  int depth_ = 0;               // inside a libmosquitto call
  bool stopPending_ = false;    // Stop asked for inside one
};

}  // namespace kv27
