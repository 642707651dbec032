/*
 * Runs libmosquitto from Qt's event loop: socket notifiers and a one-second timer call its loop
 * functions, and its callbacks come back into this object from inside those calls. Attempt builds
 * a client, Check judges each loop call's result, and EndSession destroys the client, arms the
 * retry timer and reports the loss. A callback may ask for Stop while the library is still
 * running, so depth_ counts the loop and publish calls under way, and the stop is carried out
 * after they return.
 */
#include "mqtt/BrokerClient.h"

#include <mosquitto.h>
#include <openssl/ssl.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace kv27 {

namespace {

// libmosquitto's global set-up, once per program.
void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

// Enough of what a read takes at once: libmosquitto reads until the socket
// has no more.
constexpr int kPacketsPerCall = 1000;

}  // namespace

Result<BrokerAddress> ParseBrokerUrl(const std::string& url) {
  BrokerAddress a;
  std::string rest;
  if (url.rfind("mqtt://", 0) == 0) {
    rest = url.substr(7);
  } else if (url.rfind("mqtts://", 0) == 0) {
    rest = url.substr(8);
    a.tls = true;
    a.port = 8883;
  } else {
    return Problem{"takes mqtt://HOST:PORT or mqtts://HOST:PORT"};
  }
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::string host = rest;
  const size_t colon = rest.rfind(':');
  const bool bracketed = !rest.empty() && rest.front() == '[';
  // In a bracketed IPv6 address only a colon right after the closing bracket starts a port. The
  // last colon of [::1] lies inside, so the default port stays.
  if (colon != std::string::npos && (!bracketed || rest[colon - 1] == ']')) {
    host = rest.substr(0, colon);
    const std::string port = rest.substr(colon + 1);
    char* end = nullptr;
    errno = 0;
    const long p = std::strtol(port.c_str(), &end, 10);
    // strtol stops at the first character it cannot use, so the end must be checked: 1883x is
    // refused here, 70000 by its range.
    if (port.empty() || *end != '\0' || errno != 0 || p < 1 || p > 65535) {
      return Problem{"the port is 1 to 65535"};
    }
    a.port = int(p);
  }
  if (bracketed && host.size() >= 2 && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) return Problem{"names no host"};
  a.host = host;
  return a;
}

BrokerClient::BrokerClient(Runtime& runtime, BrokerSettings settings, QObject* parent)
    : QObject(parent), runtime_(runtime), s_(std::move(settings)) {
  InitLibrary();
  misc_ = runtime_.CreateTimer(this);
  misc_->SetInterval(1000);
  connect(misc_.get(), &Timer::Tick, this, [this] {
    if (!mosq_) return;
    Check(Call([](mosquitto* m, int) { return mosquitto_loop_misc(m); }));
  });
  retry_ = runtime_.CreateTimer(this);
  connect(retry_.get(), &Timer::Tick, this, [this] {
    retry_->Stop();
    if (running_) Attempt();
  });
}

BrokerClient::~BrokerClient() { Release(); }

void BrokerClient::Start() {
  running_ = true;
  backoff_.Reset();
  Attempt();
}

void BrokerClient::Stop() {
  running_ = false;
  retry_->Stop();
  // From inside one of libmosquitto's calls the end waits for its return.
  if (depth_ > 0) {
    // Destroying the client now would free it under the library call still on the stack. With
    // connected_ false, Publish and Subscribe take nothing more meanwhile.
    stopPending_ = true;
    connected_ = false;
    return;
  }
  stopPending_ = false;
  if (mosq_) {
    mosquitto_disconnect(mosq_);
    mosquitto_loop_write(mosq_, kPacketsPerCall);
  }
  Release();
  connected_ = false;
}

