// The module by name on the master, against the simulated module in virtual
// time: values as kv27ctl shows them, writes read back, the address scan.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "codec/Crc16.h"
#include "master/LineOpener.h"
#include "master/ModuleClient.h"
#include "testing/FakeSerialLibrary.h"
#include "testing/Frames.h"
#include "testing/ScriptedModules.h"
#include "testing/SimBench.h"
#include "testing/VirtualRuntime.h"
#include "tests/support/ClientRig.h"

namespace kv27 {
namespace {

TEST(ModuleClient, ReadsShowTheWindowsUnitsAndTexts) {
  ClientRig rig;
  rig.bench.model.HoldInput(0, 0.5);
  rig.bench.model.faults().openCircuit[1] = true;
  rig.bench.model.channel(1).inputType = 6;  // 0~20mA
  rig.bench.model.channel(0).upper = 125;
  // Even parity written, in force after a restart.
  ASSERT_EQ(rig.bench.model.Write(kRegParity, 2), Kv27Model::WriteResult::kDone);
  struct Case {
    const char* key;
    const char* display;
  };
  const Case cases[] = {
      {"upper-limit.ch1", "12.5"},
      {"input-type.ch1", "7 (4~20mA)"},
      {"rate", "5 (9600)"},
      {"stop-bits", "0 (1.0)"},
      {"adc16-input.ch1", "12.000 mA (counts 32768)"},
      {"module-type", "0x0027 (KV27)"},
      {"firmware", "1.0"},
      {"status", "0x0006 (CH2 reading in error; restart due: line settings written, not in force)"},
      {"adc16-fault.ch2", "open circuit (counts 65520)"},
      {"reading.ch2", "measuring error (-2048)"},
  };
  std::vector<SettingRef> refs;
  for (const Case& c : cases) refs.push_back(Ref(c.key));
  const size_t before = rig.bench.line.Requests().size();
  const auto readings = rig.Read(refs);
  ASSERT_EQ(readings.size(), refs.size());
  for (size_t i = 0; i < refs.size(); ++i) {
    EXPECT_TRUE(readings[i].ok()) << cases[i].key << readings[i].result.problem;
    EXPECT_EQ(readings[i].key(), cases[i].key);
    EXPECT_EQ(readings[i].value.display, cases[i].display) << cases[i].key;
  }
  // In blocks, CH2's input type with CH1's (for adc16-fault.ch2): stop bits
  // 0x08, rate 0x1F, the module type to the status 0x0002-0x0004, reading
  // 0x29, the limit 0x3C, the input types 0x00C8-0x00C9, adc16-fault
  // 0x0191, and adc16-input by function 04.
  EXPECT_EQ(rig.bench.line.Requests().size() - before, 8u);
}

TEST(ModuleClient, WritesAreReadBackAndARefusalIsReported) {
  ClientRig rig;
  const auto checks = rig.Await<std::vector<WriteCheck>>([&](auto done) {
    rig.client.Write({{Ref("upper-limit.ch1"), 125}, {Ref("offset.ch2"), -3}, {Ref("rate"), 12}},
                     done);
  });
  ASSERT_EQ(checks.size(), 3u);
  EXPECT_TRUE(checks[0].ok) << checks[0].problem;
  EXPECT_TRUE(checks[1].ok) << checks[1].problem;
  EXPECT_EQ(rig.bench.model.channel(0).upper, 125);
  EXPECT_EQ(rig.bench.model.channel(1).offset, -3);
  // The module refuses rate code 12; the failure does not stop the others.
  EXPECT_FALSE(checks[2].ok);
  EXPECT_EQ(checks[2].write.outcome, MasterOutcome::kException);
  EXPECT_EQ(checks[2].problem, "the write was not taken: exception 03 (illegal data value)");
}

// The values of one block keep their own checks: a register the module
// refuses inside a block fails only its own value (the block is read again
// one register at a time), a reply of the wrong length or no reply fails
// each value of its request by name, and a code outside its list fails
// only its setting.
TEST(ModuleClient, EachValueOfABlockKeepsItsOwnCheck) {
  struct Want {
    const char* key;
    const char* shown;    // the value as get shows it, or "" when it failed
    const char* problem;  // the start of its problem when it failed
  };
  struct Case {
    const char* what;
    std::function<void(RegisterPeer&)> setUp;
    std::vector<const char*> keys;
    uint64_t requests;
    std::vector<Want> want;
  };
  const Case cases[] = {
      {"a register refused inside a block",
       [](RegisterPeer& p) {
         p.refused.insert({kReadHolding, kRegUpperLimit + 1});
       },
       {"upper-limit.ch1", "upper-limit.ch2", "lower-limit.ch1"},
       4,  // the block, each of its two alone, the lower limit
       {{"upper-limit.ch1", "12.5", ""},
        {"upper-limit.ch2", "", "exception 02 (illegal data address)"},
        {"lower-limit.ch1", "-7.5", ""}}},
      {"a reply whose byte count is not the block's",
       [](RegisterPeer& p) {
         p.nextReply = WithCRC({0x01, 0x03, 0x02, 0x00, 0x7D, 0x00, 0x00});
       },
       {"upper-limit.ch1", "upper-limit.ch2", "lower-limit.ch1"},
       2,
       {{"upper-limit.ch1", "", "reply with 2 data bytes, asked 4"},
        {"upper-limit.ch2", "", "reply with 2 data bytes, asked 4"},
        {"lower-limit.ch1", "-7.5", ""}}},
      {"no reply to the block",
       [](RegisterPeer& p) { p.answers = false; },
       {"upper-limit.ch1", "upper-limit.ch2"},
       1,  // a timeout is no refusal: not read again
       {{"upper-limit.ch1", "", "no reply within 1000 ms"},
        {"upper-limit.ch2", "", "no reply within 1000 ms"}}},
      {"a code outside its list in a block",
       [](RegisterPeer& p) { p.Set(kReadHolding, kRegInputType, 42171); },
       {"input-type.ch1", "input-type.ch2"},
       1,
       {{"input-type.ch1", "", "unknown code 42171"}, {"input-type.ch2", "7 (4~20mA)", ""}}},
  };
  for (const Case& c : cases) {
    ClientRig rig;
    RegisterPeer peer;
    peer.Set(kReadHolding, kRegUpperLimit, 125);
    peer.Set(kReadHolding, kRegUpperLimit + 1, 555);
    peer.Set(kReadHolding, kRegLowerLimit, uint16_t(-75));
    peer.Set(kReadHolding, kRegInputType, 7);
    peer.Set(kReadHolding, kRegInputType + 1, 7);
    c.setUp(peer);
    rig.bench.lib.Port(1)->peer = &peer;
    std::vector<SettingRef> refs;
    for (const char* key : c.keys) refs.push_back(Ref(key));
    const auto readings = rig.Read(refs);
    EXPECT_EQ(rig.master.counters().requests, c.requests) << c.what;
    ASSERT_EQ(readings.size(), c.want.size()) << c.what;
    for (size_t i = 0; i < readings.size(); ++i) {
      const Want& w = c.want[i];
      EXPECT_EQ(readings[i].key(), w.key) << c.what;
      EXPECT_EQ(readings[i].ok(), *w.shown != 0) << c.what << ": " << w.key;
      if (readings[i].ok()) {
        EXPECT_EQ(readings[i].value.display, w.shown) << c.what << ": " << w.key;
        EXPECT_EQ(readings[i].result.registers, std::vector<uint16_t>{*readings[i].raw});
      } else {
        EXPECT_EQ(readings[i].result.problem.rfind(w.problem, 0), 0u)
            << c.what << ": " << w.key << ": " << readings[i].result.problem;
      }
    }
    rig.bench.lib.Port(1)->peer = &rig.bench.line;
  }
}

// Several writes are read back together: each write alone, then their
// values in blocks; a setting written twice is read back before its second
// write, so that each check compares what its own write left.
TEST(ModuleClient, WritesAreReadBackInBlocks) {
  ClientRig rig;
  const size_t before = rig.bench.line.Requests().size();
  const auto checks = rig.Await<std::vector<WriteCheck>>([&](auto done) {
    rig.client.Write({{Ref("upper-limit.ch1"), 125},
                      {Ref("upper-limit.ch2"), 555},
                      {Ref("lower-limit.ch1"), -75},
                      {Ref("upper-limit.ch1"), 130}},
                     done);
  });
  ASSERT_EQ(checks.size(), 4u);
  for (const WriteCheck& c : checks) EXPECT_TRUE(c.ok) << c.problem;
  EXPECT_EQ(checks[0].readLogical, 125);
  EXPECT_EQ(checks[3].readLogical, 130);
  EXPECT_EQ(rig.bench.model.channel(0).upper, 130);
  // Three writes, the limits 0x3C-0x3D and the lower limit 0x50 read back,
  // the fourth write and its read-back.
  const auto& requests = rig.bench.line.Requests();
  ASSERT_EQ(requests.size() - before, 7u);
  const std::vector<uint8_t> functions = {6, 6, 6, 3, 3, 6, 3};
  for (size_t i = 0; i < functions.size(); ++i) {
    EXPECT_EQ(requests[before + i][1], functions[i]) << i;
  }
  EXPECT_EQ(requests[before + 3][5], 2) << "both upper limits in one read";
}

TEST(ModuleClient, ScanFindsTheStationAtSevenAndNoOther) {
  ClientRig rig;
  ASSERT_TRUE(rig.bench.model.Configure(kDefaultLine, 7));
  std::vector<int> probed;
  const auto hits = rig.Await<std::vector<ScanHit>>([&](auto done) {
    rig.client.Scan(
        1, 12, 110, [&](int a, const MasterResult&) { probed.push_back(a); }, done);
  });
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].address, 7);
  EXPECT_EQ(hits[0].result.registers.at(0), rig.bench.model.HardwareId());
  EXPECT_EQ(probed.size(), 12u);
}

