#pragma once
// A real mosquitto broker for end-to-end tests: Debian's `mosquitto` on a
// free loopback port, with a configuration of its own in a temporary
// folder: users from a password file made with mosquitto_passwd, an ACL,
// TLS from a CA the fixture makes with openssl, a bridge to another broker,
// persistence across a restart. Readers: mosquitto_sub (MqttReader) and
// python3-paho-mqtt (PahoReader). Every wait is for a condition, within
// generous bounds.
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/Result.h"
#include "testing/SimProcess.h"
#include "tests/support/FreeLoopbackPort.h"

// The programs, found by CMake (kv27_mqtt_test_tools in
// tests/support/CMakeLists.txt).
#if !defined(MOSQUITTO_PATH) || !defined(MOSQUITTO_PASSWD_PATH) || !defined(MOSQUITTO_SUB_PATH) || \
    !defined(MOSQUITTO_PUB_PATH) || !defined(OPENSSL_PATH) || !defined(PYTHON3_PATH)
#error "the test needs kv27_mqtt_test_tools()"
#endif

namespace kv27 {

// Polls `done` every 20 ms until it holds or `timeoutMs` passed.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// In a child: it ends with the test, should the test itself end abruptly.
inline void EndsWithTheTest() { prctl(PR_SET_PDEATHSIG, SIGKILL); }

// Whether something accepts a connection at 127.0.0.1:`port`.
inline bool Listening(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return up;
}

// Runs `argv` to its end in `dir`; its status (0 for success).
inline int RunTool(const std::vector<std::string>& argv, const TempDir& dir) {
  const RunResult r = RunToEnd(argv, dir, 60000);
  return WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1;
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

// A certificate authority and a server certificate for 127.0.0.1 signed by
// it, made with openssl in `dir` under `name`: NAME-ca.pem, NAME-server.pem,
// NAME-server.key.
struct TestCa {
  std::string ca, cert, key;
  static Result<TestCa> Make(const TempDir& dir, const std::string& name) {
    const std::string p = dir / name;
    TestCa t{p + "-ca.pem", p + "-server.pem", p + "-server.key"};
    WriteFile(p + "-ext.cnf", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    const std::vector<std::vector<std::string>> steps = {
        {OPENSSL_PATH, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
         "/CN=" + name + " test CA", "-keyout", p + "-ca.key", "-out", t.ca},
        {OPENSSL_PATH, "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout",
         t.key, "-out", p + "-server.csr"},
        {OPENSSL_PATH, "x509", "-req", "-in", p + "-server.csr", "-CA", t.ca, "-CAkey",
         p + "-ca.key", "-CAcreateserial", "-days", "2", "-extfile", p + "-ext.cnf", "-out",
         t.cert},
    };
    for (const auto& step : steps) {
      if (RunTool(step, dir) != 0) return Problem{"openssl failed: " + step[1]};
    }
    return t;
  }
};

class MosquittoBroker {
 public:
  struct User {
    std::string name, password;
    std::string acl;  // the ACL lines under "user NAME" ("topic readwrite kv27/#")
  };
  struct Setup {
    std::vector<User> users;      // none: anonymous, everything allowed
    const TestCa* tls = nullptr;  // a TLS listener with this CA's server certificate
    bool persistent = false;      // sessions and queued messages kept over a restart
    std::vector<int> bridgeTo;    // plain brokers on these ports get kv27/# (QoS 1)
  };

  explicit MosquittoBroker(const TempDir& dir, std::string name = "broker")
      : dir_(dir), name_(std::move(name)) {}
  ~MosquittoBroker() { Stop(SIGKILL); }

  // Writes the configuration and starts the broker; a second Start after
  // Stop runs it again on the same port with the same configuration.
  Result<void> Start(const Setup& setup) {
    setup_ = setup;
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (port_ == 0) port_ = FreeLoopbackPort();
      if (const Result<void> written = Configure(); !written) return written;
      if (const Result<void> up = Launch(); up) return up;
      port_ = 0;  // taken meanwhile: another one
    }
    return Problem{"mosquitto did not start: " + Slurp(dir_ / (name_ + ".log"))};
  }
  Result<void> Restart() { return Launch(); }

  // Ends the broker and waits for it.
  void Stop(int sig = SIGTERM) {
    if (pid_ <= 0) return;
    ::kill(pid_, sig);
    if (WaitForExit(pid_, 30000) == -1) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

  int port() const { return port_; }
  std::string url() const {
    return std::string(setup_.tls ? "mqtts" : "mqtt") + "://127.0.0.1:" + std::to_string(port_);
  }
  std::string log() const { return Slurp(dir_ / (name_ + ".log")); }

 private:
  Result<void> Configure() {
    const std::string base = dir_ / name_;
    std::string conf = "listener " + std::to_string(port_) + " 127.0.0.1\n";
    // Run as root it would become the user mosquitto, who may not read here.
    if (const passwd* me = getpwuid(getuid())) conf += std::string("user ") + me->pw_name + "\n";
    if (setup_.tls) {
      conf += "cafile " + setup_.tls->ca + "\ncertfile " + setup_.tls->cert + "\nkeyfile " +
              setup_.tls->key + "\n";
    }
    conf += "log_dest stderr\nlog_type error\nlog_type warning\nlog_type notice\n";
    conf += "log_type information\nconnection_messages true\n";
    if (setup_.persistent) {
      conf += "persistence true\npersistence_location " + dir_.path() + "/\n";
      conf += "persistence_file " + name_ + ".db\nautosave_interval 0\n";
    } else {
      conf += "persistence false\n";
    }
    conf += "max_queued_messages 0\n";
    if (setup_.users.empty()) {
      conf += "allow_anonymous true\n";
    } else {
      std::string passwords, acl;
      for (const User& u : setup_.users) {
        passwords += u.name + ":" + u.password + "\n";
        acl += "user " + u.name + "\n" + u.acl + "\n";
      }
      WriteFile(base + ".passwd", passwords);
      // Hashed in place: the passwords are in no argument.
      if (RunTool({MOSQUITTO_PASSWD_PATH, "-U", base + ".passwd"}, dir_) != 0) {
        return Problem{"mosquitto_passwd failed"};
      }
      WriteFile(base + ".acl", acl);
      conf +=
          "allow_anonymous false\npassword_file " + base + ".passwd\nacl_file " + base + ".acl\n";
    }
    for (size_t i = 0; i < setup_.bridgeTo.size(); ++i) {
      conf += "connection " + name_ + "-bridge-" + std::to_string(i) +
              "\naddress 127.0.0.1:" + std::to_string(setup_.bridgeTo[i]) +
              "\ntopic kv27/# out 1\ncleansession false\n";
      conf += "restart_timeout 1\n";
    }
    WriteFile(base + ".conf", conf);
    return {};
  }

  Result<void> Launch() {
    const std::string base = dir_ / name_;
    pid_ = SpawnToFiles({MOSQUITTO_PATH, "-c", base + ".conf"}, base + ".out", base + ".log",
                        &EndsWithTheTest);
    if (pid_ <= 0) return Problem{"cannot start mosquitto"};
    const bool up = WaitFor([this] {
      if (WaitForExit(pid_, 0) != -1) return true;  // it ended
      return Listening(port_);
    });
    if (!up || !Listening(port_)) {
      Stop(SIGKILL);
      return Problem{"mosquitto did not listen"};
    }
    return {};
  }

  const TempDir& dir_;
  std::string name_;
  Setup setup_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// mosquitto_sub on `topic` (QoS 1), each message as a line "TOPIC PAYLOAD"
// in a file; Start returns once it receives (a probe published with
// mosquitto_pub has come through). With `session` its session outlives a
// broker's restart (the broker persistent).
class MqttReader {
 public:
  struct Login {
    std::string user, password;
  };
  MqttReader(const TempDir& dir, std::string name) : dir_(dir), name_(std::move(name)) {}
  ~MqttReader() { Stop(); }

  Result<void> Start(const MosquittoBroker& broker, const std::string& topic,
                     const Login& login = {}, bool session = false, const TestCa* tls = nullptr) {
    std::vector<std::string> common = {"-h", "127.0.0.1", "-p", std::to_string(broker.port())};
    if (!login.user.empty()) common.insert(common.end(), {"-u", login.user, "-P", login.password});
    if (tls) common.insert(common.end(), {"--cafile", tls->ca});
    std::vector<std::string> sub = {MOSQUITTO_SUB_PATH, "-v", "-q", "1", "-t", topic, "-t",
                                    "probe/" + name_};
    if (session) sub.insert(sub.end(), {"-c", "-i", "reader-" + name_});
    sub.insert(sub.end(), common.begin(), common.end());
    pid_ =
        SpawnToFiles(sub, dir_ / (name_ + ".sub"), dir_ / (name_ + ".sub.err"), &EndsWithTheTest);
    if (pid_ <= 0) return Problem{"cannot start mosquitto_sub"};
    std::vector<std::string> pub = {MOSQUITTO_PUB_PATH, "-q", "1",    "-t",
                                    "probe/" + name_,   "-m", "probe"};
    pub.insert(pub.end(), common.begin(), common.end());
    const bool ready = WaitFor([&] {
      if (text().find("probe/" + name_ + " probe") != std::string::npos) return true;
      RunTool(pub, dir_);
      return false;
    });
    if (!ready)
      return Problem{"mosquitto_sub heard nothing: " + Slurp(dir_ / (name_ + ".sub.err"))};
    return {};
  }
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (WaitForExit(pid_, 10000) == -1) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  std::string text() const { return Slurp(dir_ / (name_ + ".sub")); }
  // The payloads that came on `topic`, in order.
  std::vector<std::string> On(const std::string& topic) const {
    std::vector<std::string> payloads;
    for (const std::string& line : LinesOf(text())) {
      if (line.rfind(topic + " ", 0) == 0) payloads.push_back(line.substr(topic.size() + 1));
    }
    return payloads;
  }

 private:
  const TempDir& dir_;
  std::string name_;
  pid_t pid_ = -1;
};

// A reader in Python with paho-mqtt: each message as "TOPIC<TAB>PAYLOAD",
// after a line "subscribed" once the broker granted the subscription.
class PahoReader {
 public:
  PahoReader(const TempDir& dir, std::string name) : dir_(dir), name_(std::move(name)) {}
  ~PahoReader() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Result<void> Start(const MosquittoBroker& broker, const std::string& topic,
                     const MqttReader::Login& login = {}) {
    // Not named after a module it imports.
    const std::string script = dir_ / (name_ + "-reader.py");
    WriteFile(script,
              "import os, sys\n"
              "import paho.mqtt.client as mqtt\n"
              "def on_connect(c, u, f, rc):\n"
              "    c.subscribe(sys.argv[3], qos=1)\n"
              "def on_subscribe(c, u, mid, granted):\n"
              "    print('subscribed', flush=True)\n"
              "def on_message(c, u, m):\n"
              "    print(m.topic + '\\t' + m.payload.decode(), flush=True)\n"
              "c = mqtt.Client()\n"
              "if os.environ.get('READER_USER'):\n"
              "    c.username_pw_set(os.environ['READER_USER'], os.environ['READER_PASSWORD'])\n"
              "c.on_connect, c.on_subscribe, c.on_message = on_connect, on_subscribe, on_message\n"
              "c.connect(sys.argv[1], int(sys.argv[2]))\n"
              "c.loop_forever()\n");
    setenv("READER_USER", login.user.c_str(), 1);
    setenv("READER_PASSWORD", login.password.c_str(), 1);
    pid_ = SpawnToFiles({PYTHON3_PATH, script, "127.0.0.1", std::to_string(broker.port()), topic},
                        dir_ / (name_ + ".paho"), dir_ / (name_ + ".paho.err"), &EndsWithTheTest);
    unsetenv("READER_USER");
    unsetenv("READER_PASSWORD");
    if (pid_ <= 0) return Problem{"cannot start python"};
    if (!WaitFor([this] { return text().find("subscribed\n") != std::string::npos; })) {
      return Problem{"paho did not subscribe: " + Slurp(dir_ / (name_ + ".paho.err"))};
    }
    return {};
  }
  std::string text() const { return Slurp(dir_ / (name_ + ".paho")); }
  std::vector<std::string> On(const std::string& topic) const {
    std::vector<std::string> payloads;
    for (const std::string& line : LinesOf(text())) {
      if (line.rfind(topic + "\t", 0) == 0) payloads.push_back(line.substr(topic.size() + 1));
    }
    return payloads;
  }

 private:
  const TempDir& dir_;
  std::string name_;
  pid_t pid_ = -1;
};

}  // namespace kv27
