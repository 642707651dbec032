// The module by name on the master, against the simulated module in virtual
// time: a request started and waited for until its answer comes.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "device/ModuleSettings.h"
#include "master/LineOpener.h"
#include "master/ModbusMaster.h"
#include "master/ModuleClient.h"
#include "testing/SimBench.h"

namespace kv27 {

struct ClientRig {
  ClientRig() { EXPECT_EQ(OpenLine(bench.lib, 1, LineFormat{}), kSioOk); }
  template <typename T, typename Start>
  T Await(Start start) {
    std::optional<T> got;
    start([&](T v) { got = std::move(v); });
    EXPECT_TRUE(bench.rt.AdvanceUntil([&] { return got.has_value(); }, 600000));
    return got.value_or(T{});
  }
  std::vector<SettingReading> Read(std::vector<SettingRef> refs) {
    return Await<std::vector<SettingReading>>([&](auto done) { client.Read(refs, done); });
  }
  SimBench bench;
  ModbusMaster master{bench.lib, bench.rt, 1, LineFormat{}};
  ModuleClient client{master, 1};
};

inline SettingRef Ref(const char* key) { return *ParseSettingKey(key); }

}  // namespace kv27
