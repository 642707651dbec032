// The tool's settings: which files QSettings reads them from, and that a
// file among them that is not a regular file is refused before anything
// opens it, in any of those places; the settings of such a run are its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "serial/ToolSettings.h"
#include "testing/SettingsFolders.h"

using namespace kv27;
namespace fs = std::filesystem;

namespace {

class ToolSettingsTest : public ::testing::Test {
 protected:
  SettingsFolders folders;
  const fs::path& user = folders.user;
  const fs::path& system = folders.system;

  void SetUp() override { ASSERT_TRUE(folders.Valid()); }
};

struct NotAFile {
  const char* name;
  const char* where;  // under the test's folder
  FileKind kind;
  const char* text;  // after the path
};

class RefusedFiles : public ToolSettingsTest, public ::testing::WithParamInterface<NotAFile> {};

TEST_P(RefusedFiles, AreNamedAndNeverOpened) {
  const NotAFile& c = GetParam();
  const fs::path path = folders.Root() / c.where;
  switch (c.kind) {
    case FileKind::kFifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
    case FileKind::kFolder: fs::create_directories(path); break;
    case FileKind::kDevice: fs::create_symlink("/dev/zero", path); break;
    default: FAIL() << "no such case";
  }
  // A regular file before it in the order does not hide it.
  if (c.where != std::string("config/kv27/kv27.conf")) {
    std::ofstream(user / "kv27/kv27.conf") << "[Config]\nBaudrate=5\n";
  }
  const auto refused = RefusedToolSettingsFile();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->path, path.string());
  EXPECT_EQ(refused->kind, c.kind);
  EXPECT_EQ(refused->Text(), "the settings file " + path.string() + " is " + c.text);

  // The run's settings start empty, keep what is set during the run, and
  // leave every file of the tool's settings as it was.
  {
    ToolSettings settings;
    ASSERT_TRUE(settings.Refused());
    EXPECT_EQ(settings.Refused()->path, path.string());
    EXPECT_FALSE(settings.Settings().contains("Config/Baudrate"));
    settings.Settings().setValue("Config/Baudrate", "7");
    settings.Settings().sync();
    EXPECT_EQ(settings.Settings().value("Config/Baudrate").toString(), "7");
    for (const std::string& file : ToolSettingsFiles()) {
      EXPECT_NE(settings.Settings().fileName().toStdString(), file);
    }
  }
  std::error_code ec;
  EXPECT_EQ(KindOfFile(path, ec), c.kind);
  ToolSettings again;
  EXPECT_TRUE(again.Refused());
}

INSTANTIATE_TEST_SUITE_P(
    Places, RefusedFiles,
    ::testing::Values(
        NotAFile{"UsersFifo", "config/kv27/kv27.conf", FileKind::kFifo, "a FIFO, not a file"},
        NotAFile{"UsersOrganisationFifo", "config/kv27.conf", FileKind::kFifo,
                 "a FIFO, not a file"},
        NotAFile{"SystemFifo", "xdg/kv27/kv27.conf", FileKind::kFifo, "a FIFO, not a file"},
        NotAFile{"SystemOrganisationFifo", "xdg/kv27.conf", FileKind::kFifo, "a FIFO, not a file"},
        NotAFile{"Folder", "config/kv27/kv27.conf", FileKind::kFolder, "a folder, not a file"},
        NotAFile{"LinkToADevice", "config/kv27/kv27.conf", FileKind::kDevice,
                 "a device, not a file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolSettingsTest, RegularFilesAndNoFilesAreRead) {
  EXPECT_FALSE(RefusedToolSettingsFile());
  std::ofstream(user / "kv27/kv27.conf") << "[NetworkPorts]\nCOM21=tcp://127.0.0.1:4001\n";
  std::ofstream(system / "kv27.conf") << "[Config]\nLanguage=en\n";
  EXPECT_FALSE(RefusedToolSettingsFile());
  ToolSettings settings;
  EXPECT_FALSE(settings.Refused());
  EXPECT_EQ(settings.Settings().value("NetworkPorts/COM21").toString(), "tcp://127.0.0.1:4001");
  EXPECT_EQ(settings.Settings().value("Config/Language").toString(), "en");
}

}  // namespace
