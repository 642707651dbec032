// Commissioning a batch in virtual time: simulated modules on one bus,
// connected and disconnected by a scripted operator as the run asks, the
// report file checked row by row.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <optional>

#include "codec/ByteFrame.h"
#include "jobs/Commissioning.h"
#include "master/LineOpener.h"
#include "serial/BaudTable.h"
#include "testing/CommissionProfile.h"
#include "testing/SimulatedBus.h"
#include "testing/VirtualRuntime.h"

namespace kv27 {
namespace {

Backup Profile() {
  auto parsed = ParseBackup(kCommissionProfileJson);
  EXPECT_TRUE(parsed.ok()) << parsed.text();
  return parsed ? std::move(*parsed) : Backup{};
}

// Modules on COM1, each with its own hardware ID; the run on a master at
// 9600 8N1; an operator who connects the next module when the run asks for
// one and, alone on the line, disconnects each when told.
struct Batch {
  explicit Batch(std::vector<int> ids, SimulatedLine::Options line = {}) {
    for (int id : ids) {
      models.push_back(std::make_unique<Kv27Model>(uint32_t(id)));
      models.back()->SetHardwareId(uint16_t(id));
      line.faultSeed = uint32_t(id);
      bus.Attach(*models.back(), line);
      bus.Disconnect(bus.size() - 1);
    }
    EXPECT_EQ(OpenLine(lib, 1, LineFormat{}), kSioOk);
    master = std::make_unique<ModbusMaster>(lib, rt, 1, LineFormat{});
    connect = [this] {
      if (next < models.size()) Plug(next++);
    };
  }

  void Plug(size_t module) {
    current = module;
    bus.Connect(module);
  }

  CommissionPlan Plan(int first, int count) {
    CommissionPlan plan;
    plan.profile = Profile();
    plan.firstAddress = first;
    plan.count = count;
    return plan;
  }

  // Starts the run; `report` names a file or none.
  void Start(CommissionPlan plan, std::optional<QString> reportPath = std::nullopt) {
    EXPECT_TRUE(CheckPlan(plan, LineFormat{}, true).ok());
    ReportHistory history;
    if (reportPath) {
      auto opened = ReportFile::Open(*reportPath);
      ASSERT_TRUE(opened.ok()) << opened.text();
      report = std::make_unique<ReportFile>(std::move(*opened));
      history = report->history();
    }
    const bool alone = plan.mode == CommissionMode::kAlone;
    run = std::make_unique<Commissioning>(
        *master, rt, plan, history, report.get(),
        [this](const LineFormat& line) { return SetLine(lib, 1, line) == kSioOk; });
    run->SetTimeSource([this] { return "t" + std::to_string(rt.now()); });
    QObject::connect(run.get(), &Commissioning::StatusChanged,
                     [this, alone](const CommissionStatus& s) {
                       statuses.push_back(s);
                       if (s.phase == CommissionStatus::Phase::kWaiting && operatorConnects)
                         connect();
                       if (s.phase == CommissionStatus::Phase::kDone && s.disconnect && alone) {
                         bus.Disconnect(current);
                       }
                     });
    QObject::connect(run.get(), &Commissioning::Finished,
                     [this](const CommissionSummary& s) { summary = s; });
    run->Start();
  }
  bool RunToEnd(uint64_t maxMs = 600000) {
    return rt.AdvanceUntil([this] { return summary.has_value(); }, maxMs);
  }
  // The 06 requests a module's line heard.
  size_t Writes(size_t module) {
    size_t n = 0;
    for (const ByteFrame& f : bus.Line(module).Requests())
      n += f.size() > 1 && f[1] == kWriteSingle;
    return n;
  }
  std::vector<std::string> Said() const {
    std::vector<std::string> lines;
    for (const CommissionStatus& s : statuses) lines.push_back(StatusLine(s));
    return lines;
  }

