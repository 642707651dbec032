#pragma once
// How the direction of a half-duplex RS-485 line is switched, a setting of
// the line as the rate is: nobody (a converter that switches itself), the
// port's driver (Linux's RS-485 mode of the serial port, TIOCSRS485), or the
// master, which raises RTS before each frame and drops it once the frame's
// last byte has left the port. rts-on-send drives RTS high while sending,
// rts-after-send the other way round (a converter whose driver is enabled
// by a low RTS). The delays are the time RTS is in its sending level before
// the first byte and after the last one has left.
#include <optional>
#include <string_view>

namespace kv27 {

enum class Rs485Mode { kOff, kKernel, kRtsOnSend, kRtsAfterSend };

// The longest delay before or after a frame: what Linux's RS-485 mode takes.
inline constexpr int kMostRtsDelayMs = 100;

struct Rs485Settings {
  Rs485Mode mode = Rs485Mode::kOff;
  int delayBeforeMs = 0;  // 0 ... kMostRtsDelayMs
  int delayAfterMs = 0;

  // RTS driven by the master around each frame.
  bool MasterDrives() const {
    return mode == Rs485Mode::kRtsOnSend || mode == Rs485Mode::kRtsAfterSend;
  }
  // The level of RTS while a frame is sent (1 high, 0 low), and between frames.
  int SendingLevel() const { return mode == Rs485Mode::kRtsAfterSend ? 0 : 1; }
  int IdleLevel() const { return 1 - SendingLevel(); }
  bool operator==(const Rs485Settings&) const = default;
};

// "off", "kernel", "rts-on-send", "rts-after-send".
std::string_view Rs485ModeName(Rs485Mode mode);
// The mode of such a name; none for any other.
std::optional<Rs485Mode> Rs485ModeOfName(std::string_view name);
// Every mode, in the order above.
inline constexpr Rs485Mode kRs485Modes[] = {Rs485Mode::kOff, Rs485Mode::kKernel,
                                            Rs485Mode::kRtsOnSend, Rs485Mode::kRtsAfterSend};
// True when a delay of `ms` can be set.
inline constexpr bool IsRtsDelay(int ms) { return ms >= 0 && ms <= kMostRtsDelayMs; }

}  // namespace kv27
