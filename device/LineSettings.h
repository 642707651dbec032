#pragma once
// The line settings of the KV27 and of the PC's serial port, written once:
// every rate either side knows, with the module's codes, the stop-bit and
// parity choices with the module's codes, and the character timing that
// follows from them. The window's lists, the automatic search, the simulated
// module and kv27ctl all take their values from here; the serial library's
// own codes for them (rate codes, mode bits) are the seam's, in
// serial/BaudTable.h and serial/SioModes.h.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kv27 {

// The time the module may take from the end of a request to the first bit of
// its reply: what the automatic search, the address scan and kv27ctl find
// allow it.
inline constexpr int kTurnaroundAllowanceMs = 100;

// One rate. `moduleCode` is the value of the module's rate register for it,
// which is also its index in the window's two rate lists (Combt, bt), -1 when
// the module does not have it.
struct RateRow {
  int32_t bitRate;
  int moduleCode;
  bool searched;  // tried by the automatic search, in table order
};

// Every rate, ascending: the PC's 20 (50 ... 921600 bit/s) and the
// module's 12 (300 ... 115200, codes 0 ... 11, with 43000 and 56000, which
// only the module has).
std::span<const RateRow> Rates();
const RateRow* FindRate(int32_t bitRate);
const RateRow* RateOfModuleCode(int code);
// The module's rates in code order (the window's rate lists), and the rates
// the automatic search tries, in the order it tries them.
std::span<const int32_t> ModuleRates();
std::span<const int32_t> SearchRates();

// Stop bits, by the module's code (the value of its stop-bit register and the
// index in the window's module list usart_stop).
enum class StopBits : uint8_t { kOne = 0, kOneAndHalf = 1, kTwo = 2 };
// Parity, by the module's code (parity register, index in usart_PS).
enum class Parity : uint8_t { kNone = 0, kOdd = 1, kEven = 2 };

struct StopBitsRow {
  StopBits value;
  std::string_view moduleText;  // "1.0", "1.5", "2.0": the module list's item
  std::string_view name;        // "1", "1.5", "2": command lines, "9600 8N1.5"
  double bits;                  // on the line: 1, 1.5, 2
  int pcIndex;                  // index in the window's PC stop-bit list, or -1: a PC
                                // port cannot set it
  std::string_view pcText;      // that list's item ("1", "2"), or ""
};
struct ParityRow {
  Parity value;
  std::string_view moduleText;  // "NONE", "ODD", "EVEN"
  std::string_view pcText;      // "None", "Odd", "Even": the PC list's item
  std::string_view name;        // "none", "odd", "even": command line, files
  char letter;                  // 'N', 'O', 'E' as in "9600 8N1"
};

std::span<const StopBitsRow> StopBitsRows();  // in module-code order
std::span<const ParityRow> ParityRows();      // in module-code order (= PC list order)
const StopBitsRow& Row(StopBits s);
const ParityRow& Row(Parity p);
std::optional<StopBits> StopBitsOfCode(int moduleCode);
std::optional<Parity> ParityOfCode(int moduleCode);
// The stop bits of the window's PC list index, or none for another index.
std::optional<StopBits> StopBitsOfPcIndex(int pcIndex);
std::optional<Parity> ParityOfName(std::string_view name);      // "none", "odd", "even"
std::optional<StopBits> StopBitsOfName(std::string_view name);  // "1", "1.5", "2"
// How many codes the module has for each (0 ... count - 1).
inline constexpr int kStopBitCodeCount = int(StopBits::kTwo) + 1;
inline constexpr int kParityCodeCount = int(Parity::kEven) + 1;

// A character format on the line: 8 data bits always.
struct LineFormat {
  int32_t bitRate = 9600;
  StopBits stopBits = StopBits::kOne;
  Parity parity = Parity::kNone;
  bool operator==(const LineFormat&) const = default;
};
// Bits of one character: start, 8 data, parity if any, stop bits.
double CharBits(const LineFormat& f);
// Milliseconds that one character / `bytes` characters take on the line.
double CharTimeMs(const LineFormat& f);
double LineTimeMs(const LineFormat& f, int bytes);
// The silence that ends an RTU frame: 3.5 character times, and 1.75 ms above
// 19200 bit/s (the usual fixed value, since 3.5 characters get shorter there
// than a receiver can time reliably).
double FrameGapMs(const LineFormat& f);

// The module's rate code of `bitRate`, or none when the module lacks it.
std::optional<int> ModuleRateCode(int32_t bitRate);
// True when the module can run `f`: a module rate, stop bits and parity of
// the module's codes.
bool IsModuleLine(const LineFormat& f);
// "9600 8N1", "115200 8E1.5": rate, data bits, parity letter, stop bits.
std::string LineText(const LineFormat& f);

// The module's line as delivered: 9600 bit/s, 8N1.
inline constexpr LineFormat kDefaultLine{};
// How many rate codes the module has (0 ... 11).
inline constexpr int kModuleRateCount = 12;
// The rate code of kDefaultLine (5).
inline const int kDefaultRateCode = ModuleRateCode(kDefaultLine.bitRate).value_or(-1);

}  // namespace kv27
