#pragma once
// A profile for tests of commissioning a batch: a backup file whose every
// setting differs from a module as delivered (CH1 4~20mA, CH2 0-10V, both
// scaled 0.0 ... 100.0, offsets 0), with the line settings as delivered.
namespace kv27 {

inline constexpr const char* kCommissionProfileJson = R"({
  "tool": "kv27ctl", "version": "1.1", "time": "2026-12-31T10:00:00.000+00:00",
  "address": 1, "hardware-id": 1,
  "settings": {
    "upper-limit.ch1": "250.0", "upper-limit.ch2": "10.0",
    "lower-limit.ch1": "-25.5", "lower-limit.ch2": "0.5",
    "offset.ch1": "3", "offset.ch2": "-2",
    "input-type.ch1": "6", "input-type.ch2": "3",
    "address": "1", "rate": "5", "stop-bits": "0", "parity": "0"
  }
}
)";
// Its settings as a report row holds them, in the report's column order.
inline constexpr const char* kCommissionProfileColumns = "250.0,10.0,-25.5,0.5,3,-2,6,3";
// How many of its settings differ from a module as delivered, the station
// address not counted.
inline constexpr int kCommissionProfileChanges = 8;

}  // namespace kv27
