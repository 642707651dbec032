#pragma once
// Simulated KV27 modules on one RS-485 bus behind a TCP listener, as a
// serial device server (RTU frames over TCP, raw mode) or a Modbus TCP
// gateway (MBAP header; the unit identifier is the station address) puts
// them on the network.
//
// The bus is the device server's serial port, set once to the line settings
// given at start: a module answers only while its own line settings are the
// same (a module told to change its rate and restarted is lost to the bus,
// as it would be on site). The bus carries one frame at a time: a reply is
// due after the request's line time, the module's turnaround and its own
// line time, and after every reply before it, whichever connection asked.
// It then goes to the connection that asked, whole.
//
// Several clients may be connected; each is served in the order its requests
// arrive, and none can crowd out the others: a client has one request on
// the bus at a time, the ones it sent after it wait in its connection, and
// while its replies are not taken (a client that sends and never reads) it
// is not read from at all, so that what is kept for it stays bounded and the
// bus goes to the others; TCP's own flow control then holds the client back.
// While no descriptor is free for a new connection (the limit of open files
// reached), the listener is left alone until a connection closes or a second
// has passed: the waiting connections stay queued, and nothing spins.
//
// With one module on the bus it answers address 0 too, as the module
// does; with several, a request to address 0 gets no reply, since all of them
// would answer at once. A Modbus TCP request that no module answers gets no
// reply either (the client's timeout tells it).
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sim/Kv27Model.h"
#include "sim/RtuFramer.h"
#include "sim/RtuSlave.h"
#include "sim/SimOptions.h"

namespace kv27 {

class NetworkBus {
 public:
  // Listens at the options' host and port (a free port for 0) with one
  // module per address. The problem, with the system's reason, on failure.
  static Result<std::unique_ptr<NetworkBus>> Open(const SimOptions& options);
  ~NetworkBus();

  // What clients connect to: "tcp://127.0.0.1:40123" or "mbtcp://...", with
  // the port the listener got.
  std::string Url() const;
  size_t ModuleCount() const { return modules_.size(); }
  Kv27Model& model(size_t i) { return modules_[i]->model; }

  // Serves until `stopFd` becomes readable (a signalfd). Returns 0, or 1
  // after an error of the listener (described on stderr).
  int Run(int stopFd);

 private:
  explicit NetworkBus(const SimOptions& options);
  double NowMs() const;
  void Accept(double now);
  // Reads what a client sent; false when it has gone.
  bool Receive(size_t client, double now);
  // Puts the client's next requests on the bus while it may have one there.
  void Feed(size_t client, double now);
  // True when a reply is on its way.
  bool Handle(int clientId, const ByteFrame& rtu, uint16_t transaction, double now);
  void SendDue(double now);
  // Writes what the client's connection takes of its unsent replies; false
  // when it has gone.
  bool Flush(size_t client);
  void Close(size_t client);
  void Log(const char* what, const ByteFrame& bytes) const;

  struct Module {
    explicit Module(uint32_t seed) : model(seed) {}
    Kv27Model model;
    RtuSlave slave{model};
  };
  struct Request {
    ByteFrame rtu;
    uint16_t transaction = 0;  // Modbus TCP
  };
  struct Client {
    int fd = -1;
    int id = 0;
    RtuFramer framer{1.0, 3.5};    // RTU over TCP
    ByteFrame pending;             // Modbus TCP bytes not yet a whole frame
    std::deque<Request> requests;  // read, waiting for the bus
    int onBus = 0;                 // requests on the bus whose reply has not gone out
    ByteFrame unsent;              // reply bytes the connection has not taken yet
    // Read only when all it sent before is answered and taken.
    bool Readable() const { return requests.empty() && unsent.empty(); }
  };
  struct Reply {
    int clientId;
    double dueMs;
    ByteFrame bytes;  // as it goes out on the connection
    ByteFrame rtu;    // as it left the bus, for the log
  };

  SimOptions options_;
  std::vector<std::unique_ptr<Module>> modules_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::vector<Client> clients_;
  int nextClientId_ = 1;
  std::deque<Reply> replies_;  // in due order
  double busFreeAt_ = 0;
  double acceptAgainAt_ = -1;  // while no descriptor is free: when to try again
  int64_t startNs_ = 0;
};

}  // namespace kv27