void BrokerClient::Attempt() {
  ++attempts_;
  retryInMs_ = 0;
  lastError_.clear();
  refusal_.clear();
  tcpUp_ = false;
  // A null id makes libmosquitto generate one, which it allows only with a clean session. The last
  // argument comes back to the static callbacks as self.
  mosq_ = mosquitto_new(s_.clientId.empty() ? nullptr : s_.clientId.c_str(), true, this);
  if (!mosq_) return EndSession("cannot make a client: " + std::string(std::strerror(errno)), false);
  mosquitto_connect_callback_set(mosq_, &BrokerClient::OnConnect);
  mosquitto_disconnect_callback_set(mosq_, &BrokerClient::OnDisconnect);
  mosquitto_publish_callback_set(mosq_, &BrokerClient::OnPublish);
  mosquitto_message_callback_set(mosq_, &BrokerClient::OnMessage);
  mosquitto_log_callback_set(mosq_, &BrokerClient::OnLog);
  mosquitto_subscribe_callback_set(mosq_, &BrokerClient::OnSubscribe);
  subscribing_.clear();
  int rc = MOSQ_ERR_SUCCESS;
  if (!s_.username.empty()) {
    rc = mosquitto_username_pw_set(mosq_, s_.username.c_str(),
                                   s_.password.empty() ? nullptr : s_.password.c_str());
  }
  // The will travels in the CONNECT packet, so it has to be set before connecting.
  if (rc == MOSQ_ERR_SUCCESS && will) {
    const MqttMessage w = will();
    rc = mosquitto_will_set(mosq_, w.topic.c_str(), int(w.payload.size()), w.payload.constData(),
                            w.qos, w.retain);
  }
  if (rc == MOSQ_ERR_SUCCESS && s_.address.tls) {
    if (s_.caFile.empty()) mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    rc = mosquitto_tls_set(mosq_, s_.caFile.empty() ? nullptr : s_.caFile.c_str(), nullptr,
                           s_.certFile.empty() ? nullptr : s_.certFile.c_str(),
                           s_.keyFile.empty() ? nullptr : s_.keyFile.c_str(), nullptr);
    if (rc == MOSQ_ERR_SUCCESS && s_.insecure) {
      // The certificate chain and the host name are checked separately, so both checks have to be
      // turned off.
      rc = mosquitto_tls_opts_set(mosq_, SSL_VERIFY_NONE, nullptr, nullptr);
      if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_insecure_set(mosq_, true);
    }
  }
  if (rc != MOSQ_ERR_SUCCESS) {
    const std::string why = mosquitto_strerror(rc);
    return EndSession("cannot set up the client: " + why, false);
  }
  rc = mosquitto_connect_async(mosq_, s_.address.host.c_str(), s_.address.port, s_.keepAliveS);
  if (rc != MOSQ_ERR_SUCCESS) {
    // The text is taken before EndSession, whose clean-up could change errno.
    const std::string why = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
    return EndSession(lastError_.empty() ? why : lastError_, false);
  }
  const int fd = mosquitto_socket(mosq_);
  readable_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
  connect(readable_.get(), &QSocketNotifier::activated, this, [this] { OnReadable(); });
  writable_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
  connect(writable_.get(), &QSocketNotifier::activated, this, [this] { OnWritable(); });
  misc_->Start();
  Watch();
}

void BrokerClient::Watch() {
  if (!mosq_ || !writable_) return;
  // A write notifier fires over and over while the socket has room, so it is on only until the
  // connection is made and afterwards while libmosquitto has bytes waiting.
  writable_->setEnabled(!tcpUp_ || mosquitto_want_write(mosq_));
}

int BrokerClient::Call(int (*call)(mosquitto*, int)) {
  ++depth_;
  const int rc = call(mosq_, kPacketsPerCall);
  --depth_;
  return rc;
}

void BrokerClient::OnReadable() {
  if (!mosq_) return;
  Check(Call(&mosquitto_loop_read));
}

void BrokerClient::OnWritable() {
  if (!mosq_) return;
  if (!tcpUp_) {
    // The connection is made: the TLS handshake goes on in the reads.
    tcpUp_ = true;
    const int rc = Call(&mosquitto_loop_read);
    if (rc != MOSQ_ERR_SUCCESS || stopPending_) return Check(rc);
  }
  Check(Call(&mosquitto_loop_write));
}

// The order decides which reason is reported: a pending stop comes before any error, then the
// refusal OnConnect kept, then a TLS line, which says more than the return code, and last the
// code's own text.
void BrokerClient::Check(int rc) {
  if (stopPending_) return Stop();
  if (!mosq_) return;
  if (rc == MOSQ_ERR_SUCCESS) return Watch();
  if (!refusal_.empty()) return EndSession(refusal_, true);
  if (!lastError_.empty() && (rc == MOSQ_ERR_TLS || lastError_.rfind("TLS", 0) == 0)) {
    return EndSession(lastError_, false);
  }
  std::string why = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
  if (rc == MOSQ_ERR_TLS && !lastError_.empty()) why = lastError_;
  if (rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_NO_CONN) why = "the broker closed the connection";
  EndSession(why, false);
}

