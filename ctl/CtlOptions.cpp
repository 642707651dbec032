#include "ctl/CtlOptions.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "codec/EchoedText.h"
#include "device/RegisterMap.h"
#include "serial/ComPortMap.h"

namespace kv27 {

namespace {

const std::set<std::string> kCommands = {"ports",   "get",     "set",  "watch", "backup",
                                         "restore", "restart", "scan", "find"};

std::optional<long long> WholeNumber(const std::string& t) {
  long long v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size() || t.empty()) return std::nullopt;
  return v;
}

std::optional<double> Decimal(const std::string& t) {
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || end != t.data() + t.size() || t.empty() || !std::isfinite(v)) {
    return std::nullopt;
  }
  return v;
}

// The longest timeout and interval: a day.
constexpr double kMaxDurationMs = 24.0 * 3600 * 1000;
// The longest pause inside a reply that may be allowed.
constexpr int kMostByteTimeoutMs = 10000;

// "0.5" seconds or "500ms"; whole milliseconds, at least 1 (or 0 when
// allowed), at most kMaxDurationMs.
std::optional<int> DurationMs(std::string t, bool allowZero) {
  double scale = 1000;
  if (t.size() > 2 && t.compare(t.size() - 2, 2, "ms") == 0) {
    t.resize(t.size() - 2);
    scale = 1;
  } else if (t.size() > 1 && t.back() == 's') {
    t.pop_back();
  }
  const auto v = Decimal(t);
  if (!v || *v < 0 || *v * scale > kMaxDurationMs) return std::nullopt;
  const int ms = int(std::llround(*v * scale));
  if (ms == 0 && !allowZero) return std::nullopt;
  return ms;
}