// A line lost in the middle of a scan ends it: the probe that found it is
// the last told, and no probe is made behind it.
TEST(ModuleClient, ALostLineEndsTheScanAtTheProbeThatFoundIt) {
  ClientRig rig;
  ASSERT_TRUE(rig.bench.model.Configure(kDefaultLine, 2));
  std::vector<std::pair<int, MasterOutcome>> probed;
  const auto hits = rig.Await<std::vector<ScanHit>>([&](auto done) {
    rig.client.Scan(
        1, 247, 110,
        [&](int a, const MasterResult& r) {
          probed.emplace_back(a, r.outcome);
          if (a == 3) rig.bench.lib.SetHungUp(1, true);
        },
        done);
  });
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].address, 2);
  ASSERT_EQ(probed.size(), 4u);
  EXPECT_EQ(probed.back(), std::make_pair(4, MasterOutcome::kLineError));
  const size_t requests = rig.bench.line.Requests().size();
  rig.bench.rt.Advance(10000);
  EXPECT_EQ(rig.bench.line.Requests().size(), requests);
  EXPECT_EQ(probed.size(), 4u);
}

// Read together, the readings that stand in consecutive registers of one
// function go in one request; each gets its own register's value, and a
// failed request fails each of them.
TEST(ModuleClient, ReadTogetherReadsARunOfRegistersInOneRequest) {
  ClientRig rig;
  rig.bench.model.HoldInput(0, 0.25);
  rig.bench.model.HoldInput(1, 0.75);
  const std::vector<SettingRef> refs = {Ref("reading.ch1"), Ref("reading.ch2"),
                                        Ref("adc16-input.ch1"), Ref("adc16-input.ch2"),
                                        Ref("upper-limit.ch1")};
  const ModuleClient::InputTypes types{7, 7};
  const auto readTogether = [&] {
    return rig.Await<std::vector<SettingReading>>(
        [&](auto done) { rig.client.ReadTogether(refs, types, done); });
  };
  const size_t before = rig.bench.line.Requests().size();
  const auto together = readTogether();
  // Readings, counts, the limit: three requests, the first two of two registers.
  const auto& requests = rig.bench.line.Requests();
  ASSERT_EQ(requests.size() - before, 3u);
  EXPECT_EQ(requests[before][5], 2);
  EXPECT_EQ(requests[before + 1][5], 2);
  EXPECT_EQ(requests[before + 2][5], 1);
  const auto oneEach = rig.Await<std::vector<SettingReading>>(
      [&](auto done) { rig.client.Read(refs, types, done); });
  ASSERT_EQ(together.size(), refs.size());
  for (size_t i = 0; i < refs.size(); ++i) {
    ASSERT_TRUE(together[i].ok()) << i << together[i].result.problem;
    EXPECT_EQ(together[i].key(), oneEach[i].key());
    EXPECT_EQ(together[i].value.display, oneEach[i].value.display) << i;
    EXPECT_EQ(together[i].result.registers, std::vector<uint16_t>{*together[i].raw}) << i;
  }
  rig.bench.model.faults().silent = true;
  for (const SettingReading& r : readTogether()) {
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.result.outcome, MasterOutcome::kTimeout);
  }
}