  VirtualRuntime rt;
  FakeSerialLibrary lib{static_cast<Runtime&>(rt)};
  std::vector<std::unique_ptr<Kv27Model>> models;
  SimulatedBus bus{lib, 1};
  std::unique_ptr<ModbusMaster> master;
  std::unique_ptr<ReportFile> report;
  std::unique_ptr<Commissioning> run;
  std::function<void()> connect;
  bool operatorConnects = true;
  size_t next = 0;     // the module the operator connects next
  size_t current = 0;  // the one connected last
  std::vector<CommissionStatus> statuses;
  std::optional<CommissionSummary> summary;
};

std::vector<std::string> LinesOf(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  std::vector<std::string> lines;
  for (const QByteArray& l : f.readAll().split('\n')) {
    if (!l.isEmpty()) lines.push_back(l.toStdString());
  }
  return lines;
}

const std::string kHeader =
    "number,time,hardware-id,address,rate,stop-bits,parity,upper-limit.ch1,upper-limit.ch2,"
    "lower-limit.ch1,lower-limit.ch2,offset.ch1,offset.ch2,input-type.ch1,input-type.ch2,"
    "result,problem,retries";

// Drops the time column, which the virtual clock sets.
std::string WithoutTime(const std::string& row) {
  const size_t a = row.find(',');
  const size_t b = row.find(',', a + 1);
  return row.substr(0, a) + row.substr(b);
}

TEST(Commissioning, FiveModulesOneAfterAnotherGetStationsNToNPlusFour) {
  QTemporaryDir dir;
  const QString path = dir.filePath("batch.csv");
  Batch b({101, 102, 103, 104, 105});
  b.Start(b.Plan(20, 5), path);
  // Each row is in the file by the time the module is said done.
  std::vector<size_t> linesWhenDone;
  QObject::connect(b.run.get(), &Commissioning::ModuleFinished,
                   [&](const CommissionRow&) { linesWhenDone.push_back(LinesOf(path).size()); });
  ASSERT_TRUE(b.RunToEnd());
  EXPECT_EQ(linesWhenDone, (std::vector<size_t>{2, 3, 4, 5, 6}));
  EXPECT_EQ(SummaryLine(*b.summary), "5 done, 0 failed, 0 skipped");
  const auto lines = LinesOf(path);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], kHeader);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(WithoutTime(lines[size_t(i) + 1]),
              std::to_string(i + 1) + "," + std::to_string(101 + i) + "," + std::to_string(20 + i) +
                  ",9600,1,none," + kCommissionProfileColumns + ",verified,,0")
        << i;
    const Kv27Model& m = *b.models[size_t(i)];
    EXPECT_EQ(m.ActiveAddress(), 20 + i);
    EXPECT_EQ(m.channel(0).upper, 2500);
    EXPECT_EQ(m.channel(1).inputType, 3);
    EXPECT_EQ(m.RestartCount(), 1);
  }
  // The rows' times follow the run: each module after the one before.
  for (size_t i = 2; i < lines.size(); ++i) {
    const auto time = [](const std::string& row) {
      return std::stoll(row.substr(row.find(",t") + 2));
    };
    EXPECT_LT(time(lines[i - 1]), time(lines[i]));
  }
  const auto said = b.Said();
  EXPECT_NE(std::find(said.begin(), said.end(),
                      "module 3 of 5: ID 103 is now station 22, verified \u2014 disconnect it"),
            said.end());
  // The last one is not asked to go: the run ends with it.
  EXPECT_NE(
      std::find(said.begin(), said.end(), "module 5 of 5: ID 105 is now station 24, verified"),
      said.end());
}

TEST(Commissioning, TheSameModuleConnectedTwiceIsRefusedAndNothingIsWritten) {
  Batch b({101, 102});
  // The operator puts module 101 back instead of a new one, then 102.
  int waits = 0;
  b.connect = [&] {
    ++waits;
    if (waits == 1) b.Plug(0);
    if (waits == 2) b.Plug(0);  // again
    if (waits == 3) b.Plug(1);
  };
  b.Start(b.Plan(10, 2));
  // Once refused, the operator swaps it for the next one.
  QObject::connect(b.run.get(), &Commissioning::StatusChanged, [&](const CommissionStatus& s) {
    if (s.phase == CommissionStatus::Phase::kRefused) b.bus.Disconnect(0);
  });
  ASSERT_TRUE(b.RunToEnd());
  EXPECT_EQ(SummaryLine(*b.summary), "2 done, 0 failed, 1 skipped");
  const auto said = b.Said();
  EXPECT_NE(std::find(said.begin(), said.end(),
                      "ID 101 is already done (station 10): connect a different module"),
            said.end());
  // 101 was written once, in its first round: the address and its settings.
  EXPECT_EQ(b.models[0]->RestartCount(), 1);
  const size_t firstRound = b.Writes(0);
  EXPECT_EQ(firstRound, size_t(kCommissionProfileChanges) + 1 + 1);  // settings, address, restart
  EXPECT_EQ(b.models[1]->ActiveAddress(), 11);
}

