#pragma once
// The window's tools against a stand-in for the window: a ToolHost on the
// fake serial library in virtual time, with the simulated module (or a bus
// of them) on COM1, opened at 9600 8N1 as the window opens it. The master
// lives as long as the host, as the window's does; a session only lends it
// with a module client at the 地址 field's address.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "jobs/BackupFile.h"
#include "master/LineOpener.h"
#include "master/ModbusMaster.h"
#include "master/ModuleClient.h"
#include "sim/Kv27Model.h"
#include "testing/FakeSerialLibrary.h"
#include "testing/SimulatedLine.h"
#include "testing/VirtualRuntime.h"
#include "ui/OperatorMessages.h"
#include "ui/ToolHost.h"

// Failure messages show texts as texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace kv27 {

class TestToolHost : public kv27::ToolHost {
 public:
  TestToolHost(VirtualRuntime& runtime, FakeSerialLibrary& library)
      : runtime_(runtime), library_(library) {}

  // Opens COM1 at `line` and puts a master on it.
  void OpenPort(const kv27::LineFormat& line = {}) {
    ASSERT_EQ(kv27::OpenLine(library_, 1, line), kSioOk);
    line_ = line;
    master = std::make_unique<kv27::ModbusMaster>(library_, runtime_, 1, line);
  }

  std::unique_ptr<kv27::ToolSession> BeginToolWork() override {
    if (!master) {
      messages.Show({kv27::MessageIcon::kWarning, {}, QStringLiteral("no port open")});
      return nullptr;
    }
    if (live > 0) {
      messages.Show({kv27::MessageIcon::kWarning, {}, QStringLiteral("another tool is working")});
      return nullptr;
    }
    ++begun;
    return std::make_unique<Session>(*this);
  }
  bool ToolPortOpen() const override { return master != nullptr; }
  // The tools of these tests do not lose their line.
  bool ReopenToolPort() override { return master != nullptr; }
  Runtime& ToolRuntime() override { return runtime_; }
  kv27::OperatorMessages& ToolMessages() override { return messages; }
  void SetStationAddressField(int address) override { addressField = address; }
  kv27::FilesFolder& ToolFilesFolder() override { return filesFolder; }

  kv27::RecordingMessages messages;
  // The settings that remember the tools' folder, of this host's own.
  QTemporaryDir settingsDir;
  QSettings settings{settingsDir.filePath(QStringLiteral("kv27.conf")), QSettings::IniFormat};
  kv27::FilesFolder filesFolder{settings};
  std::unique_ptr<kv27::ModbusMaster> master;
  int addressField = 1;
  int live = 0;   // sessions lent now
  int begun = 0;  // sessions lent so far

 private:
  class Session : public kv27::ToolSession {
   public:
    explicit Session(TestToolHost& host)
        : host_(host), client_(*host.master, uint8_t(host.addressField)) {
      ++host_.live;
    }
    ~Session() override { --host_.live; }
    kv27::ModbusMaster& master() override { return *host_.master; }
    kv27::ModuleClient& client() override { return client_; }
    const kv27::LineFormat& line() const override { return host_.line_; }
    QString portName() const override { return QStringLiteral("COM1 (/dev/ttyUSB0)"); }

   private:
    TestToolHost& host_;
    kv27::ModuleClient client_;
  };

  VirtualRuntime& runtime_;
  FakeSerialLibrary& library_;
  kv27::LineFormat line_;
};

class ToolTest : public ::testing::Test {
 protected:
  VirtualRuntime runtime;
  FakeSerialLibrary library{static_cast<Runtime&>(runtime)};  // with readiness
  Kv27Model model;
  std::optional<SimulatedLine> line;
  TestToolHost host{runtime, library};
  QTemporaryDir dir;

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    library.AddPort(1, "/dev/ttyUSB0");
  }
  // The simulated module alone on COM1, the port open.
  void StartWithModule() {
    line.emplace(library, 1, model);
    host.OpenPort();
  }
  void TearDown() override {
    host.master.reset();
    line.reset();
  }

  QString Path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

  // Moves virtual time on until `done` holds (at most ten minutes of it).
  template <class F>
  bool Until(F done) {
    return runtime.AdvanceUntil([&] { return bool(done()); }, 600000);
  }

  // The 06 requests the module has heard.
  size_t WritesHeard() const {
    size_t n = 0;
    for (const ByteFrame& f : line->Requests()) n += f.size() > 1 && f[1] == 0x06;
    return n;
  }

  // The module's kept settings as a backup holds them, read over the
  // host's master (not through a tool).
  kv27::Backup ModuleNow() {
    kv27::ModuleClient client(*host.master, 1);
    std::optional<std::vector<kv27::SettingReading>> got;
    client.Read(kv27::BackupReads(), [&](std::vector<kv27::SettingReading> r) { got = r; });
    EXPECT_TRUE(Until([&] { return got.has_value(); }));
    kv27::Backup header;
    header.version = "1.1";
    header.time = "2026-12-31T10:00:00.000+01:00";
    auto assembly = kv27::AssembleBackup(header, got.value_or(std::vector<kv27::SettingReading>{}));
    EXPECT_TRUE(assembly.backup);
    return assembly.backup.value_or(kv27::Backup{});
  }
  static int32_t ValueIn(const kv27::Backup& b, const std::string& key) {
    for (const auto& s : b.settings) {
      if (kv27::SettingKey(*s.ref.row, s.ref.channel) == key) return s.logical;
    }
    ADD_FAILURE() << key;
    return 0;
  }
  static void SetIn(kv27::Backup& b, const std::string& key, int32_t logical) {
    for (auto& s : b.settings) {
      if (kv27::SettingKey(*s.ref.row, s.ref.channel) == key) s.logical = logical;
    }
  }
};

}  // namespace kv27
