#include "sim/SimOptions.h"

#include <charconv>
#include <optional>

#include "device/RegisterMap.h"

namespace {

std::optional<long long> Number(const std::string& text) {
  long long v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return v;
}

}  // namespace

std::string SimUsage(const std::string& program) {
  return "usage: " + program +
         " [--link PATH] [--rate BPS] [--stop 1|1.5|2] [--parity none|odd|even]\n"
         "       [--address N] [--turnaround MS] [--seed N] [--wave SECONDS] [--verbose]\n"
         "  --link PATH       make PATH a symbolic link to the module's terminal\n"
         "  --rate BPS        300 600 1200 2400 4800 9600 19200 38400 57600 115200 (9600)\n"
         "  --stop N          stop bits: 1, 1.5 or 2 (1)\n"
         "  --parity P        none, odd or even (none)\n"
         "  --address N       station address 1-247 (1)\n"
         "  --turnaround MS   delay from a request's end to the reply (5)\n"
         "  --seed N          fixes the hardware ID and the course of the readings (1)\n"
         "  --wave SECONDS    both inputs follow a sine of this period (1-86400) over\n"
         "                    5-95 % of their range, CH2 a quarter period ahead\n"
         "  --verbose         write each request and reply as hex on stderr,\n"
         "                    a reply when its last byte is written\n";
}

SimOptionsParse ParseSimOptions(const std::vector<std::string>& args) {
  SimOptionsParse r;
  const auto bad = [&](std::string why) {
    r.outcome = SimOptionsParse::Outcome::kBad;
    r.error = std::move(why);
    return r;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (name == "--help" || name == "-h") {
      r.outcome = SimOptionsParse::Outcome::kHelp;
      return r;
    }
    if (name == "--verbose") {
      if (value) return bad("--verbose takes no value");
      r.options.verbose = true;
      continue;
    }
    if (name != "--link" && name != "--rate" && name != "--stop" && name != "--parity" &&
        name != "--address" && name != "--turnaround" && name != "--seed" && name != "--wave") {
      return bad("unknown argument: " + args[i]);
    }
    if (!value) {
      if (i + 1 >= args.size()) return bad(name + " needs a value");
      value = args[++i];
    }
    const auto n = Number(*value);
    if (name == "--link") {
      if (value->empty()) return bad("--link needs a path");
      r.options.link = *value;
    } else if (name == "--rate") {
      const auto code = n ? ModuleRateCode(int32_t(*n)) : std::nullopt;
      if (!code) return bad("--rate " + *value + ": not a rate of the module");
      if (*n == 43000 || *n == 56000) return bad("--rate " + *value + ": no serial port runs this rate");
      r.options.line.rate = int32_t(*n);
    } else if (name == "--stop") {
      if (*value == "1") r.options.line.stopCode = 0;
      else if (*value == "1.5") r.options.line.stopCode = 1;
      else if (*value == "2") r.options.line.stopCode = 2;
      else return bad("--stop " + *value + ": 1, 1.5 or 2");
    } else if (name == "--parity") {
      if (*value == "none") r.options.line.parityCode = 0;
      else if (*value == "odd") r.options.line.parityCode = 1;
      else if (*value == "even") r.options.line.parityCode = 2;
      else return bad("--parity " + *value + ": none, odd or even");
    } else if (name == "--address") {
      if (!n || *n < kv27::kMinStationAddress || *n > kv27::kMaxStationAddress) {
        return bad("--address " + *value + ": 1 to 247");
      }
      r.options.address = int(*n);
    } else if (name == "--turnaround") {
      if (!n || *n < 0 || *n > 10000) return bad("--turnaround " + *value + ": 0 to 10000 ms");
      r.options.turnaroundMs = uint32_t(*n);
    } else if (name == "--wave") {
      if (!n || *n < 1 || *n > 86400) return bad("--wave " + *value + ": 1 to 86400 s");
      r.options.waveMs = uint32_t(*n * 1000);
    } else if (name == "--seed") {
      if (!n || *n < 0 || *n > 0xFFFFFFFFll) return bad("--seed " + *value + ": 0 to 4294967295");
      r.options.seed = uint32_t(*n);
    }
  }
  return r;
}