// The retry is armed before onLost runs, so the callee can read retryInMs() or call Stop, which
// cancels it. Failures in a row wait 500, 1000, 2000, 4000, 8000, 16000 and then 30000 ms each
// time.
void BrokerClient::EndSession(const std::string& why, bool refused) {
  Release();
  connected_ = false;
  if (running_) {
    retryInMs_ = backoff_.Next();
    retry_->SetInterval(retryInMs_);
    retry_->Start();
  }
  if (onLost) onLost(why, refused);
}

// The notifiers go first because destroying the client closes the socket they watch. A repeated
// call finds nothing left to destroy.
void BrokerClient::Release() {
  misc_->Stop();
  readable_.reset();
  writable_.reset();
  if (mosq_) {
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
  }
}

std::optional<int> BrokerClient::Publish(const MqttMessage& m) {
  if (!mosq_ || !connected_) return std::nullopt;
  int mid = 0;
  // A QoS 0 message is written at once, and its delivery said from inside
  // the call: an end asked for there waits for the call's return.
  ++depth_;
  const int rc = mosquitto_publish(mosq_, &mid, m.topic.c_str(), int(m.payload.size()),
                                   m.payload.constData(), m.qos, m.retain);
  --depth_;
  if (stopPending_) Stop();
  // A failed publish only yields no id; the session is left for the loop calls to judge.
  if (rc != MOSQ_ERR_SUCCESS) return std::nullopt;
  if (mosq_) Watch();
  return mid;
}

bool BrokerClient::Subscribe(const std::string& filter, int qos) {
  if (!mosq_ || !connected_) return false;
  int mid = 0;
  const bool ok = mosquitto_subscribe(mosq_, &mid, filter.c_str(), qos) == MOSQ_ERR_SUCCESS;
  // The broker's answer carries only the message id, so the filter is kept here for OnSubscribe.
  if (ok) subscribing_[mid] = filter;
  Watch();
  return ok;
}

// A refusal is only noted, as ending the session here would destroy the client inside its own
// callback. The back-off starts over only on acceptance, so a broker that keeps refusing meets
// growing waits.
void BrokerClient::OnConnect(mosquitto*, void* self, int rc) {
  auto* c = static_cast<BrokerClient*>(self);
  if (rc != 0) {
    c->refusal_ = std::string("the broker refused the connection: ") + mosquitto_connack_string(rc);
    return;
  }
  c->connected_ = true;
  c->backoff_.Reset();
  if (c->onConnected) c->onConnected();
}

void BrokerClient::OnDisconnect(mosquitto*, void*, int) {
  // The call that ended the session returns its error: Check ends it.
}

void BrokerClient::OnPublish(mosquitto*, void* self, int mid) {
  auto* c = static_cast<BrokerClient*>(self);
  if (c->onDelivered) c->onDelivered(mid);
}

void BrokerClient::OnMessage(mosquitto*, void* self, const mosquitto_message* m) {
  auto* c = static_cast<BrokerClient*>(self);
  if (!c->onMessage || !m->topic) return;
  // The payload is copied because libmosquitto frees the message after the callback.
  c->onMessage(m->topic, QByteArray(static_cast<const char*>(m->payload), m->payloadlen));
}

void BrokerClient::OnSubscribe(mosquitto*, void* self, int mid, int count, const int* granted) {
  auto* c = static_cast<BrokerClient*>(self);
  const auto it = c->subscribing_.find(mid);
  if (it == c->subscribing_.end()) return;
  // Copied before the erase destroys it. Subscribe asks for one filter at a time, so granted[0] is
  // its answer: 0 to 2 is the QoS granted.
  const std::string filter = it->second;
  c->subscribing_.erase(it);
  // 0x80: refused (by the broker's ACL).
  if (c->onSubscribed) c->onSubscribed(filter, count >= 1 && granted[0] <= 2);
}

void BrokerClient::OnLog(mosquitto*, void* self, int level, const char* text) {
  if (level != MOSQ_LOG_ERR || !text) return;
  auto* c = static_cast<BrokerClient*>(self);
  std::string line = text;
  // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed"
  if (line.find("OpenSSL Error") != std::string::npos) {
    const size_t colon = line.rfind(':');
    // An OpenSSL line replaces what was kept, while another error is kept only if it is the first,
    // so a TLS reason is not lost to a later general one. The sample line above becomes "TLS:
    // certificate verify failed".
    c->lastError_ = "TLS: " + (colon == std::string::npos ? line : line.substr(colon + 1));
  } else if (c->lastError_.empty()) {
    c->lastError_ = line;
  }
}

}  // namespace kv27