// The scan's time left is reckoned per probe: a scan where nobody answers
// takes what ScanProbeCostMs says, to within the millisecond ticks.
TEST(ModuleClient, AScanWhereNobodyAnswersTakesTheReckonedTime) {
  const std::pair<int32_t, int> cases[] = {{1200, 0}, {9600, 1}, {115200, 0}, {115200, 2}};
  for (const auto& [rate, retries] : cases) {
    ClientRig rig;
    rig.master.SetRetries(retries);
    LineFormat line;
    line.bitRate = rate;
    ASSERT_EQ(SetLine(rig.bench.lib, 1, line), kSioOk);
    rig.master.SetLine(line);
    rig.bench.model.faults().silent = true;
    const int probes = 20;
    const int timeout = ProbeTimeoutMs(line);
    const uint32_t start = rig.bench.rt.clock().GetTickCount();
    const auto hits = rig.Await<std::vector<ScanHit>>(
        [&](auto done) { rig.client.Scan(1, probes, timeout, nullptr, done); });
    EXPECT_TRUE(hits.empty());
    const double took = double(rig.bench.rt.clock().GetTickCount() - start);
    // The new master's first request waits for the frame gap.
    const double reckoned =
        rig.master.SilenceMs() + probes * ScanProbeCostMs(line, timeout, rig.master.Retries());
    EXPECT_NEAR(took, reckoned, 1.0 * probes) << rate << " retries " << retries;
  }
}