// "1,3,5-8": whole numbers (with an optional COM prefix for ports).
std::optional<std::vector<long long>> List(const std::string& text, bool com) {
  std::vector<long long> out;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos
                                                                           : comma - start);
    const size_t dash = item.find('-', 1);
    const auto one = [&](const std::string& s) -> std::optional<long long> {
      if (com) {
        if (auto n = ParseComNumber(s)) return *n;
        return std::nullopt;
      }
      return WholeNumber(s);
    };
    if (dash != std::string::npos) {
      const auto a = one(item.substr(0, dash)), b = one(item.substr(dash + 1));
      if (!a || !b || *a > *b || *b - *a > 1000) return std::nullopt;
      for (long long v = *a; v <= *b; ++v) out.push_back(v);
    } else {
      const auto v = one(item);
      if (!v) return std::nullopt;
      out.push_back(*v);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// "none,even" and "1,2": each item as `one` takes it, each once.
template <typename T, typename One>
std::optional<std::vector<T>> Items(const std::string& text, One one) {
  std::vector<T> out;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const auto v = one(text.substr(start, comma == std::string::npos ? comma : comma - start));
    if (!v) return std::nullopt;
    if (std::find(out.begin(), out.end(), *v) == out.end()) out.push_back(*v);
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

// Stop bits as a PC port sets them: "1" or "2" (or the module's "1.0",
// "2.0"); none for 1.5, which a PC port cannot set.
std::optional<StopBits> PcStopBits(const std::string& value) {
  for (const StopBitsRow& row : StopBitsRows()) {
    if (!row.pcText.empty() && (value == row.pcText || value == row.moduleText)) return row.value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<int> ParseComNumber(const std::string& text) {
  std::string t = text;
  if (t.size() > 3 && (t[0] == 'C' || t[0] == 'c') && (t[1] == 'O' || t[1] == 'o') &&
      (t[2] == 'M' || t[2] == 'm')) {
    t = t.substr(3);
  }
  const auto n = WholeNumber(t);
  if (!n || *n < 1 || *n > 255) return std::nullopt;
  return int(*n);
}

CtlParse ParseCtlOptions(const std::vector<std::string>& args) {
  CtlOptions o;
  const auto fail = [](std::string e) { return CtlParse{std::nullopt, std::move(e)}; };
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (arg.size() < 2 || arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9')) {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      positional.insert(positional.end(), args.begin() + std::ptrdiff_t(i) + 1, args.end());
      break;
    }
    std::optional<std::string> inlineValue;
    if (arg.rfind("--", 0) == 0) {
      if (const size_t eq = arg.find('='); eq != std::string::npos) {
        inlineValue = arg.substr(eq + 1);
        arg.resize(eq);
      }
    } else if (arg.size() > 2) {
      inlineValue = arg.substr(2);  // -p/dev/ttyUSB0
      arg.resize(2);
    }
    const auto flag = [&](bool& target) -> bool {
      if (inlineValue) return false;
      target = true;
      return true;
    };
    if (arg == "-h" || arg == "--help") {
      if (!flag(o.help)) return fail(arg + " takes no value");
      continue;
    }
    if (arg == "--version") {
      if (!flag(o.version)) return fail(arg + " takes no value");
      continue;
    }
    if (arg == "-v") {
      if (!flag(o.verbose)) return fail(arg + " takes no value");
      continue;
    }
    static const std::map<std::string, bool CtlOptions::*> kFlags = {
        {"--json", &CtlOptions::json},
        {"--dry-run", &CtlOptions::dryRun},
        {"--with-line-settings", &CtlOptions::withLineSettings},
        {"--force", &CtlOptions::force},
        {"--all", &CtlOptions::all},
        {"--all-formats", &CtlOptions::allFormats},
    };
    if (const auto f = kFlags.find(arg); f != kFlags.end()) {
      if (!flag(o.*(f->second))) return fail(arg + " takes no value");
      continue;
    }
    static const std::set<std::string> kValued = {"-p", "-b", "-s", "-P", "-a", "-t", "-r",
                                                  "--byte-timeout",
                                                  "--interval", "--count", "--csv", "--from",
                                                  "--to", "--ports", "--rates", "--parity",
                                                  "--stop-bits"};
    if (!kValued.count(arg)) return fail("unknown option " + Echoed(arg));
    std::string value;
    if (inlineValue) {
      value = *inlineValue;
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return fail(arg + " needs a value");
    }
    const auto bad = [&](const std::string& what) {
      return fail(arg + " " + Echoed(value) + ": " + what);
    };
    if (arg == "-p") {
      if (value.empty()) return bad("give a COM number (COM3), a device path or a link");
      o.port = value;
      o.lines.push_back(value);
    } else if (arg == "-b") {
      const auto v = WholeNumber(value);
      const RateRow* rate = v ? FindRate(int32_t(*v)) : nullptr;
      if (!rate) return bad("not a rate; the serial port runs 50 ... 921600 bit/s");
      if (rate->libraryCode < 0) return bad("a PC serial port cannot run this rate");
      o.line.bitRate = rate->bitRate;
    } else if (arg == "-s") {
      const auto s = PcStopBits(value);
      if (!s) return bad("stop bits are 1 or 2 (a PC port cannot set 1.5)");
      o.line.stopBits = *s;
    } else if (arg == "-P") {
      const auto p = ParityOfName(value);
      if (!p) return bad("parity is none, odd or even");
      o.line.parity = *p;
    } else if (arg == "-a") {
      const auto v = WholeNumber(value);
      if (!v || *v < 0 || *v > kMaxStationAddress) return bad("a station address is 0 ... 247");
      o.address = int(*v);
    } else if (arg == "-t") {
      const auto ms = DurationMs(value, false);
      if (!ms) {
        return bad("a timeout is 1 ms to 24 hours, in seconds (0.5) or milliseconds (500ms)");
      }
      o.timeoutMs = *ms;
    } else if (arg == "--byte-timeout") {
      const auto ms = DurationMs(value, false);
      if (!ms || *ms > kMostByteTimeoutMs) {
        return bad("a byte timeout is 1 ms to 10 s, in seconds (0.05) or milliseconds (50ms)");
      }
      o.byteTimeoutMs = *ms;
    } else if (arg == "-r") {
      const auto v = WholeNumber(value);
      if (!v || *v < 0 || *v > 100) return bad("retries are 0 ... 100");
      o.retries = int(*v);
    } else if (arg == "--interval") {
      const auto ms = DurationMs(value, true);
      if (!ms) {
        return bad("an interval is 0 to 24 hours, in seconds (0.5; 0 for as fast as the line "
                   "allows) or milliseconds (500ms)");
      }
      o.intervalMs = *ms;
    } else if (arg == "--count") {
      const auto v = WholeNumber(value);
      if (!v || *v < 1) return bad("a count is 1 or more");
      o.count = long(*v);
    } else if (arg == "--csv") {
      if (value.empty()) return bad("give a file");
      o.csv = value;
    } else if (arg == "--from" || arg == "--to") {
      const auto v = WholeNumber(value);
      if (!v || *v < kMinStationAddress || *v > kMaxStationAddress) {
        return bad("a station address is 1 ... 247");
      }
      (arg == "--from" ? o.from : o.to) = int(*v);
    } else if (arg == "--ports") {
      const auto list = List(value, true);
      if (!list) return bad("ports are a list such as COM1,COM3 or 1-16");
      o.ports.clear();
      for (long long v : *list) o.ports.push_back(int(v));
    } else if (arg == "--rates") {
      const auto list = List(value, false);
      if (!list) return bad("rates are a list such as 9600,19200");
      o.rates.clear();
      for (long long v : *list) {
        const RateRow* rate = FindRate(int32_t(v));
        if (!rate || rate->moduleCode < 0) {
          return bad(std::to_string(v) + " is not a rate of the module");
        }
        o.rates.push_back(int32_t(v));
      }
    } else if (arg == "--parity") {
      const auto list = Items<Parity>(value, [](const std::string& v) { return ParityOfName(v); });
      if (!list) return bad("parities are a list of none, odd and even, such as none,even");
      o.parities = *list;
    } else if (arg == "--stop-bits") {
      const auto list = Items<StopBits>(value, PcStopBits);
      if (!list) return bad("stop bits are a list of 1 and 2 (a PC port cannot set 1.5)");
      o.stopBitsList = *list;
    }
  }
  if (o.help || o.version) return {o, {}};
  if (positional.empty()) return fail("no command given");
  o.command = positional.front();
  o.args.assign(positional.begin() + 1, positional.end());
  if (!kCommands.count(o.command)) return fail("unknown command \"" + Echoed(o.command) + "\"");
  const auto want = [&](size_t n, const char* what) -> std::optional<CtlParse> {
    if (o.args.size() != n) return fail(o.command + " " + what);
    return std::nullopt;
  };
  if (o.lines.size() > 1 && o.command != "get" && o.command != "watch" && o.command != "scan") {
    return fail("several -p are for get, watch and scan; " + o.command + " takes one port");
  }
  if (o.command == "get" || o.command == "set") {
    if (o.args.empty()) {
      return fail(o.command == "get" ? "get needs setting names, or all"
                                     : "set needs NAME=VALUE pairs");
    }
  } else if (o.command == "backup" || o.command == "restore") {
    if (auto e = want(1, "needs one FILE")) return *e;
  } else if (auto e = want(0, "takes no arguments")) {
    return *e;
  }
  if (o.from > o.to) return fail("--from " + std::to_string(o.from) + " is above --to " +
                                 std::to_string(o.to));
  if (o.ports.empty()) {
    for (int n = 1; n <= kSearchedComPorts; ++n) o.ports.push_back(n);
  }
  if (o.rates.empty()) {
    const auto rates = SearchRates();
    o.rates.assign(rates.begin(), rates.end());
  }
  // find's character formats: those asked for, else every one a PC port
  // can set with --all-formats, else the line's (-P, -s).
  if (o.parities.empty()) {
    if (o.allFormats) {
      for (const ParityRow& row : ParityRows()) o.parities.push_back(row.value);
    } else {
      o.parities.push_back(o.line.parity);
    }
  }
  if (o.stopBitsList.empty()) {
    if (o.allFormats) {
      for (const StopBitsRow& row : StopBitsRows()) {
        if (row.sioBits >= 0) o.stopBitsList.push_back(row.value);
      }
    } else {
      o.stopBitsList.push_back(o.line.stopBits);
    }
  }
  return {o, {}};
}

std::string CtlUsage() {
  return R"(usage: kv27ctl [options] COMMAND [ARGS...]

The KV27 on a serial line, by name.

Commands:
  ports                      the COM numbers and the device or address behind each
  get NAME[.chN]... | all    values in the window's units (NAME alone: both channels)
  set NAME[.chN]=VALUE... [--force]
                             write in the units get shows, then read back and compare
                             (list settings: the code or the text, rate=5 or rate=9600)
  watch [--interval S] [--count N] [--csv FILE]
                             both channels' readings, repeatedly (--interval 0:
                             as fast as the line allows; Ctrl-C ends with a summary)
  backup FILE                every kept setting, the hardware ID and the time, as JSON
  restore FILE [--dry-run] [--with-line-settings] [--force]
                             write what differs from FILE, then read back
  restart                    send the restart code
  scan [--from 1] [--to 247] the station addresses that answer
  find [--ports LIST] [--rates LIST] [--parity LIST] [--stop-bits LIST]
       [--all-formats] [--all]
                             the port and rate search (default COM1-COM16, every rate,
                             8N1 or -P/-s; --all-formats: every parity and stop bits;
                             --all: every port with a module, not only the first)

Options:
  -p PORT    COM3, a device path or a link, tcp://HOST:PORT (RTU over TCP) or
             mbtcp://HOST:PORT (Modbus TCP) (default COM1); get, watch and
             scan take several, and work them all at once
  -b RATE    bit/s (default 9600)
  -s STOP    stop bits, 1 or 2 (default 1)
  -P PARITY  none, odd or even (default none)
  -a ADDR    station address 0-247 (default 1)
  -t TIME    response timeout, seconds or with ms (default 1 s)
  --byte-timeout TIME
             the longest pause inside a reply (default 50ms: USB adapters
             hand replies over in pieces)
  -r N       retries (default 0)
  --json     machine-readable output
  -v         every frame on stderr with a timestamp and its direction
  --force    set, restore: write a line kv27ctl cannot open (56000, 1.5 stop bits)
  -h, --help this text; --version the version

Exit status: 0 done, 1 the module did not answer as asked, 2 bad usage,
3 the port could not be opened.
)";
}

}  // namespace kv27