// A write is confirmed by its echo; the module is read once, after its
// restart. A value it does not keep fails the verification, naming the
// setting; an echo that differs from the write fails at once, before the
// restart, and the module keeps its address.
TEST(Commissioning, AValueNotKeptOrAnEchoThatDiffersFailsTheModuleAndItsAddressIsNotGivenAgain) {
  struct Case {
    bool echoDiffers;  // else the module does not keep lower-limit.ch2
    const char* row;
    int restarts;
  };
  const Case cases[] = {
      {false,
       "1,101,10,9600,1,none,250.0,10.0,-25.5,0.0,3,-2,6,3,failed,"
       "\"verification: lower-limit.ch2 reads 0.0, not 0.5\",0",
       1},
      {true,
       "1,101,10,9600,1,none,250.0,10.0,-25.5,,0,0,7,2,failed,"
       "\"writing lower-limit.ch2 = 0.5: the write was echoed as register 0x0051 value 0x0006, "
       "sent register 0x0051 value 0x0005 (whether the module took it is not known)\",2",
       0},
  };
  for (const Case& c : cases) {
    QTemporaryDir dir;
    const QString path = dir.filePath("batch.csv");
    // The first module echoes its write of lower-limit.ch2 wrongly, every
    // time it is tried.
    const size_t* current = nullptr;
    SimulatedLine::Options line;
    if (c.echoDiffers) {
      line.changeReply = [&](const ByteFrame& request, ByteFrame& reply) {
        const uint16_t reg = uint16_t(request[2] << 8 | request[3]);
        if (current && *current == 0 && request[1] == kWriteSingle && reg == kRegLowerLimit + 1) {
          reply[5] = uint8_t(reply[5] + 1);
        }
      };
    }
    Batch b({101, 102}, line);
    current = &b.current;
    if (!c.echoDiffers) b.models[0]->faults().unkeptRegister = uint16_t(kRegLowerLimit + 1);
    b.Start(b.Plan(10, 2), path);
    ASSERT_TRUE(b.RunToEnd()) << c.row;
    EXPECT_EQ(SummaryLine(*b.summary), "1 done, 1 failed, 0 skipped");
    const auto lines = LinesOf(path);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(WithoutTime(lines[1]), c.row);
    EXPECT_EQ(b.models[0]->RestartCount(), c.restarts);
    EXPECT_EQ(WithoutTime(lines[2]),
              std::string("2,102,11,9600,1,none,") + kCommissionProfileColumns + ",verified,,0");
  }
}

TEST(Commissioning, AFailedAddressIsGivenAgainWhenAsked) {
  Batch b({101, 102});
  b.models[0]->faults().unkeptRegister = uint16_t(kRegOffset);
  CommissionPlan plan = b.Plan(10, 2);
  plan.reuseFailed = true;
  b.Start(plan);
  ASSERT_TRUE(b.RunToEnd());
  ASSERT_EQ(b.run->rows().size(), 2u);
  EXPECT_FALSE(b.run->rows()[0].verified);
  EXPECT_EQ(b.run->rows()[1].address, 10);
}

// The module is pulled after `writes` of its writes: a failed row, never a
// done one, and the next module gets the next address.
TEST(Commissioning, AModuleDisconnectedMidwayIsReportedAndNotCounted) {
  struct Case {
    size_t pulledAfterWrites;  // 06 requests it heard
    const char* problem;       // the start of its row's problem
  };
  const Case cases[] = {
      // The third write was answered; the fourth was heard, its echo lost.
      {3,
       "writing lower-limit.ch2 = 0.5: no reply within 1000 ms (whether the module took it is not "
       "known)"},
      {10, "no answer at station 10 at 9600 8N1 within 3000 ms of the restart"},
  };
  for (const Case& c : cases) {
    Batch b({101, 102});
    b.Start(b.Plan(10, 2));
    bool pulled = false;
    QObject::connect(b.master.get(), &ModbusMaster::FrameLogged, [&](const MasterFrame& f) {
      if (!pulled && f.direction == FrameDirection::kSent && b.Writes(0) == c.pulledAfterWrites) {
        pulled = true;
        b.bus.Disconnect(0);
      }
    });
    ASSERT_TRUE(b.RunToEnd()) << c.problem;
    EXPECT_EQ(SummaryLine(*b.summary), "1 done, 1 failed, 0 skipped") << c.problem;
    ASSERT_EQ(b.run->rows().size(), 2u);
    EXPECT_FALSE(b.run->rows()[0].verified);
    EXPECT_EQ(b.run->rows()[0].problem, c.problem);
    EXPECT_EQ(b.run->rows()[1].address, 11);
    EXPECT_TRUE(b.run->rows()[1].verified);
  }
}

// A module that goes while its settings are read has had nothing written:
// it is said, and not taken.
TEST(Commissioning, AModuleGoneBeforeAnyWriteIsNotTaken) {
  Batch b({101});
  b.Start(b.Plan(10, 1));
  bool pulled = false;
  QObject::connect(b.master.get(), &ModbusMaster::FrameLogged, [&](const MasterFrame& f) {
    // The probe, then the first read of the settings.
    if (!pulled && f.direction == FrameDirection::kSent && b.bus.Line(0).Requests().size() == 2) {
      pulled = true;
      b.bus.Disconnect(0);
    }
  });
  // Told it was lost, the operator plugs it in again.
  QObject::connect(b.run.get(), &Commissioning::StatusChanged, [&](const CommissionStatus& s) {
    if (s.phase == CommissionStatus::Phase::kLost) b.Plug(0);
  });
  ASSERT_TRUE(b.RunToEnd());
  EXPECT_EQ(SummaryLine(*b.summary), "1 done, 0 failed, 0 skipped");
  EXPECT_EQ(b.run->rows().size(), 1u);
  bool lost = false;
  for (const CommissionStatus& s : b.statuses)
    lost = lost || s.phase == CommissionStatus::Phase::kLost;
  EXPECT_TRUE(lost);
}