// CancelAll ends a read, a write or a scan at once: done is called with
// what was done, and nothing more goes on the line.
TEST(ModuleClient, CancelAllEndsAnOperationAndNothingFollows) {
  enum class Op { kRead, kWrite, kScan };
  for (const Op op : {Op::kRead, Op::kWrite, Op::kScan}) {
    ClientRig rig;
    bool done = false;
    size_t unfinished = 0;
    if (op == Op::kRead) {
      rig.client.Read(KeptSettings(), [&](std::vector<SettingReading> r) {
        done = true;
        for (const auto& x : r) unfinished += x.result.outcome == MasterOutcome::kCancelled;
        EXPECT_EQ(r.size(), KeptSettings().size());
      });
    } else if (op == Op::kWrite) {
      std::vector<std::pair<SettingRef, int32_t>> values;
      for (int i = 0; i < 6; ++i) values.push_back({Ref("upper-limit.ch1"), 100 + i});
      rig.client.Write(values, [&](std::vector<WriteCheck> c) {
        done = true;
        for (const auto& x : c)
          unfinished += !x.ok && x.problem.find("cancelled") != std::string::npos;
      });
    } else {
      rig.client.Scan(1, 247, 110, nullptr, [&](std::vector<ScanHit> h) {
        done = true;
        unfinished = 247 - h.size();
      });
    }
    // Let a few requests through, then cancel in the middle.
    rig.bench.rt.AdvanceUntil([&] { return rig.bench.line.Requests().size() >= 3; }, 10000);
    rig.master.CancelAll();
    EXPECT_TRUE(done) << int(op);
    EXPECT_GT(unfinished, 0u) << int(op);
    const size_t heard = rig.bench.lib.Port(1)->writes.size();
    rig.bench.rt.Advance(5000);
    EXPECT_EQ(rig.bench.lib.Port(1)->writes.size(), heard) << int(op);
    EXPECT_FALSE(rig.master.Busy());
  }
}

