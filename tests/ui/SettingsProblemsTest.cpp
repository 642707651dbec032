// What the window says as it loads about the settings it started with: a
// settings file that is not a regular file (not read; the run keeps its own
// settings), and the entries of [NetworkPorts] it skipped. Each is told
// once, in a box, in the language in force.
#include <sys/stat.h>

#include <QAction>

#include "serial/ToolSettings.h"
#include "testing/SettingsFolders.h"
#include "tests/support/WindowFixture.h"
#include "ui/Language.h"

namespace {

struct InLanguage {
  kv27::Language language;
  const char* fifo;     // the box for a FIFO, %1 the path
  const char* skipped;  // the box's first line for skipped entries
  const char* badName;  // %1 the last COM number
  const char* badAddress;
};

class SettingsProblemsTest : public WindowTest, public ::testing::WithParamInterface<InLanguage> {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(kv27::UseLanguage(GetParam().language));
  }
  void TearDown() override {
    WindowTest::TearDown();
    ASSERT_TRUE(kv27::UseLanguage(kv27::Language::kChinese));
  }
};

TEST_P(SettingsProblemsTest, ASettingsFileThatIsAFifoIsToldOnceAndLeftAlone) {
  SettingsFolders folders;
  ASSERT_TRUE(folders.Valid());
  const std::string fifo = (folders.user / "kv27/kv27.conf").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ToolSettings store;
  ASSERT_TRUE(store.Refused());
  AddPorts({1});
  window = std::make_unique<frmMain>(library, runtime, messages, store.Settings());
  window->SetRefusedSettingsFile(*store.Refused());
  window->show();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::kWarning);
  EXPECT_EQ(messages.shown[0].text,
            QString::fromUtf8(GetParam().fifo).arg(QString::fromStdString(fifo)));

  // The window works on, and keeps what it would remember in the run's own
  // settings.
  List("ComboPort")->setCurrentIndex(0);
  List("Combt")->setCurrentText("9600");
  Click("cmdOpenPort");
  EXPECT_TRUE(window->oComm()->PortOpen());
  EXPECT_EQ(store.Settings().value(frmMain::kBaudrateKey).toString(), "5");
  window->Actions().refreshPorts->trigger();
  EXPECT_EQ(messages.shown.size(), 1u);
  window.reset();
  struct stat st {};
  ASSERT_EQ(stat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_P(SettingsProblemsTest, SkippedNetworkPortsAreNamedOnceAtTheStart) {
  AddPorts({1});
  settings->setValue("NetworkPorts/COM0", "tcp://127.0.0.1:4001");
  settings->setValue("NetworkPorts/COM21", "nonsense");
  settings->setValue("NetworkPorts/COM22", "mbtcp://127.0.0.1:1502");  // sound
  settings->setValue("NetworkPorts/PORT3", "tcp://127.0.0.1:4003");
  Start();
  const InLanguage& l = GetParam();
  const QString badName = QString::fromUtf8(l.badName).arg(NetworkPorts::kMaxNetworkCom);
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].icon, MessageIcon::kWarning);
  EXPECT_EQ(messages.shown[0].text,
            QStringList({QString::fromUtf8(l.skipped), "COM0=tcp://127.0.0.1:4001: " + badName,
                         "COM21=nonsense: " + QString::fromUtf8(l.badAddress),
                         "PORT3=tcp://127.0.0.1:4003: " + badName})
                .join('\n'));
  // Not again when the list is built again.
  window->Actions().refreshPorts->trigger();
  EXPECT_EQ(messages.shown.size(), 1u);
}

TEST_P(SettingsProblemsTest, SoundSettingsSayNothing) {
  AddPorts({1});
  settings->setValue("NetworkPorts/COM22", "mbtcp://127.0.0.1:1502");
  Start();
  EXPECT_TRUE(messages.shown.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Languages, SettingsProblemsTest,
    ::testing::Values(
        InLanguage{kv27::Language::kChinese,
                   "设置文件 %1 是 FIFO, 不是文件: 没有读取它, 本次运行的设置也不会保存。",
                   "设置中的网络端口 [NetworkPorts] 有无效的条目, 已跳过:", "端口应为 COM1 ~ COM%1",
                   "不是网络地址 (tcp://主机:端口 或 mbtcp://主机:端口)"},
        InLanguage{kv27::Language::kEnglish,
                   "The settings file %1 is a FIFO, not a file: it was not read, and the "
                   "settings of this run are not saved.",
                   "Entries of the network ports [NetworkPorts] in the settings are not valid "
                   "and were skipped:",
                   "the port must be COM1 ... COM%1",
                   "not a network address (tcp://HOST:PORT or mbtcp://HOST:PORT)"}),
    [](const auto& info) { return kv27::LanguageCode(info.param.language).toStdString(); });

}  // namespace