// Stopped in each phase: only a module being written gets a row; nothing
// is sent after the stop, and the end comes from the event loop.
TEST(Commissioning, StopEndsTheRunInEveryPhase) {
  struct Case {
    const char* when;
    std::function<bool(Batch&)> reached;
    size_t rows;
  };
  const Case cases[] = {
      {"looking for a module", [](Batch& b) { return b.rt.now() > 2000; }, 0},
      {"writing", [](Batch& b) { return b.Writes(0) == 2; }, 1},
      {"waiting for the removal",
       [](Batch& b) {
         return !b.statuses.empty() && b.statuses.back().phase == CommissionStatus::Phase::kDone;
       },
       1},
  };
  for (const Case& c : cases) {
    Batch b({101, 102});
    if (std::string(c.when) == "looking for a module") b.operatorConnects = false;
    if (std::string(c.when) == "waiting for the removal") {
      // The operator does not disconnect it.
      b.Plug(0);
      b.next = 1;
      b.operatorConnects = false;
    }
    b.Start(b.Plan(10, 0));
    ASSERT_TRUE(b.rt.AdvanceUntil([&] { return c.reached(b); }, 60000)) << c.when;
    b.run->Stop();
    EXPECT_FALSE(b.summary) << c.when;  // not from within Stop
    ASSERT_TRUE(b.RunToEnd(10)) << c.when;
    EXPECT_TRUE(b.summary->stopped) << c.when;
    ASSERT_EQ(b.run->rows().size(), c.rows) << c.when;
    if (std::string(c.when) == "writing") {
      EXPECT_EQ(b.run->rows()[0].problem, "stopped before it was verified");
    }
    const size_t heard = b.bus.Line(0).Requests().size();
    b.rt.Advance(10000);
    EXPECT_EQ(b.bus.Line(0).Requests().size(), heard) << c.when;
  }
}

TEST(Commissioning, ASecondRunContinuesTheReportsNumberingAndRefusesDoneModules) {
  QTemporaryDir dir;
  const QString path = dir.filePath("batch.csv");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(
        kHeader +
        "\n"
        "1,t0,101,10,9600,1,none," +
        kCommissionProfileColumns +
        ",verified,,0\n"
        "2,t1,77,11,9600,1,none,,,,,,,,,failed,\"verification: offset.ch1 reads 0, not 3\",2\n"));
  }
  Batch b({101, 102});
  b.connect = [&] {
    // 101 again first; once refused, the next one.
    if (b.next == 0) b.Plug(b.next++);
  };
  b.Start(b.Plan(10, 1), path);
  QObject::connect(b.run.get(), &Commissioning::StatusChanged, [&](const CommissionStatus& s) {
    if (s.phase == CommissionStatus::Phase::kRefused) {
      b.bus.Disconnect(0);
      b.Plug(1);
    }
  });
  ASSERT_TRUE(b.RunToEnd());
  EXPECT_EQ(SummaryLine(*b.summary), "1 done, 0 failed, 1 skipped");
  EXPECT_EQ(b.Writes(0), 0u);
  const auto lines = LinesOf(path);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(WithoutTime(lines[3]),
            std::string("3,102,12,9600,1,none,") + kCommissionProfileColumns + ",verified,,0");
}

