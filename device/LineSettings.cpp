/*
 * Keeps one table each for line rates, stop bits and parity, and answers lookups by rate, code,
 * name or list index from them. The module's rate list and the search list are filtered out of the
 * rate table at compile time, so editing a row there changes both. A lookup that matches nothing
 * returns null or no value. The character timing takes its stop-bit length from the same rows that
 * the names come from.
 */
#include "device/LineSettings.h"

#include <algorithm>
#include <array>

namespace kv27 {

namespace {

// bit/s, module code, searched.
constexpr std::array<RateRow, 22> kRates = {{
    {50, -1, false},     {75, -1, false},     {110, -1, false},   {134, -1, false},
    {150, -1, false},    {300, 0, true},      {600, 1, true},     {1200, 2, true},
    {1800, -1, false},   {2400, 3, true},     {4800, 4, true},    {7200, -1, false},
    {9600, 5, true},     {19200, 6, true},    {38400, 7, true},   {43000, 8, false},
    {56000, 9, true},    {57600, 10, true},   {115200, 11, true}, {230400, -1, false},
    {460800, -1, false}, {921600, -1, false},
}};

// N has to be the number of rows Pick accepts, which is why callers pass Count of the same
// predicate. A larger N would leave zero rates at the end.
template <bool (*Pick)(const RateRow&), size_t N>
constexpr std::array<int32_t, N> Collect() {
  std::array<int32_t, N> out{};
  size_t n = 0;
  for (const RateRow& r : kRates) {
    if (Pick(r)) out[n++] = r.bitRate;
  }
  return out;
}
constexpr bool IsModuleRate(const RateRow& r) { return r.moduleCode >= 0; }
constexpr bool IsSearched(const RateRow& r) { return r.searched; }
constexpr size_t Count(bool (*pick)(const RateRow&)) {
  size_t n = 0;
  for (const RateRow& r : kRates) n += pick(r) ? 1 : 0;
  return n;
}

// Module codes ascend with the rate, so table order is code order.
constexpr auto kModuleRates = Collect<IsModuleRate, Count(IsModuleRate)>();
constexpr auto kSearchRates = Collect<IsSearched, Count(IsSearched)>();
// The position in kModuleRates serves as the module code, so the table and the constant must
// agree: codes 0 to 11 make 12 rates.
static_assert(kModuleRates.size() == size_t(kModuleRateCount));

// Rows stand in the order of the enum values, because Row() uses the value as an index.
constexpr std::array<StopBitsRow, 3> kStopBits = {{
    {StopBits::kOne, "1.0", "1", 1.0, 0, "1"},
    {StopBits::kOneAndHalf, "1.5", "1.5", 1.5, -1, ""},
    {StopBits::kTwo, "2.0", "2", 2.0, 1, "2"},
}};

static_assert(kStopBits.size() == size_t(kStopBitCodeCount));

constexpr std::array<ParityRow, 3> kParity = {{
    {Parity::kNone, "NONE", "None", "none", 'N'},
    {Parity::kOdd, "ODD", "Odd", "odd", 'O'},
    {Parity::kEven, "EVEN", "Even", "even", 'E'},
}};

static_assert(kParity.size() == size_t(kParityCodeCount));

template <typename Row, size_t N, typename Pred>
const Row* FindIn(const std::array<Row, N>& rows, Pred pred) {
  auto it = std::find_if(rows.begin(), rows.end(), pred);
  return it == rows.end() ? nullptr : &*it;
}

}  // namespace

std::span<const RateRow> Rates() { return kRates; }

const RateRow* FindRate(int32_t bitRate) {
  return FindIn(kRates, [&](const RateRow& r) { return r.bitRate == bitRate; });
}
const RateRow* RateOfModuleCode(int code) {
  // Without this test, -1 would match the first row that has no module code, the one for 50 bit/s.
  if (code < 0) return nullptr;
  return FindIn(kRates, [&](const RateRow& r) { return r.moduleCode == code; });
}
std::span<const int32_t> ModuleRates() { return kModuleRates; }
std::span<const int32_t> SearchRates() { return kSearchRates; }

std::span<const StopBitsRow> StopBitsRows() { return kStopBits; }
std::span<const ParityRow> ParityRows() { return kParity; }
// There is no range check here: a number from outside goes through StopBitsOfCode first.
const StopBitsRow& Row(StopBits s) { return kStopBits[size_t(s)]; }
const ParityRow& Row(Parity p) { return kParity[size_t(p)]; }

std::optional<StopBits> StopBitsOfCode(int moduleCode) {
  if (moduleCode < 0 || moduleCode >= int(kStopBits.size())) return std::nullopt;
  return StopBits(moduleCode);
}
std::optional<Parity> ParityOfCode(int moduleCode) {
  if (moduleCode < 0 || moduleCode >= int(kParity.size())) return std::nullopt;
  return Parity(moduleCode);
}
std::optional<StopBits> StopBitsOfPcIndex(int pcIndex) {
  // The test for pcIndex >= 0 keeps an index of -1, as for no selection, from matching the 1.5
  // row, whose -1 means it has no entry.
  const auto* row = FindIn(
      kStopBits, [&](const StopBitsRow& r) { return r.pcIndex >= 0 && r.pcIndex == pcIndex; });
  if (!row) return std::nullopt;
  return row->value;
}
std::optional<Parity> ParityOfName(std::string_view name) {
  const auto* row = FindIn(kParity, [&](const ParityRow& r) { return r.name == name; });
  if (!row) return std::nullopt;
  return row->value;
}

std::optional<StopBits> StopBitsOfName(std::string_view name) {
  const auto* row = FindIn(kStopBits, [&](const StopBitsRow& r) { return r.name == name; });
  if (!row) return std::nullopt;
  return row->value;
}

std::optional<int> ModuleRateCode(int32_t bitRate) {
  const RateRow* row = FindRate(bitRate);
  // An unknown rate and a known one the module lacks, such as 7200, both end here.
  if (!row || row->moduleCode < 0) return std::nullopt;
  return row->moduleCode;
}

bool IsModuleLine(const LineFormat& f) {
  // The enums are checked as numbers because a cast can put a value into them that has no row.
  return ModuleRateCode(f.bitRate).has_value() && StopBitsOfCode(int(f.stopBits)).has_value() &&
         ParityOfCode(int(f.parity)).has_value();
}

std::string LineText(const LineFormat& f) {
  return std::to_string(f.bitRate) + " 8" + Row(f.parity).letter +
         std::string(Row(f.stopBits).name);
}

double CharBits(const LineFormat& f) {
  // 8N1 gives 1 + 8 + 0 + 1 = 10 bits, 8E1.5 gives 1 + 8 + 1 + 1.5 = 11.5.
  return 1 + 8 + (f.parity == Parity::kNone ? 0 : 1) + Row(f.stopBits).bits;
}
double CharTimeMs(const LineFormat& f) { return CharBits(f) * 1000.0 / double(f.bitRate); }
double LineTimeMs(const LineFormat& f, int bytes) { return CharTimeMs(f) * bytes; }
double FrameGapMs(const LineFormat& f) { return f.bitRate > 19200 ? 1.75 : 3.5 * CharTimeMs(f); }

}  // namespace kv27
