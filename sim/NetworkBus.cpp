/*
 * Runs the simulated bus from one poll loop on one thread, so no state here needs a lock. Open
 * builds the modules and the listener, and Run then serves until told to stop. Receive cuts a
 * client's bytes into requests, Feed passes them to Handle as the client's turn allows, and Handle
 * has a module answer at once but queues the reply with the time it would leave the bus. SendDue
 * moves due replies into the client's unsent bytes, Flush writes them, and Feed then starts that
 * client's next request. The bus's occupancy is kept in busFreeAt_, shared by all clients.
 */
#include "sim/NetworkBus.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "codec/HexText.h"
#include "codec/MbapFrame.h"

namespace kv27 {

namespace {

// The monotonic clock keeps due times right when the system's wall clock is set.
int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace

NetworkBus::NetworkBus(const SimOptions& options) : options_(options), startNs_(MonotonicNs()) {}

// Due times, framer deadlines and acceptAgainAt_ all count on this scale from construction. It
// never goes below zero, which leaves -1 free to mean no time set.
double NetworkBus::NowMs() const { return double(MonotonicNs() - startNs_) / 1e6; }

Result<std::unique_ptr<NetworkBus>> NetworkBus::Open(const SimOptions& options) {
  // Owned from the start, so an early return below also closes whatever was opened.
  std::unique_ptr<NetworkBus> bus(new NetworkBus(options));
  for (size_t i = 0; i < options.addresses.size(); ++i) {
    // Each module its own hardware ID and readings.
    auto m = std::make_unique<Module>(options.seed + uint32_t(i));
    if (!m->model.Configure(options.line, options.addresses[i])) {
      return Problem{"invalid line settings or address"};
    }
    SetUpReadings(m->model, options, int(i));
    bus->modules_.push_back(std::move(m));
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(options.listenPort);
  const int looked = getaddrinfo(options.listenHost.c_str(), service.c_str(), &hints, &found);
  if (looked != 0) return Problem{options.listenHost + ": " + gai_strerror(looked)};
  std::string why = "no address to listen on";
  // Takes the first address that can be listened on. If none can, why holds the last bind or
  // listen failure.
  for (const addrinfo* a = found; a && bus->listener_ < 0; a = a->ai_next) {
    const int fd =
        ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    const int on = 1;
    (void)setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 16) != 0) {
      // The reason is read before close, which may change errno.
      why = std::string("listen on ") + options.listenHost + ":" + service + ": " +
            std::strerror(errno);
      ::close(fd);
      continue;
    }
    bus->listener_ = fd;
  }
  freeaddrinfo(found);
  if (bus->listener_ < 0) return Problem{why};
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  // With port 0 the system picks the port, so the real one is asked for here and shown by Url.
  if (getsockname(bus->listener_, reinterpret_cast<sockaddr*>(&bound), &len) == 0) {
    bus->port_ =
        ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port
                                          : reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
  }
  return bus;
}

NetworkBus::~NetworkBus() {
  for (const Client& c : clients_) ::close(c.fd);
  if (listener_ >= 0) ::close(listener_);
}

std::string NetworkBus::Url() const {
  const bool v6 = options_.listenHost.find(':') != std::string::npos;
  const std::string host = v6 ? "[" + options_.listenHost + "]" : options_.listenHost;
  return std::string(options_.listen == SimOptions::Listen::kModbusTcp ? "mbtcp://" : "tcp://") +
         host + ":" + std::to_string(port_);
}

void NetworkBus::Log(const char* what, const ByteFrame& bytes) const {
  if (!options_.verbose) return;
  std::fprintf(stderr, "%10.3f %s %s\n", NowMs(), what, GetHEXString(bytes).c_str());
}

namespace {

// Requests a client may have on the bus at once.
constexpr int kOnBusPerClient = 1;
// The longest RTU frame: address, 253 bytes of PDU, CRC.
constexpr size_t kLongestRtuFrame = 256;
// How long the listener rests while no descriptor is free.
constexpr double kAcceptRestMs = 1000;

}  // namespace

int NetworkBus::Run(int stopFd) {
  for (;;) {
    // The front reply is the earliest, since busFreeAt_ makes each reply due no sooner than the
    // one before it.
    double wakeAt = replies_.empty() ? -1 : replies_.front().dueMs;
    const auto wakeBy = [&wakeAt](double at) { wakeAt = wakeAt < 0 ? at : std::min(wakeAt, at); };
    for (const Client& c : clients_) {
      if (const auto d = c.framer.Deadline()) wakeBy(*d);
    }
    if (acceptAgainAt_ >= 0) wakeBy(acceptAgainAt_);
    // Rounded up, so that 2.3 ms left waits 3 ms and poll does not wake early and spin on zero
    // timeouts. A time already past gives 0; no time at all gives -1, which waits for a descriptor
    // only.
    const int timeout = wakeAt < 0 ? -1 : std::max(0, int(std::ceil(wakeAt - NowMs())));
    // A listener at rest is asked nothing; a hang-up or an error is told
    // whatever is asked.
    std::vector<pollfd> fds{{stopFd, POLLIN, 0}, {acceptAgainAt_ < 0 ? listener_ : -1, POLLIN, 0}};
    // Client i sits at fds[2 + i]. This pairing must hold until the client loop below is done, so
    // nothing may be added to or taken from the front of clients_ before then.
    for (const Client& c : clients_) {
      const short events = short((c.Readable() ? POLLIN : 0) | (c.unsent.empty() ? 0 : POLLOUT));
      fds.push_back({c.fd, events, 0});
    }
    const int ready = ::poll(fds.data(), nfds_t(fds.size()), timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      std::perror("kv27-sim: poll");
      return 1;
    }
    if (fds[0].revents & POLLIN) return 0;
    const double now = NowMs();
    // From the back, so that a client that goes does not shift the others.
    for (size_t i = clients_.size(); i-- > 0;) {
      const short revents = fds[2 + i].revents;
      bool here = true;
      // Writing comes first: once unsent is empty, the Feed at the end of this pass can put a
      // waiting request on the bus.
      if (revents & POLLOUT) here = Flush(i);
      if (here && (revents & (POLLIN | POLLHUP | POLLERR))) {
        // One that is not read from and hangs up is gone: its replies
        // cannot be delivered any more.
        here = (fds[2 + i].events & POLLIN) ? Receive(i, now) : false;
      }
      if (!here) {
        Close(i);
        continue;
      }
      Feed(i, now);
    }
    if (acceptAgainAt_ >= 0 && NowMs() >= acceptAgainAt_) acceptAgainAt_ = -1;
    // Only after the client loop, because a new client has no entry in fds.
    if (fds[1].revents & POLLIN) Accept(NowMs());
    for (size_t i = 0; i < clients_.size(); ++i) {
      // A frame that ends by silence has no further byte to complete it, so it is collected here;
      // the framer's deadline above is what wakes poll for it.
      if (auto frame = clients_[i].framer.Expire(NowMs())) {
        clients_[i].requests.push_back({frame->bytes, 0});
        Feed(i, NowMs());
      }
    }
    SendDue(NowMs());
  }
}

// Erasing moves the later clients down and invalidates references into clients_, so callers must
// not use theirs afterwards. Replies still queued for this client stay in replies_ until SendDue
// finds no client with that id.
void NetworkBus::Close(size_t index) {
  if (options_.verbose)
    std::fprintf(stderr, "%10.3f client %d gone\n", NowMs(), clients_[index].id);
  ::close(clients_[index].fd);
  clients_.erase(clients_.begin() + std::ptrdiff_t(index));
  // A descriptor is free again.
  acceptAgainAt_ = -1;
}

void NetworkBus::Accept(double now) {
  // Empties the queue of waiting connections; the usual way out is EAGAIN, which returns without
  // setting a rest.
  for (;;) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      // These concern a single attempt or connection, so the next one is tried.
      if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        // The connection stays queued until a descriptor is free.
        if (options_.verbose) {
          std::fprintf(stderr, "%10.3f cannot take a connection now: %s\n", now,
                       std::strerror(errno));
        }
        acceptAgainAt_ = now + kAcceptRestMs;
      }
      return;
    }
    Client c;
    c.fd = fd;
    c.id = nextClientId_++;
    const LineFormat& line = options_.line;
    // The framer has to judge gaps at the bus's rate, not at the one it was constructed with.
    c.framer.SetTiming(CharTimeMs(line), FrameGapMs(line));
    clients_.push_back(std::move(c));
    if (options_.verbose)
      std::fprintf(stderr, "%10.3f client %d connected\n", NowMs(), clients_.back().id);
  }
}