// On a growing bus the done modules stay, each at its new address; a
// failed one that did not move still answers where new ones are found, so
// the next look waits until the operator takes it off.
TEST(Commissioning, OnAGrowingBusTheDoneModulesStayAndEachNewOneIsFoundAtTheDeliveredAddress) {
  struct Case {
    const char* what;
    int failing;                  // the module whose write's echo differs, or -1
    std::vector<int> addresses;   // each module's at the end
    std::vector<bool> connected;  // and whether it is still on the bus
    const char* summary;
  };
  const Case cases[] = {
      {"all done", -1, {2, 3, 4}, {true, true, true}, "3 done, 0 failed, 0 skipped"},
      {"the second fails", 1, {2, 1, 4}, {true, false, true}, "2 done, 1 failed, 0 skipped"},
  };
  for (const Case& c : cases) {
    // The failing module echoes its write of offset.ch1 wrongly: it fails
    // before its restart, still at the address new modules are found at.
    const size_t* current = nullptr;
    SimulatedLine::Options line;
    line.changeReply = [&](const ByteFrame& request, ByteFrame& reply) {
      if (current && int(*current) == c.failing && request[1] == kWriteSingle &&
          uint16_t(request[2] << 8 | request[3]) == kRegOffset) {
        reply[5] = uint8_t(reply[5] + 1);
      }
    };
    Batch b({101, 102, 103}, line);
    current = &b.current;
    CommissionPlan plan = b.Plan(1, 3);
    plan.mode = CommissionMode::kGrowingBus;
    plan.searchAddress = kDefaultStationAddress;
    b.Start(plan);
    // The failed module is taken off the bus three seconds after it was
    // said failed; until then no new module is taken.
    auto pull = b.rt.CreateTimer();
    pull->SetInterval(3000);
    size_t connectedWhenFailed = 0;
    QObject::connect(pull.get(), &Timer::Tick, [&] {
      pull->Stop();
      EXPECT_EQ(b.next, connectedWhenFailed) << c.what;
      b.bus.Disconnect(b.current);
    });
    QObject::connect(b.run.get(), &Commissioning::StatusChanged, [&](const CommissionStatus& s) {
      if (s.phase == CommissionStatus::Phase::kDone && !s.verified) {
        connectedWhenFailed = b.next;
        pull->Start();
      }
    });
    ASSERT_TRUE(b.RunToEnd()) << c.what;
    EXPECT_EQ(SummaryLine(*b.summary), c.summary) << c.what;
    // Address 1 is where new ones are found: the first gets 2; the failed
    // one's 3 is not given again.
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(b.bus.Connected(i), c.connected[i]) << c.what << " " << i;
      EXPECT_EQ(b.models[i]->ActiveAddress(), c.addresses[i]) << c.what << " " << i;
    }
    for (const CommissionStatus& s : b.statuses) EXPECT_FALSE(s.disconnect) << c.what;
  }
}

TEST(Commissioning, NewLineSettingsAreVerifiedAtTheNewRateAndThePortGoesBackForTheNext) {
  Batch b({101, 102});
  CommissionPlan plan = b.Plan(30, 2);
  plan.rate = 19200;
  plan.parity = Parity::kEven;
  b.Start(plan);
  ASSERT_TRUE(b.RunToEnd());
  ASSERT_EQ(b.run->rows().size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(b.run->rows()[i].verified) << b.run->rows()[i].problem;
    EXPECT_EQ(b.run->rows()[i].line, (LineFormat{19200, StopBits::kOne, Parity::kEven}));
    EXPECT_EQ(b.models[i]->ActiveLine().bitRate, 19200);
  }
  // The second module was found at the delivered line again, and the port
  // is left there.
  EXPECT_EQ(b.master->line(), kDefaultLine);
  EXPECT_EQ(b.lib.Port(1)->baudCode, GetBaudCode(9600));
}

TEST(Commissioning, ADryRunShowsTheFirstModulesWritesAndWritesNothing) {
  Batch b({101});
  CommissionPlan plan = b.Plan(40, 5);
  plan.dryRun = true;
  std::optional<CommissionDryRun> shown;
  b.Start(plan);
  QObject::connect(b.run.get(), &Commissioning::DryRunReady,
                   [&](const CommissionDryRun& d) { shown = d; });
  ASSERT_TRUE(b.RunToEnd());
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->hardwareId, 101);
  EXPECT_EQ(shown->address, 40);
  EXPECT_TRUE(shown->restart);
  ASSERT_EQ(shown->writes.size(), size_t(kCommissionProfileChanges) + 1);
  EXPECT_EQ(SettingKey(*shown->writes.back().ref.row, 0), "address");
  EXPECT_EQ(shown->writes.back().from, 1);
  EXPECT_EQ(shown->writes.back().to, 40);
  EXPECT_EQ(b.Writes(0), 0u);
}

TEST(Commissioning, PlansThatCannotBeCarriedOutAreRefused) {
  struct Case {
    const char* what;
    std::function<void(CommissionPlan&)> change;
    bool lineCanChange;
    const char* problem;  // "" when fine
  };
  const Case cases[] = {
      {"fine", [](CommissionPlan&) {}, false, ""},
      {"first address 0", [](CommissionPlan& p) { p.firstAddress = 0; }, true,
       "the first address must be 1 to 247"},
      {"growing bus at 0", [](CommissionPlan& p) { p.mode = CommissionMode::kGrowingBus; }, true,
       "on a growing bus new modules need an address of their own to be found at (every module "
       "answers station 0)"},
      {"rate on a fixed port", [](CommissionPlan& p) { p.rate = 19200; }, false,
       "the line settings cannot be changed on this port"},
      {"1.5 stop bits", [](CommissionPlan& p) { p.stopBits = StopBits::kOneAndHalf; }, true,
       "a PC port cannot run 9600 8N1.5 to verify the module there"},
  };
  for (const Case& c : cases) {
    CommissionPlan plan;
    plan.profile = Profile();
    c.change(plan);
    const auto checked = CheckPlan(plan, LineFormat{}, c.lineCanChange);
    EXPECT_EQ(checked.ok() ? "" : checked.text(), c.problem) << c.what;
  }
}

