/*
 * Turns the simulator's command line into the settings a run starts from, and writes the help
 * text. ParseSimOptions checks each value as it meets it, then checks the options against each
 * other and fills the address list. The small readers at the top return no value or a bare reason,
 * and the parser puts the option's name in front. The help draws its choices from the same tables
 * the parser looks values up in. SetUpReadings later carries the ID and the readings over to a
 * model, again for each model that replaces another.
 */
#include "sim/SimOptions.h"

#include <charconv>
#include <optional>

#include "device/LineSettings.h"
#include "device/RegisterMap.h"
#include "device/StationAddress.h"
#include "serial/posix/TermiosSpeed.h"

namespace kv27 {

namespace {

// The whole text has to be one decimal integer. from_chars takes no leading space or plus sign and
// stops at the first character that does not fit, so the comparison with the end is what refuses
// "50x"; a number too large for the type comes back as an error.
std::optional<long long> Number(const std::string& text) {
  long long v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return v;
}

// A reading with one decimal at most ("50", "-12.3") in tenths; no value for
// anything else or outside the register's range.
std::optional<int16_t> Tenths(const std::string& text) {
  const auto dot = text.find('.');
  const std::string whole = text.substr(0, dot);
  const std::string decimals = dot == std::string::npos ? "" : text.substr(dot + 1);
  if (dot != std::string::npos && decimals.size() != 1) return std::nullopt;
  // At least one digit has to stand before the point: ".5" and "-.5" have no value, "0.5" and
  // "-0.5" do.
  if (whole.empty() || whole == "-" || whole == "+") return std::nullopt;
  const auto w = Number(whole);
  const auto d = decimals.empty() ? std::optional<long long>(0) : Number(decimals);
  if (!w || !d || *d < 0 || decimals.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  // The sign is taken from the text because "-0" parses to plain 0: "-0.5" has to give 0 * 10 - 5
  // = -5, and "-12.3" gives -120 - 3 = -123.
  const bool negative = whole[0] == '-';
  const long long tenths = *w * 10 + (negative ? -*d : *d);
  if (tenths < -32768 || tenths > 32767) return std::nullopt;
  return int16_t(tenths);
}

// The module's rates that a serial port can run, as "300 600 ... 115200".
std::string PortRatesText() {
  std::string text;
  for (const int32_t rate : kv27::ModuleRates()) {
    // Rates without a termios speed are left out, since --rate refuses them as well.
    if (!TermiosSpeedOf(rate)) continue;
    text += (text.empty() ? "" : " ") + std::to_string(rate);
  }
  return text;
}

// The names of the stop-bit or parity choices: "1|1.5|2" for the synopsis,
// "1, 1.5 or 2" for the help and the errors.
template <typename Rows>
std::string Choices(const Rows& rows, bool prose) {
  std::string text;
  for (size_t i = 0; i < rows.size(); ++i) {
    // In prose " or " goes before the last name only, so two names read "a or b" without a comma.
    if (i > 0) text += !prose ? "|" : i + 1 == rows.size() ? " or " : ", ";
    text += rows[i].name;
  }
  return text;
}

// Where to listen: the host without its brackets, and the port, where 0 asks for a free one.
struct ListenAddress {
  std::string host;
  uint16_t port = 0;
};

// "[HOST:]PORT", HOST 127.0.0.1 when not given.
Result<ListenAddress> ParseListenAddress(const std::string& text) {
  std::string host = "127.0.0.1";
  std::string port = text;
  // The split is at the last colon, so the colons inside a bracketed IPv6 host stay with the host:
  // "[::1]:502" gives "::1" and 502. A text without a colon is all port.
  if (const auto colon = text.rfind(':'); colon != std::string::npos) {
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
      host = host.substr(1, host.size() - 2);
  }
  const auto n = Number(port);
  if (host.empty() || !n || *n < 0 || *n > 65535)
    return Problem{"HOST:PORT or PORT, with PORT 0 to 65535"};
  return ListenAddress{host, uint16_t(*n)};
}

}  // namespace

// Rates, stop bits, parities and the address range come from the tables and helpers the parser
// uses too. Numbers written out in the text, such as 1-86400 for --wave, have to be changed by
// hand together with the parser's limits.
std::string SimUsage(const std::string& program) {
  const std::string stops = Choices(kv27::StopBitsRows(), true);
  const std::string parities = Choices(kv27::ParityRows(), true);
  return "usage: " + program + " [--link PATH] [--rate BPS] [--stop " +
         Choices(kv27::StopBitsRows(), false) + "] [--parity " +
         Choices(kv27::ParityRows(), false) +
         "]\n"
         "       [--address N] [--turnaround MS] [--seed N] [--wave SECONDS]\n"
         "       [--hold CH1,CH2] [--id N] [--verbose]\n"
         "       " +
         program +
         " --tcp|--mbtcp [HOST:]PORT [--address N]... [--modules N]\n"
         "       [the options above but --link]\n"
         "  --link PATH       make PATH a symbolic link to the module's terminal\n"
         "  --tcp [HOST:]PORT listen there for RTU frames over TCP, as a serial device\n"
         "                    server passes them (HOST 127.0.0.1; PORT 0: a free one,\n"
         "                    named in the ready line)\n"
         "  --mbtcp [HOST:]PORT  listen there as a Modbus TCP gateway (unit = address)\n"
         "  --rate BPS        " +
         PortRatesText() + " (" + std::to_string(kv27::kDefaultLine.bitRate) +
         ")\n"
         "  --stop N          stop bits: " +
         stops + " (" + std::string(kv27::Row(kv27::kDefaultLine.stopBits).name) +
         ")\n"
         "  --parity P        " +
         parities + " (" + std::string(kv27::Row(kv27::kDefaultLine.parity).name) +
         ")\n"
         "  --address N       station address " +
         StationRangeText("-") + " (" + std::to_string(kDefaultStationAddress) +
         "); given again behind --tcp or\n"
         "                    --mbtcp, one more module on the bus at that address\n"
         "  --modules N       behind --tcp or --mbtcp: N modules (" +
         StationRangeText("-") +
         ") on the bus,\n"
         "                    at the addresses from --address on\n"
         "  --turnaround MS   delay from a request's end to the reply (5)\n"
         "  --seed N          fixes the hardware ID and the course of the readings (1)\n"
         "  --id N            the hardware ID (0-65535) instead of the seed's; behind\n"
         "                    --tcp or --mbtcp the first module's, the others counting up\n"
         "  --wave SECONDS    both inputs follow a sine of this period (1-86400) over\n"
         "                    5-95 % of their range, CH2 a quarter period ahead\n"
         "  --hold CH1,CH2    hold both scaled readings at these values (50.0,-12.3)\n"
         "  --verbose         write each request and reply as hex on stderr,\n"
         "                    a reply when its last byte is written, and a module's\n"
         "                    holding registers as SIGUSR1 or SIGUSR2 pulls or replaces it\n"
         "On a pseudo-terminal, SIGUSR1 disconnects the module (it then hears and\n"
         "answers nothing) or connects it again; SIGUSR2 connects a new module in its\n"
         "place, as delivered, with the next hardware ID. Each says so on stdout.\n";
}

void SetUpReadings(Kv27Model& model, const SimOptions& options, int index) {
  // The sum is cut to 16 bits, so ID 65535 with index 1 becomes 0. Without --id the model keeps
  // its own ID. A caller that wants another ID has to set it after this call, as
  // PtyModule::PlugSignal does, or the --id value comes back.
  if (options.hardwareId) model.SetHardwareId(uint16_t(*options.hardwareId + index));
  model.SetWave(options.waveMs);
  // heldReadings is tested before it is dereferenced, so without --hold the loop does not run. It
  // holds two values, so kChannelCount must not exceed 2.
  for (int ch = 0; options.heldReadings && ch < kChannelCount; ++ch) {
    model.HoldReading(ch, (*options.heldReadings)[size_t(ch)]);
  }
}

// The first problem found ends the parse, and the caller then gets the message alone, without the
// options read up to there.
Result<SimCommand> ParseSimOptions(const std::vector<std::string>& args) {
  SimCommand r;
  const auto bad = [](std::string why) { return Problem{std::move(why)}; };
  std::vector<int> addresses;
  std::optional<int> modules;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    // Only the first "=" splits, so "--link=a=b" gives the path "a=b". An argument that does not
    // begin with "--" is left whole.
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    // Help wins over whatever follows it, which is not looked at, but a bad argument before it has
    // already been reported.
    if (name == "--help" || name == "-h") return SimCommand{true, {}};
    if (name == "--verbose") {
      if (value) return bad("--verbose takes no value");
      r.options.verbose = true;
      continue;
    }
    // This comes before the value is fetched, so an unknown name is reported as such and not as
    // lacking a value. A new option needs its name here as well as a branch below.
    if (name != "--link" && name != "--rate" && name != "--stop" && name != "--parity" &&
        name != "--address" && name != "--turnaround" && name != "--seed" && name != "--wave" &&
        name != "--hold" && name != "--tcp" && name != "--mbtcp" && name != "--modules" &&
        name != "--id") {
      return bad("unknown argument: " + args[i]);
    }
    if (!value) {
      if (i + 1 >= args.size()) return bad(name + " needs a value");
      // The next argument is taken as it is, even with a leading dash; "--hold -12.3,50.0" depends
      // on that.
      value = args[++i];
    }
    // Tried for every option, also those that take a path or a name; no value is an error only in
    // the branches that test n.
    const auto n = Number(*value);
    if (name == "--link") {
      if (value->empty()) return bad("--link needs a path");
      r.options.link = *value;
    } else if (name == "--rate") {
      const auto code = n ? kv27::ModuleRateCode(int32_t(*n)) : std::nullopt;
      if (!code) return bad("--rate " + *value + ": not a rate of the module");
      // PtyModule::Open would refuse such a rate too; here the message can name the option.
      if (!TermiosSpeedOf(int32_t(*n)))
        return bad("--rate " + *value + ": no serial port runs this rate");
      r.options.line.bitRate = int32_t(*n);
    } else if (name == "--stop") {
      const auto stopBits = kv27::StopBitsOfName(*value);
      if (!stopBits) return bad("--stop " + *value + ": " + Choices(kv27::StopBitsRows(), true));
      r.options.line.stopBits = *stopBits;
    } else if (name == "--parity") {
      const auto parity = kv27::ParityOfName(*value);
      if (!parity) return bad("--parity " + *value + ": " + Choices(kv27::ParityRows(), true));
      r.options.line.parity = *parity;
    } else if (name == "--address") {
      if (!n || !IsStationAddress(*n))
        return bad("--address " + *value + ": " + StationRangeText(" to "));
      r.options.address = int(*n);
      // The list keeps each address given, while options.address keeps the last; the list's size
      // later tells one module from several.
      addresses.push_back(int(*n));
    } else if (name == "--modules") {
      // As many modules as a bus has stations.
      if (!n || !IsStationAddress(*n))
        return bad("--modules " + *value + ": " + StationRangeText(" to "));
      modules = int(*n);
    } else if (name == "--tcp" || name == "--mbtcp") {
      // A second listener is refused even when it repeats the first, unlike --rate or --seed,
      // where a later value replaces the earlier one.
      if (r.options.listen != SimOptions::Listen::kNone)
        return bad("one of --tcp and --mbtcp, once");
      const Result<ListenAddress> listen = ParseListenAddress(*value);
      if (!listen) return bad(name + " " + *value + ": " + listen.text());
      r.options.listenHost = listen->host;
      r.options.listenPort = listen->port;
      r.options.listen =
          name == "--tcp" ? SimOptions::Listen::kRtuOverTcp : SimOptions::Listen::kModbusTcp;
    } else if (name == "--turnaround") {
      if (!n || *n < 0 || *n > 10000) return bad("--turnaround " + *value + ": 0 to 10000 ms");
      r.options.turnaroundMs = uint32_t(*n);
    } else if (name == "--wave") {
      if (!n || *n < 1 || *n > 86400) return bad("--wave " + *value + ": 1 to 86400 s");
      // The longest period, 86400 s, is 86,400,000 ms and fits 32 bits.
      r.options.waveMs = uint32_t(*n * 1000);
    } else if (name == "--hold") {
      // The split is at the first comma; in "1,2,3" the second part is "2,3", which Tenths
      // refuses.
      const auto comma = value->find(',');
      const auto ch1 = comma == std::string::npos ? std::nullopt : Tenths(value->substr(0, comma));
      const auto ch2 = comma == std::string::npos ? std::nullopt : Tenths(value->substr(comma + 1));
      if (!ch1 || !ch2) {
        return bad("--hold " + *value + ": two readings with one decimal at most, as 50.0,-12.3");
      }
      r.options.heldReadings = std::array<int16_t, 2>{*ch1, *ch2};
    } else if (name == "--id") {
      if (!n || *n < 0 || *n > 0xFFFF) return bad("--id " + *value + ": 0 to 65535");
      r.options.hardwareId = uint16_t(*n);
    } else if (name == "--seed") {
      if (!n || *n < 0 || *n > 0xFFFFFFFFll) return bad("--seed " + *value + ": 0 to 4294967295");
      r.options.seed = uint32_t(*n);
    }
  }
  // Checks between options wait until all arguments are read, so their order on the command line
  // does not matter.
  const bool network = r.options.listen != SimOptions::Listen::kNone;
  if (network && !r.options.link.empty())
    return bad("--link is for the pseudo-terminal, not with --tcp or --mbtcp");
  // Giving --modules at all counts, so "--modules 1" needs a bus too.
  if (!network && (modules || addresses.size() > 1)) {
    return bad("several modules need a bus: --tcp or --mbtcp");
  }
  if (modules && addresses.size() > 1) return bad("--modules or several --address, not both");
  // The list is never empty: with one --address or none it holds options.address, given or
  // default.
  r.options.addresses = addresses.size() > 1 ? addresses : std::vector<int>{r.options.address};
  // Counting starts at 1 because the first address is already in the list: --address 10 with
  // --modules 3 adds 11 and 12. A run past the highest station is refused, not wrapped.
  for (int k = 1; modules && k < *modules; ++k) {
    const int a = r.options.address + k;
    if (!IsStationAddress(a)) {
      return bad("--modules " + std::to_string(*modules) + " from address " +
                 std::to_string(r.options.address) + " goes beyond " +
                 std::to_string(kMaxStationAddress));
    }
    r.options.addresses.push_back(a);
  }
  // Only repeated --address options can collide here, as the addresses made for --modules count up
  // by one.
  for (size_t i = 0; i < r.options.addresses.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (r.options.addresses[i] == r.options.addresses[j]) {
        return bad("--address " + std::to_string(r.options.addresses[i]) + " given twice");
      }
    }
  }
  return r;
}

}  // namespace kv27
