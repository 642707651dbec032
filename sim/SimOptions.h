#pragma once
// The command line of kv27-sim.
//
//   kv27-sim [--link PATH] [--rate BPS] [--stop 1|1.5|2] [--parity none|odd|even]
//            [--address N] [--turnaround MS] [--seed N] [--wave SECONDS]
//            [--hold CH1,CH2] [--id N] [--verbose]
//   kv27-sim --tcp|--mbtcp [HOST:]PORT [--address N]... [--modules N] [...]
//
// Options take their value as the next argument or after '='. --rate is a
// module rate that a serial port can run (43000 and 56000 cannot);
// --address 1 ... 247; --turnaround 0 ... 10000 ms; --wave 1 ... 86400 s;
// --hold two scaled readings with one decimal at most, -3276.8 ... 3276.7,
// separated by a comma ("50.0,-12.3"); --id 0 ... 65535 (the first module's
// behind a listener, the next ones counting up).
// --tcp and --mbtcp put the module behind a TCP listener instead of a
// pseudo-terminal (HOST 127.0.0.1 unless given, PORT 0 for a free one);
// there several --address, or --modules N (N modules from --address on),
// put several modules on the one bus behind it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"
#include "device/LineSettings.h"
#include "sim/Kv27Model.h"

namespace kv27 {

struct SimOptions {
  std::string link;                    // symbolic link to make to the terminal side; "" = none
  kv27::LineFormat line;               // the module's line settings at power-on
  int address = 1;                     // its station address at power-on
  uint32_t turnaroundMs = 5;           // from a request's end to the reply's start
  uint32_t seed = 1;                   // fixes the hardware ID and the readings' course
  std::optional<uint16_t> hardwareId;  // instead of the seed's
  std::optional<uint32_t> waveMs;      // the inputs' sine period (Kv27Model::SetWave)
  // Both scaled readings held at these tenths (Kv27Model::HoldReading).
  std::optional<std::array<int16_t, 2>> heldReadings;
  bool verbose = false;  // requests and replies as hex on stderr, a reply once written

  // Behind a TCP listener instead of a pseudo-terminal.
  enum class Listen { kNone, kRtuOverTcp, kModbusTcp };
  Listen listen = Listen::kNone;
  std::string listenHost = "127.0.0.1";
  uint16_t listenPort = 0;  // 0: one the system picks
  // The modules on the bus, by their station address at power-on: `address`
  // alone unless several --address or --modules were given.
  std::vector<int> addresses;
};

// What the command line asks for: the help, or to run the module.
struct SimCommand {
  bool help = false;
  SimOptions options;  // when not help
};

// Sets up module `index` (0 for the first) as the options ask: its hardware
// ID, the wave, the held readings.
void SetUpReadings(Kv27Model& model, const SimOptions& options, int index = 0);

// Parses the arguments after the program name. The problem is what was
// wrong, one line ("--address 300: 1 to 247").
Result<SimCommand> ParseSimOptions(const std::vector<std::string>& args);

// The usage text, ending in a newline.
std::string SimUsage(const std::string& program);

}  // namespace kv27