bool NetworkBus::Receive(size_t index, double now) {
  Client& c = clients_[index];
  uint8_t buf[1024];
  // One read of at most 1024 bytes per round; poll reports what is left the next time, so a busy
  // client does not hold up the others.
  const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
  if (n == 0) return false;
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  if (options_.listen == SimOptions::Listen::kRtuOverTcp) {
    for (ssize_t i = 0; i < n; ++i) {
      for (auto& frame : c.framer.Push(buf[i], now))
        c.requests.push_back({std::move(frame.bytes), 0});
      // No RTU frame is longer: what runs on without a gap is garbage, and
      // is not kept.
      if (c.framer.Pending() > kLongestRtuFrame) c.framer.Reset();
    }
    return true;
  }
  // The new bytes join the incomplete frame left from the last read, and at steps over each whole
  // frame. Two 12-byte requests and 5 bytes of a third leave at at 24 and 5 bytes pending.
  c.pending.insert(c.pending.end(), buf, buf + n);
  size_t at = 0;
  for (;;) {
    const MbapTake t = TakeMbapFrame(c.pending.data() + at, c.pending.size() - at);
    if (t.outcome == MbapTake::Outcome::kBroken) {
      // No frame boundary can be found again in this stream: as a gateway
      // does, end the connection.
      if (options_.verbose)
        std::fprintf(stderr, "%10.3f client %d: not Modbus TCP\n", NowMs(), c.id);
      return false;
    }
    if (t.outcome == MbapTake::Outcome::kNeedMore) break;
    at += t.consumed;
    c.requests.push_back({t.rtu, t.transaction});
  }
  c.pending.erase(c.pending.begin(), c.pending.begin() + std::ptrdiff_t(at));
  return true;
}