// A list setting whose register holds a code outside its list is no value:
// the reading fails with the code, and no backup or restore is made of it.
TEST(ModuleClient, ACodeOutsideItsListIsFlagged) {
  ClientRig rig;
  rig.bench.model.channel(0).inputType = 200;
  const auto readings = rig.Read({Ref("input-type.ch1"), Ref("input-type.ch2"), Ref("adc16.ch1")});
  ASSERT_EQ(readings.size(), 3u);
  EXPECT_FALSE(readings[0].ok());
  EXPECT_EQ(readings[0].result.problem, "unknown code 200");
  EXPECT_TRUE(IsUnknownCode(readings[0].result));
  EXPECT_TRUE(readings[1].ok()) << readings[1].result.problem;
  EXPECT_FALSE(IsUnknownCode(readings[1].result));
  EXPECT_TRUE(readings[2].ok()) << "a converter reading still has its counts";
}

// Answers reads of one register from `values`; the first `staleFirst`
// answers come right behind a stale reply of another register's value, as
// when a late reply is taken for the answer.
class StaleFirstPeer : public LinePeer {
 public:
  std::map<uint16_t, uint16_t> values;
  int staleFirst = 0;
  int requests = 0;
  void OnToolWrite(FakeSerialLibrary& library, int port, const ByteFrame& bytes,
                   uint32_t tick) override {
    ++requests;
    const uint16_t reg = uint16_t(bytes[2] << 8 | bytes[3]);
    const ByteFrame reply = OneRegisterReply(1, bytes[1], values[reg]);
    uint32_t at = tick + 15;
    if (staleFirst > 0) {
      --staleFirst;
      library.Deliver(port, OneRegisterReply(1, bytes[1], 0xACBA), at, 1.04);
      at += 9;
    }
    library.Deliver(port, reply, at, 1.04);
  }
};

// A reading whose reply was withdrawn as doubtful is read again (up to
// kDoubtfulRereads times) by Read and by ReadRegisters, and is a failed one
// when that is spent; ReadTogether, a sample of its moment, does not read
// it again.
TEST(ModuleClient, ADoubtfulReadingIsReadAgain) {
  enum class How { kRead, kTogether, kRegisters };
  struct Case {
    int staleFirst;
    How how;
    bool ok;
    int requests;
  };
  const Case cases[] = {
      {0, How::kRead, true, 1},
      {1, How::kRead, true, 2},
      {ModuleClient::kDoubtfulRereads, How::kRead, true, 1 + ModuleClient::kDoubtfulRereads},
      {ModuleClient::kDoubtfulRereads + 1, How::kRead, false, 1 + ModuleClient::kDoubtfulRereads},
      {1, How::kTogether, false, 1},
      {1, How::kRegisters, true, 2},
      {ModuleClient::kDoubtfulRereads + 1, How::kRegisters, false,
       1 + ModuleClient::kDoubtfulRereads},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.staleFirst) + " " + std::to_string(int(c.how));
    VirtualRuntime rt;
    FakeSerialLibrary lib{static_cast<Runtime&>(rt)};
    StaleFirstPeer peer;
    peer.values[RegisterOf(*FindSetting("address"), 0)] = 7;
    peer.staleFirst = c.staleFirst;
    lib.AddPort(1).peer = &peer;
    ASSERT_EQ(OpenLine(lib, 1, LineFormat{}), kSioOk);
    ModbusMaster master(lib, rt, 1, LineFormat{});
    master.SetResponseTimeoutMs(100);
    ModuleClient client(master, 1);
    std::optional<std::vector<SettingReading>> got;
    const auto done = [&](std::vector<SettingReading> r) { got = std::move(r); };
    if (c.how == How::kTogether) {
      client.ReadTogether({Ref("address")}, {}, done);
    } else if (c.how == How::kRead) {
      client.Read({Ref("address")}, done);
    } else {
      client.ReadRegisters(Function::kReadHolding, kRegAddress, 1, [&](const MasterResult& r) {
        SettingReading reading{Ref("address"), r, {}, {}};
        if (r.ok()) reading.raw = r.registers.at(0);
        got = std::vector<SettingReading>{reading};
      });
    }
    ASSERT_TRUE(rt.AdvanceUntil([&] { return got.has_value(); }, 10000));
    ASSERT_EQ(got->size(), 1u);
    const SettingReading& r = got->front();
    EXPECT_EQ(peer.requests, c.requests) << what;
    EXPECT_EQ(r.ok(), c.ok) << what << r.result.problem;
    if (c.ok) {
      EXPECT_EQ(r.raw, std::optional<uint16_t>(7));
    } else {
      EXPECT_TRUE(r.result.doubtful);
      EXPECT_EQ(r.result.problem.rfind("doubtful reply 01 03 02 AC BA", 0), 0u) << r.result.problem;
    }
  }
}