TEST(CommissionReport, ReportsThatAreNotOnesAreRefusedWithTheirLine) {
  struct Case {
    std::string text;
    int line;
    const char* problem;
  };
  const Case cases[] = {
      {"a,b\n", 1, "not the header"},
      {kHeader + "\n1,t,5,10\n", 2, "4 columns, the header has 18"},
      {kHeader + "\n1,t,5,0,9600,1,none,,,,,,,,,verified,,0\n", 2, "the address is not 1 to 247"},
      {kHeader + "\n\n1,t,5,3,9600,1,none,,,,,,,,,maybe,,0\n", 3,
       "the result is neither \"verified\" nor \"failed\""},
      {kHeader + "\n1,t,5,3,9600,1,none,,,,,,,,,failed,\"open\n", 2, "a quote is not closed"},
      {kHeader + "\n1,t,5,3,9600,1,none,,,,,,,,,failed,x,-1\n", 2,
       "the retries are not a whole number from 0 on"},
      // A report without the retries column has a row one column shorter.
      {kHeader.substr(0, kHeader.size() - 8) + "\n1,t,5,3,9600,1,none,,,,,,,,,failed,x,0\n", 2,
       "18 columns, the header has 17"},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseReport(QByteArray::fromStdString(c.text));
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.text().rfind(c.problem, 0), 0u) << parsed.text();
    EXPECT_EQ(parsed.problem().line, c.line) << parsed.text();
  }
  // The file's name and the line, from the file.
  QTemporaryDir dir;
  const QString path = dir.filePath("batch.csv");
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray::fromStdString(cases[2].text));
  f.close();
  const auto opened = ReportFile::Open(path);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.text(), path.toStdString() + ":2: the address is not 1 to 247");
  // A problem with commas and quotes, and a line break, comes back whole.
  CommissionRow row;
  row.number = 4;
  row.time = "t";
  row.hardwareId = 9;
  row.address = 12;
  row.problem = "a, \"b\"\nc";
  const auto parsed = ParseReport(QByteArray::fromStdString(ReportHeader() + ReportLine(row)));
  ASSERT_TRUE(parsed.ok()) << parsed.text();
  EXPECT_EQ(parsed->lastNumber, 4);
  EXPECT_EQ(parsed->failedAddresses.count(12), 1u);
}

// The rows of `run` that differ from the modules they name: a value the
// module does not hold, or a row said verified whose module does not hold
// the profile at the row's address. What a test of faults counts.
int RowsWrong(const Batch& b, std::string* why = nullptr) {
  int wrong = 0;
  const Backup profile = Profile();
  for (const CommissionRow& row : b.run->rows()) {
    const Kv27Model* model = nullptr;
    for (const auto& m : b.models) {
      if (m->HardwareId() == row.hardwareId) model = m.get();
    }
    bool ok = model != nullptr;
    const std::vector<SettingRef> refs = ReportSettings();
    for (size_t i = 0; ok && i < refs.size(); ++i) {
      const auto raw =
          model->Read(Kv27Model::Table::kHolding, RegisterOf(*refs[i].row, refs[i].channel), 0);
      const auto held = raw ? LogicalOf(*refs[i].row, *raw) : std::nullopt;
      if (row.values[i] && row.values[i] != held) ok = false;
      if (row.verified && !row.values[i]) ok = false;
    }
    if (row.verified) {
      ok = ok && model->ActiveAddress() == row.address;
      for (const BackupSetting& set : profile.settings) {
        if (set.ref.row->lineSetting) continue;
        const auto raw =
            model->Read(Kv27Model::Table::kHolding, RegisterOf(*set.ref.row, set.ref.channel), 0);
        ok = ok && raw && LogicalOf(*set.ref.row, *raw) == set.logical;
      }
    }
    if (!ok) {
      ++wrong;
      if (why) *why += ReportLine(row);
    }
  }
  return wrong;
}

