/*
 * Holds the command line's options as one table, where each row joins an option's name, value word
 * and help text with the function that checks a value and stores it in CtlOptions. FindCtlOption
 * picks a row by name and CtlOptionRows hands out the whole table. A row's function returns an
 * empty result on success or a Problem that says what would have been taken. Each function judges
 * its own value alone, so what options mean together is not settled here. The help strings are
 * built from the same constants and helpers as the checks, and must stand above the table that
 * uses them.
 */
#include "ctl/CtlOptionTable.h"

#include <QString>
#include <array>
#include <limits>

#include "ctl/CtlOptions.h"
#include "ctl/CtlValues.h"
#include "ctl/RegisterArgs.h"
#include "device/StationAddress.h"
#include "master/ModbusMaster.h"
#include "mqtt/BrokerClient.h"
#include "serial/BaudTable.h"
#include "serial/system/SystemSerialLibrary.h"

namespace kv27 {

namespace {

// The longest pause inside a reply that may be allowed.
constexpr int kMostByteTimeoutMs = 10000;

// For options without a value: it cannot fail, and giving the option twice is the same as giving
// it once.
Result<void> Set(bool& flag) {
  flag = true;
  return {};
}

// An RTS delay: whole ms from 0 to the most the kernel's RS-485 mode takes.
Result<void> RtsDelay(int& delayMs, const std::string& value) {
  // The range is checked on the number as parsed, before the cast to int, so the cast cannot
  // change it. On a refusal delayMs keeps its value.
  const auto ms = WholeNumber(value);
  if (!ms || *ms < 0 || *ms > kMostRtsDelayMs) {
    return Problem{"an RTS delay is 0 ... " + std::to_string(kMostRtsDelayMs) + " ms"};
  }
  delayMs = int(*ms);
  return {};
}

// A station address of the bus; with `withLoneModule` 0 too (-a: a lone
// module answers 0 whatever its own).
Result<int> StationOf(const std::string& value, bool withLoneModule = false) {
  // Leaves out 0 unless the caller asks for it. Only -a with a single address does; station lists,
  // --from, --to and the addresses for new modules take real station addresses only.
  const auto v = WholeNumber(value);
  if (!v || !IsStationAddress(*v, withLoneModule)) {
    return Problem{"a station address is " + StationRangeText(" ... ", withLoneModule)};
  }
  return int(*v);
}

// A file's name, kept.
Result<void> FileOf(std::string& into, const std::string& value) {
  // Checks only that a name was given. The file is not opened here, so one that does not exist is
  // not noticed at this point.
  if (value.empty()) return Problem{"give a file"};
  into = value;
  return {};
}

// A name that stands as one level of a topic.
Result<void> TopicLevel(const std::string& value) {
  // In MQTT a slash parts the levels of a topic, and + and # are wildcards that a published topic
  // may not hold. "hall-2" is taken, "hall/2" is not.
  if (value.empty() || value.find_first_of("/+#") != std::string::npos) {
    return Problem{"a name is one topic level, without /, + and #"};
  }
  return {};
}

// The usage's words that name the station range, made from it.
const std::string kAddressHelp = "station address " + StationRangeText("-", true) + " (default " +
                                 std::to_string(kDefaultStationAddress) +
                                 ");\npublish takes several: 1,2,5-8";
// Objects in one file are initialised in the order they stand, so these strings have to come
// before kRows. The two station numbers also serve as the value words of --from and --to.
const std::string kFirstStation = std::to_string(kMinStationAddress);
const std::string kLastStation = std::to_string(kMaxStationAddress);
const std::string kFromHelp = "the first station address (default " + kFirstStation + ")";
const std::string kToHelp = "the last station address (default " + kLastStation + ")";

// -p's words: how a serial port is named on this system, and the network.
const std::string kPortHelp =
    std::string(SerialPortForms()) +
    ",\ntcp://HOST:PORT (RTU over TCP) or mbtcp://HOST:PORT (Modbus TCP)\n"
    "(default COM1); get, watch and scan take several, and work them\n"
    "all at once; find searches the ports given in turn";
const std::string kNoPort =
    std::string("give a port: ") + SerialPortForms() + ", or a network address";

// The rows. A value's problem says what is taken; the parser puts the
// option and the value given before it.
const std::array kRows = {
    CtlOption{"-p", "", "PORT", kPortHelp, true, true,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                // An empty value can come from an unset shell variable; it gets the list of port
                // forms and not a later open failure.
                if (v.empty()) return Problem{kNoPort};
                // port holds the last one given and lines holds all of them in order, repeats
                // included: -p COM1 -p COM3 leaves COM3 in port and both in lines.
                o.port = v;
                o.lines.push_back(v);
                return {};
              }},
    CtlOption{"-b", "", "RATE", "bit/s (default 9600)", true, true,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                const auto n = WholeNumber(v);
                // Two refusals are kept apart: a number that has no row in the rate table, and a
                // rate of the table for which GetBaudCode has no code on a PC port. The value
                // stored is the row's own.
                const RateRow* rate = n ? FindRate(int32_t(*n)) : nullptr;
                if (!rate) return Problem{"not a rate; the serial port runs 50 ... 921600 bit/s"};
                if (GetBaudCode(rate->bitRate) < 0) return Problem{"a PC serial port cannot run this rate"};
                o.line.bitRate = rate->bitRate;
                return {};
              }},
    CtlOption{"-s", "", "STOP", "stop bits, 1 or 2 (default 1)", true, true,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                // Takes only the stop bits a PC port can set and passes on the helper's own
                // problem text. --set-stop-bits uses another helper, since a module can also have
                // 1.5.
                const auto s = PcStopBits(v);
                if (!s) return s.problem();
                o.line.stopBits = *s;
                return {};
              }},
    CtlOption{"-P", "", "PARITY", "none, odd or even (default none)", true, true,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                const auto p = ParityOfName(v);
                if (!p) return Problem{"parity is none, odd or even"};
                o.line.parity = *p;
                return {};
              }},
    CtlOption{"-a", "", "ADDR", kAddressHelp, true, true,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                // A comma, or a dash after the first character, makes the value a list. The search
                // for the dash starts at 1 so that "-3" is read as one negative number and refused
                // as an address, not taken for a range.
                if (v.find(',') != std::string::npos || v.find('-', 1) != std::string::npos) {
                  const auto list = NumberList(v, false);
                  if (!list) return list.problem();
                  // A list replaces what an earlier -a gave and is not added to it. "1,2,5-8"
                  // leaves 1, 2, 5, 6, 7 and 8 in stations.
                  o.stations.clear();
                  for (long long n : *list) {
                    // Each number goes through the same check as a single address, but without 0:
                    // a lone module's address makes no sense among several stations, so "0,1" is
                    // refused.
                    const auto station = StationOf(std::to_string(n));
                    if (!station) return station.problem();
                    o.stations.push_back(*station);
                  }
                  // Commands that work with one station use the first of the list. This relies on
                  // NumberList giving at least one number when it succeeds.
                  o.address = o.stations.front();
                  return {};
                }
                const auto n = StationOf(v, true);
                if (!n) return n.problem();
                o.address = *n;
                // stations is kept in step with address, so code that walks the list finds a
                // single address there too.
                o.stations = {*n};
                return {};
              }},
    CtlOption{"-t", "", "TIME", "response timeout, seconds or with ms (default 1 s)", true, true,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                // The second argument says whether 0 is taken. It is false here, as a wait of no
                // time could never see a reply; --interval and --copy-window pass true.
                const auto ms = DurationMs(v, false);
                if (!ms) {
                  return Problem{
                      "a timeout is 1 ms to 24 hours, in seconds (0.5) or milliseconds (500ms)"};
                }
                o.timeoutMs = *ms;
                return {};
              }},
    CtlOption{"--byte-timeout", "", "TIME",
              "the longest pause inside a reply (default 50ms: USB adapters\n"
              "hand replies over in pieces)",
              true, true,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                const auto ms = DurationMs(v, false);
                // DurationMs allows far longer times, so the tighter limit for a pause inside a
                // reply is checked here, in ms: "10s" or less passes, "11000ms" does not.
                if (!ms || *ms > kMostByteTimeoutMs) {
                  return Problem{
                      "a byte timeout is 1 ms to 10 s, in seconds (0.05) or milliseconds (50ms)"};
                }
                o.byteTimeoutMs = *ms;
                return {};
              }},
    CtlOption{"--copy-window", "", "TIME",
              "how long after a reply a copy of it may still begin (default\n"
              "5ms; 0 to 1 s): the quiet before each request and after each read",
              true, true,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                const auto ms = DurationMs(v, true);
                // 0 is a proper value here, and the upper limit is the master's own constant, so
                // the option cannot ask for more than the master names as its most.
                if (!ms || *ms > ModbusMaster::kMostCopyWindowMs) {
                  return Problem{
                      "a copy window is 0 to 1 s, in seconds (0.005) or milliseconds (5ms)"};
                }
                o.copyWindowMs = *ms;
                return {};
              }},
    CtlOption{"--rs485", "", "kernel|rts-on-send|rts-after-send|off",
              "RS-485 direction control (default off): the kernel's RS-485 mode\n"
              "of the port, or RTS driven by kv27ctl around each request, high\n"
              "(rts-on-send) or low (rts-after-send) while it is sent",
              true, true,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                // Sets only the mode. The two delays have options of their own and write other
                // fields of rs485, so the three can be given in any order.
                const auto mode = Rs485ModeOfName(v);
                if (!mode) return Problem{"RS-485 direction is kernel, rts-on-send, rts-after-send or off"};
                o.rs485.mode = *mode;
                return {};
              }},
    CtlOption{"--rts-delay-before", "", "MS",
              "ms RTS is at its sending level before the first byte (default 0)", true, true,
              [](CtlOptions& o, const std::string& v) { return RtsDelay(o.rs485.delayBeforeMs, v); }},
    CtlOption{"--rts-delay-after", "", "MS",
              "ms RTS stays at its sending level after the last byte (default 0)", true, true,
              [](CtlOptions& o, const std::string& v) { return RtsDelay(o.rs485.delayAfterMs, v); }},
    CtlOption{"-r", "", "N", "retries (default 0)", true, true,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                const auto n = WholeNumber(v);
                if (!n || *n < 0 || *n > 100) return Problem{"retries are 0 ... 100"};
                o.retries = int(*n);
                // Records that the option was given, so that an explicit "-r 0" can be told from
                // the default, which is 0 as well.
                o.retriesGiven = true;
                return {};
              }},
    CtlOption{"--json", "", "", "machine-readable output", true, true,
              [](CtlOptions& o, const std::string&) { return Set(o.json); }},
    CtlOption{"-v", "", "", "every frame on stderr with a timestamp and its direction", true, true,
              [](CtlOptions& o, const std::string&) { return Set(o.verbose); }},
    CtlOption{"--force", "", "",
              "write a line kv27ctl cannot open (56000, 1.5 stop bits);\n"
              "write: a register the map has as read only",
              false, true, [](CtlOptions& o, const std::string&) { return Set(o.force); }},
    CtlOption{"-h", "--help", "", "this text; --version the version", true, true,
              [](CtlOptions& o, const std::string&) { return Set(o.help); }},
    CtlOption{"--version", "", "", "the version", true, false,
              [](CtlOptions& o, const std::string&) { return Set(o.version); }},
    // The commands' own options, told in their commands' help.
    CtlOption{"--interval", "", "S", "the time between samples (0: as fast as the line allows)",
              false, false,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                // 0 is taken and stored as 0, which the watch reads as no pause: the next sample
                // starts as soon as the last one is in.
                const auto ms = DurationMs(v, true);
                if (!ms) {
                  return Problem{
                      "an interval is 0 to 24 hours, in seconds (0.5; 0 for as fast as the line "
                      "allows) or milliseconds (500ms)"};
                }
                o.intervalMs = *ms;
                return {};
              }},
    CtlOption{"--count", "", "N", "stop after N samples", false, false,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                const auto n = WholeNumber(v);
                // 0 is refused, as a watch checks the count only after a sample and could not stop
                // before the first. Without the option no count is set and the watch runs until it
                // is stopped.
                if (!n || *n < 1) return Problem{"a count is 1 or more"};
                o.count = long(*n);
                return {};
              }},
    CtlOption{"--csv", "", "FILE", "write the samples to FILE too, with a header row", false, false,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                // Only the name is kept. The watch opens the file when it starts and empties it if
                // it exists.
                if (v.empty()) return Problem{"give a file"};
                o.csv = v;
                return {};
              }},
    CtlOption{"--no-reconnect", "", "", "read a lost line no more (else: open its port again)",
              false, false, [](CtlOptions& o, const std::string&) { return Set(o.noReconnect); }},
    CtlOption{"--dry-run", "", "", "show what would be written, write nothing", false, false,
              [](CtlOptions& o, const std::string&) { return Set(o.dryRun); }},
    CtlOption{"--with-line-settings", "", "",
              "write the station address, rate, stop bits and parity too", false, false,
              [](CtlOptions& o, const std::string&) { return Set(o.withLineSettings); }},
    CtlOption{"--from", "", kFirstStation, kFromHelp, false, false,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                // 0 is refused here, unlike with -a. The two ends of the range are not compared,
                // since --to may still follow on the command line.
                const auto n = StationOf(v);
                if (!n) return n.problem();
                o.from = *n;
                return {};
              }},
    CtlOption{"--to", "", kLastStation, kToHelp, false, false,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                const auto n = StationOf(v);
                if (!n) return n.problem();
                o.to = *n;
                return {};
              }},
    CtlOption{"--ports", "", "LIST", "the ports to search (default COM1-COM16)", false, false,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                // With true the entries may carry the COM prefix, so "COM1,COM3" gives 1 and 3,
                // and "1-16" gives sixteen numbers. The helper's own problem text is replaced by
                // one that speaks of ports.
                const auto list = NumberList(v, true);
                if (!list) return Problem{"ports are a list such as COM1,COM3 or 1-16"};
                // Cleared only after the list was read, so a list that cannot be read leaves the
                // earlier ports as they were. A second --ports replaces the first.
                o.ports.clear();
                for (long long n : *list) o.ports.push_back(int(n));
                return {};
              }},
    CtlOption{"--rates", "", "LIST", "the rates to try (default every rate of the search)", false,
              false,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                const auto list = NumberList(v, false);
                if (!list) return Problem{"rates are a list such as 9600,19200"};
                o.rates.clear();
                for (long long n : *list) {
                  const RateRow* rate = FindRate(int32_t(n));
                  // Having a row in the table is not enough: a negative moduleCode marks a rate
                  // the module cannot be set to, and searching at it would find nothing. The
                  // problem names the rate at fault, as the list may hold many.
                  if (!rate || rate->moduleCode < 0) {
                    return Problem{std::to_string(n) + " is not a rate of the module"};
                  }
                  o.rates.push_back(int32_t(n));
                }
                return {};
              }},
    CtlOption{"--parity", "", "LIST", "the parities to try (default -P's)", false, false,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                const auto list = ParityList(v);
                if (!list) {
                  return Problem{"parities are a list of none, odd and even, such as none,even"};
                }
                // The list is replaced as a whole, so the last --parity counts.
                o.parities = *list;
                return {};
              }},
    CtlOption{"--stop-bits", "", "LIST", "the stop bits to try (default -s's)", false, false,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                // Only 1 and 2 are taken, since the search itself runs through a PC port. The
                // modules' own setting, with 1.5, is --set-stop-bits.
                const auto list = PcStopBitsList(v);
                if (!list) {
                  return Problem{"stop bits are a list of 1 and 2 (a PC port cannot set 1.5)"};
                }
                o.stopBitsList = *list;
                return {};
              }},
    CtlOption{"--all-formats", "", "", "try every parity and stop bits a PC port can set", false,
              false, [](CtlOptions& o, const std::string&) { return Set(o.allFormats); }},
    CtlOption{"--all", "", "", "every port with a module, not only the first", false, false,
              [](CtlOptions& o, const std::string&) { return Set(o.all); }},
    CtlOption{"--first-address", "", "N", "the station address the first module gets", false, false,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                // This is the address to be given out first, so it must be a real station address:
                // 0 would not tell the modules on a bus apart.
                const auto n = StationOf(v);
                if (!n) return n.problem();
                o.firstAddress = *n;
                return {};
              }},
    CtlOption{"--from-address", "", "A",
              "the station address new modules answer at; they stay on the bus", false, false,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                const auto n = StationOf(v);
                if (!n) return n.problem();
                // Kept apart from address and stations, so that -a and --from-address do not
                // overwrite each other.
                o.fromAddress = *n;
                return {};
              }},
    CtlOption{"--report", "", "FILE", "the CSV report, a row a module; continued when it exists",
              false, false,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                // Here too only the name is checked; whether the report is begun or continued is
                // not decided by the option.
                if (v.empty()) return Problem{"give a file"};
                o.report = v;
                return {};
              }},
    CtlOption{"--set-rate", "", "RATE", "the rate the modules get", false, false,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                const auto n = WholeNumber(v);
                // Asks what the module can be set to, not what a PC port can run, so the rates
                // taken here may differ from those of -b.
                if (!n || !ModuleRateCode(int32_t(*n))) return Problem{"not a rate of the module"};
                o.setRate = int32_t(*n);
                return {};
              }},
    CtlOption{"--set-stop-bits", "", "STOP", "the stop bits the modules get: 1, 1.5 or 2", false,
              false,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                // Unlike -s this takes 1.5, because the value is written to the module and not set
                // on the PC's port.
                const auto s = StopBitsOfName(v);
                if (!s) return Problem{"stop bits are 1, 1.5 or 2"};
                o.setStopBits = *s;
                return {};
              }},
    CtlOption{"--set-parity", "", "PARITY", "the parity the modules get", false, false,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                const auto p = ParityOfName(v);
                if (!p) return Problem{"parity is none, odd or even"};
                // Stored apart from line.parity: -P is the parity to talk with, this is the one
                // the modules are to have afterwards.
                o.setParity = *p;
                return {};
              }},
    CtlOption{"--reuse-failed", "", "", "give the addresses of failed modules again", false, false,
              [](CtlOptions& o, const std::string&) { return Set(o.reuseFailed); }},
    CtlOption{"--restart-wait", "", "TIME",
              "the longest a restarted module takes to answer (default 3 s)", false, false,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                const auto ms = DurationMs(v, false);
                // 0 is refused, as a module that restarts needs some time before it can answer.
                if (!ms) return Problem{"a wait is 1 ms to 24 hours, in seconds (3) or milliseconds"};
                o.restartWaitMs = *ms;
                return {};
              }},
    CtlOption{"--input", "", "", "read input registers (function 04), not holding ones (03)", false,
              false, [](CtlOptions& o, const std::string&) { return Set(o.inputRegisters); }},
    CtlOption{"--format", "", "FORMAT",
              "read, write: register values as u16 (default), s16 or hex;\n"
              "publish: the payloads, json (default) or sparkplug",
              false, false,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                // One option serves two settings. The payload words are tried first, and all else
                // goes to the register formats: "sparkplug" touches only publish.format, "hex"
                // only registerFormat.
                if (v == "json" || v == "sparkplug") {
                  o.publish.format = v;
                  // Each of the two settings has its own mark, so a command can tell that --format
                  // was given with a word meant for the other kind of command.
                  o.publish.formatGiven = true;
                  return {};
                }
                const auto f = RegisterFormatOf(v);
                // The register helper knows only its own formats, so the payload words are added
                // to its text to name everything the option takes.
                if (!f) return Problem{f.text() + "; or json or sparkplug for publish"};
                o.registerFormat = *f;
                o.registerFormatGiven = true;
                return {};
              }},
    // publish
    CtlOption{"--broker", "", "URL", "the MQTT broker: mqtt://HOST:PORT, mqtts://HOST:PORT (TLS)",
              false, false,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                // Parsed only to refuse a bad URL at once with the parser's own reason; the parsed
                // form is dropped and the text is what is kept.
                if (const auto a = ParseBrokerUrl(v); !a) return a.problem();
                o.publish.broker = v;
                return {};
              }},
    CtlOption{"--config", "", "FILE", "the lines, stations, broker and the rest from FILE (JSON)",
              false, false,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                // The file is not read here, so mistakes inside it cannot show while the command
                // line is being parsed.
                if (v.empty()) return Problem{"give a file"};
                o.publish.config = v;
                return {};
              }},
    CtlOption{"--ca-file", "", "FILE", "the authorities the broker's certificate is checked with",
              false, false, [](CtlOptions& o, const std::string& v) { return FileOf(o.publish.caFile, v); }},
    CtlOption{"--cert", "", "FILE", "this client's certificate (PEM), with --key", false, false,
              [](CtlOptions& o, const std::string& v) { return FileOf(o.publish.certFile, v); }},
    CtlOption{"--key", "", "FILE", "this client's private key (PEM)", false, false,
              [](CtlOptions& o, const std::string& v) { return FileOf(o.publish.keyFile, v); }},
    CtlOption{"--insecure", "", "", "do not verify the broker's certificate (said in every log line)",
              false, false, [](CtlOptions& o, const std::string&) { return Set(o.publish.insecure); }},
    CtlOption{"--username", "", "NAME", "the broker's user name (or KV27_MQTT_USERNAME)", false, false,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                // Any text but an empty one is taken. A user name does not become part of a topic,
                // so TopicLevel's rule does not apply.
                if (v.empty()) return Problem{"give a name"};
                o.publish.username = v;
                return {};
              }},
    CtlOption{"--password-file", "", "FILE",
              "the password, the file's first line (or KV27_MQTT_PASSWORD)", false, false,
              [](CtlOptions& o, const std::string& v) { return FileOf(o.publish.passwordFile, v); }},
    CtlOption{"--name", "", "NAME", "the publisher's name in topics (default the host's)", false, false,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                // On failure the helper's result is returned as it is, so --name, --group and
                // --line-name all refuse with the same words.
                if (const auto n = TopicLevel(v); !n) return n;
                o.publish.name = v;
                return {};
              }},
    CtlOption{"--group", "", "ID", "the Sparkplug B group id (default kv27)", false, false,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                if (const auto n = TopicLevel(v); !n) return n;
                o.publish.group = v;
                return {};
              }},
    CtlOption{"--topic-prefix", "", "PREFIX", "the topics' first levels (default kv27)", false, false,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                // Unlike a name, a prefix may have several levels, but none may be empty:
                // "site/kv27" passes, while "/kv27", "kv27/" and "site//kv27" would each make an
                // empty level and are refused.
                if (v.empty() || v.front() == '/' || v.back() == '/' ||
                    v.find_first_of("+#") != std::string::npos || v.find("//") != std::string::npos) {
                  return Problem{"a prefix is topic levels without + and #, such as site/kv27"};
                }
                o.publish.prefix = v;
                return {};
              }},
    CtlOption{"--line-name", "", "NAME", "the next line's name in topics (once per -p, in order)",
              false, false,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                if (const auto n = TopicLevel(v); !n) return n;
                // Added and not replaced: the place in the list ties a name to its line, so the
                // second --line-name belongs to the second -p.
                o.publish.lineNames.push_back(v);
                return {};
              }},
    CtlOption{"--deadband", "", "N",
              "publish a sample when a reading moved by N since the last\none (default 0: every sample)",
              false, false,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                bool ok = false;
                const double d = QString::fromStdString(v).toDouble(&ok);
                if (!ok || d < 0 || d > 6553.5) return Problem{"a deadband is 0 to 6553.5"};
                o.publish.deadband = d;
                return {};
              }},
    CtlOption{"--heartbeat", "", "S", "publish at least every S seconds, within the deadband too",
              false, false,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                const auto ms = DurationMs(v, false);
                // 0 is refused: a heartbeat of no time would ask for publishing without a pause.
                if (!ms) return Problem{"a heartbeat is 1 ms to 24 hours, in seconds (60) or ms"};
                o.publish.heartbeatMs = *ms;
                return {};
              }},
    CtlOption{"--queue", "", "N|NMiB",
              "samples kept while the broker is away (default 100000), or a\nsize in MiB; the oldest dropped beyond",
              false, false,
              [](CtlOptions& o, const std::string& v) -> Result<void> {
                std::string n = v;
                // The length must be more than 3, so a bare "MiB" keeps its text and is then
                // refused as not being a number.
                const bool mib = n.size() > 3 && n.compare(n.size() - 3, 3, "MiB") == 0;
                if (mib) n.resize(n.size() - 3);
                const auto count = WholeNumber(n);
                // The upper limit depends on the unit, so the suffix has to be taken off before
                // the number is judged. "70000" is a good count of samples, "70000MiB" is over the
                // 65536 allowed.
                if (!count || *count < 1 || *count > (mib ? 65536 : 100000000)) {
                  return Problem{"a queue is 1 to 100000000 samples, or 1MiB to 65536MiB"};
                }
                // Only one of the two limits is in force. "16MiB" gives 16777216 bytes and the
                // largest size_t as the sample count, so the bytes decide; "500" gives 500 samples
                // and leaves the bytes at 0.
                o.publish.queueSamples = mib ? std::numeric_limits<size_t>::max() : size_t(*count);
                o.publish.queueBytes = mib ? size_t(*count) << 20 : 0;
                return {};
              }},
    CtlOption{"--allow-writes", "", "", "take the writes asked for on the broker (.../set)", false,
              false, [](CtlOptions& o, const std::string&) { return Set(o.publish.allowWrites); }},
};

}  // namespace

// The span points into the table itself, which lasts as long as the program. The table is built at
// start-up, so initialisers of other files must not rely on it. The rows come in the order they
// stand above.
std::span<const CtlOption> CtlOptionRows() { return kRows; }

// Looks through the rows from the top and returns the first that matches, so a name used twice
// would hide the later row. The pointer leads into the table and is not to be freed; it is null
// for an unknown name, which callers have to check.
const CtlOption* FindCtlOption(std::string_view name) {
  for (const CtlOption& row : kRows) {
    if (row.is(name)) return &row;
  }
  return nullptr;
}

}  // namespace kv27