// Registers by number are read in one request as asked, over the map's
// holes too: the module's exception is the answer.
TEST(ModuleClient, RegistersByNumberAreReadInOneRequestAsAsked) {
  struct Case {
    Function function;
    uint16_t first, count;
    std::vector<uint16_t> registers;  // none: refused
    uint8_t exception;
  };
  const Case cases[] = {
      {Function::kReadHolding, kRegUpperLimit, 2, {1000, 1000}, 0},
      {Function::kReadHolding, kRegModuleType, 3, {kModuleTypeCode, kFirmwareVersion, 0}, 0},
      {Function::kReadInput, kRegModuleType, 2, {kModuleTypeCode, kFirmwareVersion}, 0},
      {Function::kReadHolding, kRegStatus + 1, 1, {}, kExIllegalAddress},
      {Function::kReadHolding, kRegAdc16, 8, {}, kExIllegalAddress},  // into the hole
      {Function::kReadInput, kRegUpperLimit, 1, {}, kExIllegalAddress},
  };
  for (const Case& c : cases) {
    ClientRig rig;
    const size_t before = rig.bench.line.Requests().size();
    const MasterResult r = rig.Await<MasterResult>(
        [&](auto done) { rig.client.ReadRegisters(c.function, c.first, c.count, done); });
    EXPECT_EQ(rig.bench.line.Requests().size() - before, 1u) << c.first;
    const ByteFrame& request = rig.bench.line.Requests().back();
    EXPECT_EQ(request[1], uint8_t(c.function));
    EXPECT_EQ(request[5], c.count) << c.first;
    if (c.registers.empty()) {
      EXPECT_EQ(r.outcome, MasterOutcome::kException) << c.first;
      EXPECT_EQ(r.exceptionCode, c.exception) << c.first;
    } else {
      EXPECT_TRUE(r.ok()) << c.first << ": " << r.problem;
      EXPECT_EQ(r.registers, c.registers) << c.first;
    }
  }
}

// Registers written by number: one 06 each, the values taken read back
// together; a command register is not read back, a refused write is not
// read back, and a value the module did not keep is caught.
TEST(ModuleClient, RegistersWrittenByNumberAreReadBackTogether) {
  ClientRig rig;
  rig.bench.model.faults().unkeptRegister = uint16_t(kRegLowerLimit + 1);
  const size_t before = rig.bench.line.Requests().size();
  const auto checks = rig.Await<std::vector<RegisterWriteCheck>>([&](auto done) {
    rig.client.WriteRegisters({{kRegUpperLimit, 125},
                               {kRegUpperLimit + 1, 0xFFFB},
                               {kRegHardwareId, 5},
                               {kRegLowerLimit + 1, 40},
                               {kRegRestart, kRestartCode}},
                              done);
  });
  ASSERT_EQ(checks.size(), 5u);
  EXPECT_TRUE(checks[0].ok) << checks[0].problem;
  EXPECT_EQ(checks[0].readValue, std::optional<uint16_t>(125));
  EXPECT_TRUE(checks[1].ok) << checks[1].problem;
  EXPECT_EQ(rig.bench.model.channel(1).upper, -5);
  // Read only: the module refuses it, and it is not read back.
  EXPECT_FALSE(checks[2].ok);
  EXPECT_EQ(checks[2].problem, "the write was not taken: exception 02 (illegal data address)");
  EXPECT_FALSE(checks[2].readValue);
  // Taken, but not kept.
  EXPECT_FALSE(checks[3].ok);
  EXPECT_EQ(checks[3].readValue, std::optional<uint16_t>(0));
  EXPECT_EQ(checks[3].problem, "read back 0 after writing 40");
  // The restart: written, and nothing to read back.
  EXPECT_TRUE(checks[4].ok) << checks[4].problem;
  EXPECT_TRUE(checks[4].command);
  EXPECT_FALSE(checks[4].readValue);
  EXPECT_EQ(rig.bench.model.RestartCount(), 1);
  // Five writes, none of function 16; the limits 0x3C-0x3D in one read
  // back, the lower limit in another.
  const auto& requests = rig.bench.line.Requests();
  ASSERT_EQ(requests.size() - before, 7u);
  const std::vector<uint8_t> functions = {6, 6, 6, 6, 6, 3, 3};
  for (size_t i = 0; i < functions.size(); ++i) {
    EXPECT_EQ(requests[before + i][1], functions[i]) << i;
  }
  EXPECT_EQ(requests[before + 5][3], kRegUpperLimit);
  EXPECT_EQ(requests[before + 5][5], 2) << "both upper limits in one read";
  EXPECT_EQ(requests[before + 6][3], kRegLowerLimit + 1);
}