// Ten modules, alone on the line one after another, through a line that
// spoils replies: each exchange is tried again, so a lost or broken reply
// costs a retry, not a module; and no row, failed or verified, says
// anything the module does not hold.
TEST(Commissioning, FaultsOnTheLineCostRetriesNotModulesAndNoRowIsWrong) {
  struct Case {
    ReplyFault fault;
    double probability;
    int retries;        // the plan's
    int leastVerified;  // of ten
  };
  const Case cases[] = {
      {ReplyFault::kDrop, 0.1, kCommissionRetries, 9},
      {ReplyFault::kGarble, 0.1, kCommissionRetries, 9},
      {ReplyFault::kLate, 0.1, kCommissionRetries, 9},
      {ReplyFault::kDrop, 1.0 / 3, 6, 9},
      {ReplyFault::kGarble, 1.0 / 3, 6, 9},
      // A third of the replies a whole timeout late: each late one may be
      // the answer to another request of the same shape (every read at the
      // search address is), so the master takes none of those and some
      // modules run out of retries; none is recorded wrongly.
      {ReplyFault::kLate, 1.0 / 3, 6, 8},
      // Without retries modules fail, and their rows are still right.
      {ReplyFault::kDrop, 1.0 / 3, 0, 0},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(int(c.fault)) + " at " + std::to_string(c.probability) +
                             ", retries " + std::to_string(c.retries);
    SimulatedLine::Options line;
    line.fault = c.fault;
    line.faultProbability = c.probability;
    Batch b({101, 102, 103, 104, 105, 106, 107, 108, 109, 110}, line);
    CommissionPlan plan = b.Plan(10, 10);
    plan.retries = c.retries;
    b.Start(plan);
    ASSERT_TRUE(b.RunToEnd(24 * 3600 * 1000)) << what;
    long faulted = 0;
    for (size_t i = 0; i < b.bus.size(); ++i) faulted += b.bus.Line(i).Faulted();
    EXPECT_GT(faulted, 10) << what;
    ASSERT_EQ(b.run->rows().size(), 10u) << what;
    std::string why;
    EXPECT_EQ(RowsWrong(b, &why), 0) << what << "\n" << why;
    EXPECT_GE(b.summary->done, c.leastVerified) << what;
    int retries = 0;
    for (const CommissionRow& row : b.run->rows()) retries += row.retries;
    if (c.retries > 0) {
      EXPECT_GT(retries, 0) << what;
    } else {
      EXPECT_EQ(retries, 0) << what;
      EXPECT_GT(b.summary->failed, 0) << what;
    }
    for (const CommissionRow& row : b.run->rows()) {
      if (!row.verified) std::printf("  failed: %s\n", row.problem.c_str());
    }
    std::printf(
        "commissioning faults: %s: %d verified, %d failed, %d rows wrong, %d retries, "
        "%ld replies faulted\n",
        what.c_str(), b.summary->done, b.summary->failed, RowsWrong(b), retries, faulted);
  }
}

// A failed row holds what was read from the module: a write whose answer
// was lost leaves its value empty (the module may hold it), and the
// problem names the step.
TEST(Commissioning, AFailedRowHoldsOnlyWhatWasReadFromTheModule) {
  struct Case {
    uint8_t function;  // of the request whose reply is lost
    uint16_t reg;
    int nth;  // the how-manieth such request, from 1
    const char* problem;
    bool valueKnown;  // lower-limit.ch1 in the row
  };
  const Case cases[] = {
      {kWriteSingle, kRegLowerLimit, 1,
       "writing lower-limit.ch1 = -25.5: no reply within 1000 ms (whether the module took it "
       "is not known)",
       false},
      // Lost at the verification: what the echo confirmed stands.
      {kReadHolding, kRegLowerLimit, 2, "verification: lower-limit.ch1: no reply within 1000 ms",
       true},
  };
  for (const Case& c : cases) {
    SimulatedLine::Options line;
    int seen = 0;
    line.dropReplyTo = [&](const ByteFrame& f) {
      return f.size() >= 4 && f[1] == c.function && ((f[2] << 8) | f[3]) == c.reg &&
             ++seen == c.nth;
    };
    Batch b({101}, line);
    CommissionPlan plan = b.Plan(10, 1);
    plan.retries = 0;
    b.Start(plan);
    ASSERT_TRUE(b.RunToEnd()) << c.problem;
    ASSERT_EQ(b.run->rows().size(), 1u) << c.problem;
    const CommissionRow& row = b.run->rows()[0];
    EXPECT_FALSE(row.verified);
    EXPECT_EQ(row.problem.rfind(c.problem, 0), 0u) << row.problem;
    // The module took the write in every case.
    EXPECT_EQ(b.models[0]->channel(0).lower, -255);
    const size_t lowerCh1 = 2;  // the third column of the settings
    ASSERT_EQ(SettingKey(*ReportSettings()[lowerCh1].row, 0), "lower-limit.ch1");
    EXPECT_EQ(row.values[lowerCh1].has_value(), c.valueKnown) << c.problem;
    std::string why;
    EXPECT_EQ(RowsWrong(b, &why), 0) << c.problem << "\n" << why;
  }
}