void NetworkBus::Feed(size_t index, double now) {
  Client& c = clients_[index];
  // A request that gets no reply does not raise onBus, so the loop goes straight on to the next
  // one instead of waiting for an answer that never comes.
  while (c.onBus < kOnBusPerClient && c.unsent.empty() && !c.requests.empty()) {
    const Request r = std::move(c.requests.front());
    c.requests.pop_front();
    if (Handle(c.id, r.rtu, r.transaction, now)) ++c.onBus;
  }
}

bool NetworkBus::Flush(size_t index) {
  Client& c = clients_[index];
  while (!c.unsent.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would end
    // the process.
    const ssize_t w = ::send(c.fd, c.unsent.data(), c.unsent.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // A full send buffer is no failure: the rest stays in unsent and Run asks for POLLOUT.
    if (w < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    c.unsent.erase(c.unsent.begin(), c.unsent.begin() + w);
  }
  return true;
}

bool NetworkBus::Handle(int clientId, const ByteFrame& rtu, uint16_t transaction, double now) {
  Log("<-", rtu);
  const LineFormat& bus = options_.line;
  const bool alone = modules_.size() == 1;
  std::optional<ByteFrame> reply;
  for (const auto& m : modules_) {
    if (!(m->model.ActiveLine() == bus)) continue;  // no longer on the bus's settings
    if (!rtu.empty() && rtu[0] == 0 && !alone) continue;
    // The line settings of the reply are those it was asked at (taken
    // before Answer, which may restart the module).
    if (auto r = m->slave.Answer(rtu, uint32_t(int64_t(now)))) {
      reply = std::move(r);
      break;
    }
  }
  if (!reply) {
    if (options_.verbose) std::fprintf(stderr, "%10.3f    (no reply)\n", NowMs());
    return false;
  }
  // Say the bus is busy until 120, now is 100, the request takes 8 ms, the turnaround is 5 and the
  // reply takes 7: start is 128 and due is 140. Unanswered requests leave busFreeAt_ as it was.
  const double start = std::max(now, busFreeAt_) + LineTimeMs(bus, int(rtu.size()));
  const double due = start + options_.turnaroundMs + LineTimeMs(bus, int(reply->size()));
  busFreeAt_ = due;
  Reply out{clientId, due, *reply, *reply};
  if (options_.listen == SimOptions::Listen::kModbusTcp) {
    // A reply whose CRC fault is on cannot be put into Modbus TCP; the
    // gateway drops it, as it would a broken frame from the bus.
    const auto adu = MbapFromRtu(*reply, transaction);
    // busFreeAt_ has already moved, so the dropped reply still occupied the bus; false keeps the
    // client from waiting for it.
    if (!adu) return false;
    out.bytes = *adu;
  }
  replies_.push_back(std::move(out));
  return true;
}

void NetworkBus::SendDue(double now) {
  while (!replies_.empty() && replies_.front().dueMs <= now) {
    const Reply r = std::move(replies_.front());
    replies_.pop_front();
    // Looked up by id, because an index may have shifted since the request was handled.
    const auto c = std::find_if(clients_.begin(), clients_.end(),
                                [&](const Client& k) { return k.id == r.clientId; });
    if (c == clients_.end()) continue;  // it asked and went
    const size_t index = size_t(c - clients_.begin());
    --c->onBus;
    // Remembered before appending, so the message below appears when the client stops taking
    // replies and not again for each later one.
    const bool wasTaking = c->unsent.empty();
    c->unsent.insert(c->unsent.end(), r.bytes.begin(), r.bytes.end());
    Log("->", r.rtu);
    if (!Flush(index)) {
      // c is invalid from here on.
      Close(index);
      continue;
    }
    if (wasTaking && !c->unsent.empty() && options_.verbose) {
      std::fprintf(stderr, "%10.3f client %d does not take its replies: not read until it does\n",
                   NowMs(), r.clientId);
    }
    // The bus slot given back above lets the client's next request start now, provided its reply
    // was taken whole. What this queues goes to the back of replies_, and the loop sends it only
    // once due.
    Feed(index, now);
  }
}

}  // namespace kv27
