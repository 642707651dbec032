// kv27ctl through a faulty line to kv27-sim with its readings held: whatever
// the line does to the replies, every value kv27ctl shows is the module's.
// A value is correct, missing (an error said so) or wrong; zero wrong is
// the only pass. Each run prints its counts on a "line faults:" line.
//
// A watch run takes 150 samples (300 values) per fault kind, the get test
// 60 runs of kv27ctl; KV27_FAULT_SCALE multiplies both.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/SimBehindFaultLine.h"

using namespace kv27;

namespace {

const std::string kCtl = KV27CTL_PATH;

int Status(const RunResult& r) { return WIFEXITED(r.status) ? WEXITSTATUS(r.status) : -1; }

// The values of a `watch --csv` file, per row: the first three fields
// (time, reading.ch1, reading.ch2); the problem after them may be quoted.
Tally TallyWatchCsv(const std::string& path, long* rows) {
  Tally t;
  std::ifstream in(path);
  std::string row;
  std::getline(in, row);  // the header
  *rows = 0;
  while (std::getline(in, row)) {
    ++*rows;
    const size_t a = row.find(','), b = row.find(',', a + 1), c = row.find(',', b + 1);
    if (a == std::string::npos || b == std::string::npos || c == std::string::npos) {
      ADD_FAILURE() << "not a watch row: " << row;
      continue;
    }
    t.Count(row.substr(a + 1, b - a - 1), kHeldReading[0]);
    t.Count(row.substr(b + 1, c - b - 1), kHeldReading[1]);
    if ((b == a + 1 || c == b + 1) && c + 1 == row.size())
      ADD_FAILURE() << "a gap without its reason: " << row;
  }
  return t;
}

struct WatchCase {
  const char* name;
  LineFault fault;
  int retries;
  const char* timeout;  // -t; null: kv27ctl's default (1 s)
  double lateMinMs = 200, lateMaxMs = 300;
  int samplesDivisor = 1;  // runs with long faults take fewer samples
};

std::ostream& operator<<(std::ostream& os, const WatchCase& c) { return os << c.name; }

class WatchThroughFaults : public SimBehindFaultLine,
                           public ::testing::WithParamInterface<WatchCase> {};

// `kv27ctl -t 200ms -r R watch --interval 0 --count N --csv F`, each reply
// faulted with probability 0.1.
TEST_P(WatchThroughFaults, ShowsNoWrongValue) {
  const WatchCase& c = GetParam();
  FaultPlan plan;
  plan.fault = c.fault;
  plan.probability = 0.1;
  plan.seed = 17;
  plan.lateMinMs = c.lateMinMs;
  plan.lateMaxMs = c.lateMaxMs;
  ASSERT_NO_FATAL_FAILURE(StartLine(plan));

  const long samples = std::max(10L, ScaledCount(150) / c.samplesDivisor);
  const std::string csv = dir / "watch.csv";
  std::vector<std::string> args{kCtl, "-p", "COM1", "-r", std::to_string(c.retries)};
  if (c.timeout) args.insert(args.end(), {"-t", c.timeout});
  args.insert(args.end(),
              {"watch", "--interval", "0", "--count", std::to_string(samples), "--csv", csv});
  // Bounded far above what the run needs: every attempt of every value
  // timing out, and the quiet after it.
  const int timeoutMs = c.timeout ? 200 : 1000;
  const RunResult r =
      RunToEnd(args, dir, int(60000 + samples * 2 * (c.retries + 1) * 3 * timeoutMs));
  ASSERT_NE(r.status, -1) << "kv27ctl did not end in time";
  EXPECT_TRUE(WIFEXITED(r.status)) << r.err;

  long rows = 0;
  const Tally t = TallyWatchCsv(csv, &rows);
  const FaultCounts counts = line.Counts();
  std::string what = c.name;
  what += std::string(", -t ") + (c.timeout ? c.timeout : "1s") + " -r " +
          std::to_string(c.retries) + ", p 0.1";
  PrintTally(what, t, counts);
  EXPECT_EQ(rows, samples);
  EXPECT_EQ(t.wrong, 0) << "wrong values shown as valid";
  EXPECT_GT(t.correct, t.values() / 2);
  // The run was faulted as planned: not a quiet line by accident.
  if (c.fault == LineFault::kMixed) {
    for (int k = int(LineFault::kDuplicate); k <= int(LineFault::kPieces); ++k) {
      EXPECT_GE(counts.faulted[size_t(k)], 1) << LineFaultName(LineFault(k));
    }
  } else {
    EXPECT_GE(counts.faulted[size_t(c.fault)], 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    LineFaults, WatchThroughFaults,
    ::testing::Values(WatchCase{"duplicate", LineFault::kDuplicate, 0, "200ms"},
                      WatchCase{"late", LineFault::kLate, 0, "200ms"},
                      WatchCase{"garbage", LineFault::kGarbage, 0, "200ms"},
                      WatchCase{"bit flip", LineFault::kBitFlip, 0, "200ms"},
                      WatchCase{"dropped byte", LineFault::kDropByte, 0, "200ms"},
                      WatchCase{"pieces", LineFault::kPieces, 0, "200ms"},
                      WatchCase{"mixed", LineFault::kMixed, 0, "200ms"},
                      WatchCase{"duplicate with retries", LineFault::kDuplicate, 2, "200ms"},
                      WatchCase{"late past 1 s", LineFault::kLate, 0, nullptr, 1000, 1300, 5}),
    [](const ::testing::TestParamInfo<WatchCase>& info) {
      std::string name;
      for (const char* p = info.param.name; *p; ++p) name += std::isalnum(uint8_t(*p)) ? *p : '_';
      return name;
    });

// kv27ctl run after run, each asking for another value, while half the
// replies come 200-300 ms late, past the 200 ms timeout: the reply a run
// left behind arrives while the next run is on the line, and must never
// be taken for its answer.
TEST_F(SimBehindFaultLine, FreshRunsNeverTakeAReplyALateRunLeft) {
  ASSERT_NO_FATAL_FAILURE(StartLine({}));
  const auto get = [&](const std::string& key) {
    return RunToEnd({kCtl, "-p", "COM1", "-t", "200ms", "-r", "0", "get", key}, dir, 60000);
  };
  // What each value is, from the module on a clean line.
  std::map<std::string, std::string> expected{
      {"reading.ch1", "reading.ch1 = " + kHeldReading[0] + "\n"},
      {"reading.ch2", "reading.ch2 = " + kHeldReading[1] + "\n"}};
  const RunResult clean = RunToEnd({kCtl, "-p", "COM1", "get", "input-type.ch1"}, dir, 60000);
  ASSERT_EQ(Status(clean), 0) << clean.err;
  expected["input-type.ch1"] = clean.out;
  ASSERT_NE(clean.out, expected["reading.ch1"]);

  FaultPlan late;
  late.fault = LineFault::kLate;
  late.probability = 0.5;
  late.seed = 23;
  line.SetPlan(late);
  const char* keys[] = {"reading.ch1", "input-type.ch1", "reading.ch2"};
  const long runs = ScaledCount(60);
  Tally t;
  for (long i = 0; i < runs; ++i) {
    const std::string key = keys[i % 3];
    const RunResult r = get(key);
    ASSERT_NE(r.status, -1) << "kv27ctl did not end in time";
    if (Status(r) != 0) {
      t.Count("", expected[key]);
    } else {
      t.Count(r.out.empty() ? "(nothing)" : r.out, expected[key]);
      EXPECT_EQ(r.out, expected[key]) << "run " << i << ", exit 0";
    }
  }
  PrintTally("late, fresh kv27ctl get runs, -t 200ms -r 0, p 0.5", t, line.Counts());
  EXPECT_EQ(t.wrong, 0);
  EXPECT_GT(t.correct, 0);
  EXPECT_GE(line.Counts().faulted[size_t(LineFault::kLate)], runs / 5);
}

// "key = value" lines by key.
std::map<std::string, std::string> ValuesByKey(const std::string& out) {
  std::map<std::string, std::string> values;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const size_t eq = line.find(" = ");
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 3);
  }
  return values;
}

struct GetCase {
  const char* name;
  LineFault fault;
  double probability;
  int32_t rate = 9600;
  int retries = 0;
  double lateMinMs = 200, lateMaxMs = 300;
  double duplicateMinMs = 0, duplicateMaxMs = 5;
  bool eleven = false;  // eleven settings a run, else six
  // Wrong values allowed per 100: a stale reply taken for a request whose
  // own answer is late too, begun where that answer would have, cannot be
  // told apart (ModbusMaster.h); only runs with replies later than twice
  // the timeout have such.
  int untellablePerHundred = 0;
};

std::ostream& operator<<(std::ostream& os, const GetCase& c) { return os << c.name; }

class GetThroughFaults : public SimBehindFaultLine,
                         public ::testing::WithParamInterface<GetCase> {};

// kv27ctl runs one after another, each reading several settings of the
// same shape in turn (one register each, function 03), each reply faulted
// with the case's probability: a copy or a late reply of one is a
// well-formed answer to the next (or to the next run's), and must never be
// shown as its value.
TEST_P(GetThroughFaults, ShowsNoValueOfAnotherSetting) {
  const GetCase& c = GetParam();
  const std::string rate = std::to_string(c.rate);
  ASSERT_NO_FATAL_FAILURE(StartLine({}, {"--rate", rate}));
  std::vector<std::string> keys{"reading.ch1", "input-type.ch1", "upper-limit.ch1",
                                "reading.ch2", "address",        "input-type.ch2"};
  if (c.eleven) {
    keys.insert(keys.end(), {"lower-limit.ch1", "upper-limit.ch2", "lower-limit.ch2", "offset.ch1",
                             "offset.ch2"});
  }
  std::vector<std::string> args{
      kCtl, "-p", "COM1", "-b", rate, "-t", "200ms", "-r", std::to_string(c.retries), "get"};
  args.insert(args.end(), keys.begin(), keys.end());
  const RunResult clean = RunToEnd(args, dir, 60000);
  ASSERT_EQ(Status(clean), 0) << clean.err;
  const auto expected = ValuesByKey(clean.out);
  ASSERT_EQ(expected.size(), keys.size()) << clean.out;
  EXPECT_EQ(expected.at("reading.ch1"), kHeldReading[0]);
  EXPECT_EQ(expected.at("reading.ch2"), kHeldReading[1]);

  FaultPlan plan;
  plan.fault = c.fault;
  plan.probability = c.probability;
  plan.seed = 31;
  plan.lateMinMs = c.lateMinMs;
  plan.lateMaxMs = c.lateMaxMs;
  plan.duplicateMinMs = c.duplicateMinMs;
  plan.duplicateMaxMs = c.duplicateMaxMs;
  line.SetPlan(plan);
  Tally t;
  const long runs = ScaledCount(15);
  for (long i = 0; i < runs; ++i) {
    const RunResult r = RunToEnd(args, dir, 60000);
    ASSERT_NE(r.status, -1) << "kv27ctl did not end in time";
    const auto shown = ValuesByKey(r.out);
    for (const std::string& key : keys) {
      const auto v = shown.find(key);
      t.Count(v == shown.end() ? "" : v->second, expected.at(key));
      if (v != shown.end() && c.untellablePerHundred == 0) {
        EXPECT_EQ(v->second, expected.at(key)) << key << " in run " << i;
      }
    }
    // A run shows all it was asked for and ends 0, or ends 1.
    EXPECT_EQ(Status(r), shown.size() == keys.size() ? 0 : 1) << r.err;
  }
  PrintTally(std::string(c.name) + ", kv27ctl -b " + rate + " get of " +
                 std::to_string(keys.size()) + " settings, -t 200ms -r " +
                 std::to_string(c.retries) + ", p " + std::to_string(c.probability),
             t, line.Counts());
  EXPECT_LE(t.wrong, t.values() * c.untellablePerHundred / 100);
  EXPECT_GT(t.correct, t.values() / 2);
  EXPECT_GE(line.Counts().Faulted(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    LineFaults, GetThroughFaults,
    ::testing::Values(
        GetCase{"duplicate", LineFault::kDuplicate, 0.2}, GetCase{"late", LineFault::kLate, 0.2},
        GetCase{"mixed", LineFault::kMixed, 0.2},
        // Replies up to five times the timeout late, one in ten.
        GetCase{"late_5x_9600", LineFault::kLate, 0.1, 9600, 0, 900, 1300, 0, 5, true, 1},
        GetCase{"late_5x_115200", LineFault::kLate, 0.1, 115200, 0, 900, 1300, 0, 5, true, 1},
        GetCase{"late_5x_9600_r2", LineFault::kLate, 0.1, 9600, 2, 900, 1300, 0, 5, true, 1},
        GetCase{"mixed_5x_9600", LineFault::kMixed, 0.1, 9600, 0, 900, 1300, 0, 5, true, 1},
        GetCase{"mixed_5x_115200", LineFault::kMixed, 0.1, 115200, 0, 900, 1300, 0, 5, true, 1},
        // Copies long after the reply, one in five.
        GetCase{"copies_30ms", LineFault::kDuplicate, 0.2, 9600, 0, 200, 300, 30, 30, true},
        GetCase{"copies_30ms_r2", LineFault::kDuplicate, 0.2, 9600, 2, 200, 300, 30, 30, true},
        // Copies at the guard's edge, one in three.
        GetCase{"copies_3_5ms_115200", LineFault::kDuplicate, 0.33, 115200, 0, 200, 300, 3, 5,
                true},
        GetCase{"copies_3_5ms_57600", LineFault::kDuplicate, 0.33, 57600, 0, 200, 300, 3, 5, true}),
    [](const ::testing::TestParamInfo<GetCase>& info) { return std::string(info.param.name); });

struct PiecesCase {
  int32_t rate;
  double pauseMs;
};

std::ostream& operator<<(std::ostream& os, const PiecesCase& c) {
  return os << c.rate << " bit/s, " << c.pauseMs << " ms";
}

class RepliesInPieces : public SimBehindFaultLine,
                        public ::testing::WithParamInterface<PiecesCase> {};

// Every reply in two pieces with a pause between, as a USB adapter hands
// it over: each is taken at the first try.
TEST_P(RepliesInPieces, AreTakenWholeAtTheFirstTry) {
  const PiecesCase& c = GetParam();
  FaultPlan plan;
  plan.fault = LineFault::kPieces;
  plan.probability = 1;
  plan.piecePausesMs = {c.pauseMs};
  const std::string rate = std::to_string(c.rate);
  ASSERT_NO_FATAL_FAILURE(StartLine(plan, {"--rate", rate}));
  const std::string csv = dir / "watch.csv";
  const long samples = 10;
  const RunResult r = RunToEnd({kCtl, "-p", "COM1", "-b", rate, "-r", "0", "watch", "--interval",
                                "0", "--count", std::to_string(samples), "--csv", csv},
                               dir, 120000);
  EXPECT_EQ(Status(r), 0) << r.err;
  long rows = 0;
  const Tally t = TallyWatchCsv(csv, &rows);
  PrintTally("pieces " + std::to_string(int(c.pauseMs)) + " ms apart at " + rate + " bit/s, -r 0",
             t, line.Counts());
  EXPECT_EQ(rows, samples);
  EXPECT_EQ(t.correct, 2 * samples) << Slurp(csv);
  EXPECT_EQ(line.Counts().faulted[size_t(LineFault::kPieces)], line.Counts().replies);
}

INSTANTIATE_TEST_SUITE_P(LineFaults, RepliesInPieces,
                         ::testing::Values(PiecesCase{9600, 16}, PiecesCase{9600, 40},
                                           PiecesCase{115200, 16}, PiecesCase{115200, 40}),
                         [](const ::testing::TestParamInfo<PiecesCase>& info) {
                           return "at" + std::to_string(info.param.rate) + "_" +
                                  std::to_string(int(info.param.pauseMs)) + "ms";
                         });

}  // namespace