// A write cancelled after others were taken ends there: what was taken is
// not read back (nothing more goes on the line), each of them says its
// read-back was cancelled, and what was not yet written says so. Writes by
// name and by number alike.
TEST(ModuleClient, AWriteCancelledAfterOthersWereTakenSendsNothingMore) {
  struct Check {
    bool ok;
    std::string problem;
  };
  struct Case {
    const char* what;
    std::function<void(ClientRig&, std::function<void(std::vector<Check>)>)> start;
  };
  const auto byName = [](ClientRig& rig, std::function<void(std::vector<Check>)> done) {
    rig.client.Write({{Ref("upper-limit.ch1"), 125},
                      {Ref("lower-limit.ch1"), -75},
                      {Ref("offset.ch2"), 3},
                      {Ref("upper-limit.ch2"), 555}},
                     [done](std::vector<WriteCheck> checks) {
                       std::vector<Check> got;
                       for (const WriteCheck& c : checks) got.push_back({c.ok, c.problem});
                       done(got);
                     });
  };
  const auto byNumber = [](ClientRig& rig, std::function<void(std::vector<Check>)> done) {
    rig.client.WriteRegisters({{kRegUpperLimit, 125},
                               {kRegLowerLimit, 0xFFB5},
                               {kRegOffset + 1, 3},
                               {kRegUpperLimit + 1, 555}},
                              [done](std::vector<RegisterWriteCheck> checks) {
                                std::vector<Check> got;
                                for (const RegisterWriteCheck& c : checks) {
                                  got.push_back({c.ok, c.problem});
                                }
                                done(got);
                              });
  };
  for (const Case& c : {Case{"by name", byName}, Case{"by number", byNumber}}) {
    ClientRig rig;
    const size_t before = rig.bench.line.Requests().size();
    std::optional<std::vector<Check>> checks;
    c.start(rig, [&](std::vector<Check> got) { checks = std::move(got); });
    // The third write is on the line: cancel it.
    ASSERT_TRUE(rig.bench.rt.AdvanceUntil(
        [&] { return rig.bench.line.Requests().size() - before >= 3; }, 10000))
        << c.what;
    rig.master.CancelAll();
    ASSERT_TRUE(checks.has_value()) << c.what;
    const size_t heard = rig.bench.lib.Port(1)->writes.size();
    rig.bench.rt.Advance(5000);
    EXPECT_EQ(rig.bench.lib.Port(1)->writes.size(), heard) << c.what;
    EXPECT_EQ(rig.bench.line.Requests().size() - before, 3u) << c.what;
    ASSERT_EQ(checks->size(), 4u) << c.what;
    const std::vector<std::string> problems = {"the read-back was cancelled",
                                               "the read-back was cancelled",
                                               "the write was not taken: cancelled", "cancelled"};
    for (size_t i = 0; i < problems.size(); ++i) {
      EXPECT_FALSE((*checks)[i].ok) << c.what << " " << i;
      EXPECT_EQ((*checks)[i].problem, problems[i]) << c.what << " " << i;
    }
    EXPECT_FALSE(rig.master.Busy()) << c.what;
  }
}

}  // namespace
}  // namespace kv27