// On a growing bus a module of an earlier run that is in no row answers at
// the next address: the address is skipped, named in the summary, and the
// new module gets the one after it.
TEST(Commissioning, AnAddressAModuleAnswersAtIsSkippedAndNamed) {
  Batch b({8001, 8002, 8003});
  // 8001 is at 11 and in no row; the new ones are delivered at 5.
  ASSERT_TRUE(b.models[0]->Configure(LineFormat{}, 11));
  b.bus.Connect(0);
  for (size_t i : {1u, 2u}) ASSERT_TRUE(b.models[i]->Configure(LineFormat{}, 5));
  b.next = 1;
  CommissionPlan plan = b.Plan(10, 2);
  plan.mode = CommissionMode::kGrowingBus;
  plan.searchAddress = 5;
  b.Start(plan);
  ASSERT_TRUE(b.RunToEnd());
  ASSERT_EQ(b.run->rows().size(), 2u);
  EXPECT_EQ(b.run->rows()[0].address, 10);
  EXPECT_EQ(b.run->rows()[1].address, 12);
  EXPECT_EQ(b.models[0]->ActiveAddress(), 11);
  EXPECT_EQ(b.models[1]->ActiveAddress(), 10);
  EXPECT_EQ(b.models[2]->ActiveAddress(), 12);
  EXPECT_EQ(b.summary->inUse, (std::map<int, int>{{11, 8001}}));
  EXPECT_EQ(SummaryLine(*b.summary),
            "2 done, 0 failed, 0 skipped; in use, not given: station 11 (ID 8001)");
  // Nothing was written to the module at 11.
  EXPECT_EQ(b.models[0]->channel(0).upper, 1000);
  EXPECT_EQ(b.models[0]->RestartCount(), 0);
}

// A run ended while it renamed the report over its old text leaves the
// temporary file beside it: the next run removes it, and only it.
TEST(Commissioning, ALeftoverOfTheReportsRenameIsRemovedAtTheNextOpen) {
  QTemporaryDir dir;
  const QString path = dir.filePath("batch.csv");
  const QByteArray report = QByteArray::fromStdString(ReportHeader());
  const auto write = [&](const QString& name, const QByteArray& text) {
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  };
  write("batch.csv", report);
  write("batch.csv.aB3xY9", report + "1,t,4659,10,9600,1,none,,,,,,,,,failed,x,0\n");
  // Not ours: another name, another length, or not a report.
  write("batch.csv.bak", report);
  write("batch.csv.aB3xY", report);
  write("batch.csv.aB3xY9z", report);
  write("other.csv.aB3xY9", report);
  write("batch.csv.Qw12er", "my own notes\n");
  auto opened = ReportFile::Open(path);
  ASSERT_TRUE(opened.ok()) << opened.text();
  EXPECT_EQ(opened->leftovers(), (std::vector<QString>{"batch.csv.aB3xY9"}));
  QStringList left = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
  left.sort();
  QStringList kept{"batch.csv",        "batch.csv.aB3xY", "batch.csv.aB3xY9z",
                   "batch.csv.Qw12er", "batch.csv.bak",   "other.csv.aB3xY9"};
  kept.sort();
  EXPECT_EQ(left.join(' ').toStdString(), kept.join(' ').toStdString());
}

// A report written before the retries column is read as it is, continues
// its numbering, and gets the column with the first row added.
TEST(Commissioning, AReportWithoutTheRetriesColumnIsContinued) {
  QTemporaryDir dir;
  const QString path = dir.filePath("batch.csv");
  std::string old = kHeader.substr(0, kHeader.size() - std::string(",retries").size()) + "\n";
  old += std::string("1,t,4659,10,9600,1,none,") + kCommissionProfileColumns + ",verified,\n";
  old += std::string("2,t,4660,11,9600,1,none,,,,,,,,,failed,\"a, b\"\n");
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray::fromStdString(old));
  }
  auto opened = ReportFile::Open(path);
  ASSERT_TRUE(opened.ok()) << opened.text();
  EXPECT_EQ(opened->history().lastNumber, 2);
  EXPECT_EQ(opened->history().doneIds.at(4659), 10);
  CommissionRow row;
  row.number = 3;
  row.time = "t";
  row.hardwareId = 4661;
  row.address = 12;
  row.values.resize(ReportSettings().size());
  row.verified = false;
  row.problem = "p";
  row.retries = 4;
  ASSERT_TRUE(opened->Append(row).ok());
  const auto lines = LinesOf(path);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], kHeader);
  EXPECT_EQ(lines[1],
            std::string("1,t,4659,10,9600,1,none,") + kCommissionProfileColumns + ",verified,,");
  EXPECT_EQ(lines[2], "2,t,4660,11,9600,1,none,,,,,,,,,failed,\"a, b\",");
  EXPECT_EQ(lines[3], "3,t,4661,12,9600,1,none,,,,,,,,,failed,p,4");
  auto again = ReportFile::Open(path);
  ASSERT_TRUE(again.ok()) << again.text();
  EXPECT_EQ(again->history().lastNumber, 3);
}

}  // namespace
}  // namespace kv27
