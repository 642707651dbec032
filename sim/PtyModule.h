#pragma once
// The simulated KV27 on a pseudo-terminal: any program that opens the
// terminal side (through the link, for instance $KV27_PORTS/COM1) talks to
// the module as over a serial line.
//
// A pty carries bytes at once, whatever rate is set on it, so the module
// paces the line itself: a received byte counts as there one character time
// after the one before it (so a request is whole its line time after it was
// written), and a reply goes out after the turnaround, one byte per
// character time of its line rate. It reads the line settings the other side set on the
// terminal and answers only when they match its own: the rate, 8 data bits,
// the stop bits (1.5 matches 2) and, of the parity, what a Linux pty keeps:
// PARODD stays but PARENB is always cleared, so odd is told apart while even
// and none look the same.
//
// The module can be disconnected and connected again while it runs, as an
// operator pulls and plugs a module on a line (PlugSignal): a disconnected
// module hears nothing (what arrives is dropped), answers nothing, and a
// reply on its way is lost. A new module can take its place: as delivered
// (the options' line and address), with the next hardware ID.
//
// The module holds only the master side, as a module holds only its end of
// the cable: the terminal side is open only in the programs that use the
// line, so that who has it open says who uses it. While none has, the master
// side reads as hung up; the module then waits for the next bytes without
// spinning (edge-triggered readiness) and what it would send is lost.
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "sim/Kv27Model.h"
#include "sim/RtuFramer.h"
#include "sim/RtuSlave.h"
#include "sim/SimOptions.h"

struct termios;

namespace kv27 {

// True when line settings read from a terminal match the module's `line`.
bool TerminalMatches(const termios& t, const kv27::LineFormat& line);

class PtyModule {
 public:
  // Opens the pseudo-terminal, puts its terminal side in raw mode at the
  // module's line settings and makes the link (replacing a stale symbolic
  // link; any other file there is an error). The problem, with the system's
  // reason, on failure.
  static Result<std::unique_ptr<PtyModule>> Open(const SimOptions& options);
  ~PtyModule();  // removes the link if it still points to this terminal

  // The terminal side's device path ("/dev/pts/N").
  const std::string& TerminalPath() const { return terminalPath_; }
  Kv27Model& model() { return model_; }

  // Serves requests until `stopFd` becomes readable (a signalfd). Returns 0,
  // or 1 after an error of the terminal (described on stderr). `plugFd`,
  // when not -1, is a signalfd of SIGUSR1 and SIGUSR2, taken as PlugSignal.
  int Run(int stopFd, int plugFd = -1);

  // SIGUSR1: disconnects the module, or connects it again. SIGUSR2: a new
  // module in its place, connected. Each is said on stdout, one line
  // ("kv27-sim: disconnected", "kv27-sim: connected, ID 4661").
  void PlugSignal(int signal);
  bool connected() const { return connected_; }

 private:
  PtyModule(const SimOptions& options);
  double NowMs() const;
  // Reads all that waits on the master side (its readiness is told once).
  void Receive(double now);
  // Bytes of the line, come at once at `now`.
  void Heard(const uint8_t* buf, size_t n, double now);
  // Hands the received bytes that have crossed the line by `now` to the
  // framer.
  void TakeReceived(double now);
  void Handle(const RtuFramer::Frame& frame);
  void SendDue(double now);
  void Log(const char* what, const ByteFrame& bytes) const;

  void Unplug();
  // --verbose: the module's holding registers on stderr, as it is pulled
  // or replaced: "kv27-sim: ID 4659 holds 0008=0000 0009=0000 ..." (hex).
  void LogHeld() const;

  SimOptions options_;
  Kv27Model model_;
  bool connected_ = true;
  int replaced_ = 0;  // modules that took the first one's place
  RtuSlave slave_{model_};
  RtuFramer framer_{1.0, 3.5};
  int master_ = -1;
  std::string terminalPath_;
  bool linked_ = false;
  int64_t startNs_ = 0;

  struct Outgoing {
    double dueMs;
    uint8_t byte;
    bool endsReply;  // the last byte of the front reply in replies_
  };
  std::vector<Outgoing> out_;  // in due order
  struct Incoming {
    double dueMs;  // when the byte has crossed the line
    uint8_t byte;
  };
  std::vector<Incoming> received_;  // in due order
  double inFreeAt_ = 0;             // when the last received byte has crossed
  double outFreeAt_ = 0;            // when the last scheduled byte has gone
  // Replies whose bytes are in out_, oldest first; logged as sent when
  // their last byte is written, so a reply cut short is never logged.
  struct PendingReply {
    ByteFrame bytes;
    bool lostBytes = false;  // some of its bytes the terminal did not take
  };
  std::deque<PendingReply> replies_;
};

}  // namespace kv27
