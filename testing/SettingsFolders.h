#pragma once
// The configuration folders of a test: while an instance lives,
// XDG_CONFIG_HOME and XDG_CONFIG_DIRS name folders of its own (`user` and
// `system`, each with a kv27/ inside), so that the tool's settings are read
// from there and the machine's are left alone. The variables are put back
// when it goes.
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace kv27 {

class SettingsFolders {
 public:
  SettingsFolders()
      : user(std::filesystem::path(dir_.path().toStdString()) / "config"),
        system(std::filesystem::path(dir_.path().toStdString()) / "xdg"),
        home_("XDG_CONFIG_HOME", user.string()),
        dirs_("XDG_CONFIG_DIRS", system.string()) {
    std::filesystem::create_directories(user / "kv27");
    std::filesystem::create_directories(system / "kv27");
  }
  bool Valid() const { return dir_.isValid(); }
  // The folder that holds both.
  std::filesystem::path Root() const { return dir_.path().toStdString(); }

 private:
  QTemporaryDir dir_;

 public:
  const std::filesystem::path user;
  const std::filesystem::path system;

 private:
  class Variable {
   public:
    Variable(const char* name, const std::string& value) : name_(name) {
      if (const char* old = std::getenv(name)) old_ = old;
      setenv(name, value.c_str(), 1);
    }
    ~Variable() {
      if (old_) {
        setenv(name_, old_->c_str(), 1);
      } else {
        unsetenv(name_);
      }
    }

   private:
    const char* name_;
    std::optional<std::string> old_;
  };
  Variable home_;
  Variable dirs_;
};

}  // namespace kv27
