// The lock folder is writable by everyone: what another user put there
// beforehand under the name of the lock's temporary file is neither followed
// nor taken over, and the lock is still written, as this process's own file.
#include "serial/posix/UucpLock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "testing/SimProcess.h"

using namespace kv27;

namespace {

struct Planted {
  const char* what;
  bool symlink;  // a link to a file of the planter's; otherwise a file of his
};

TEST(UucpLock, APlantedTemporaryFileIsNeitherFollowedNorUsed) {
  for (const Planted p : {Planted{"a file", false}, Planted{"a link", true}}) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const std::string dir = folder.path().toStdString();
    // The planter's file, outside the folder or in it, open to everyone.
    const std::string target = dir + "/planter-owned";
    const std::string planted = dir + "/LTMP." + std::to_string(::getpid());
    std::ofstream(target) << "planter's text\n";
    ::chmod(target.c_str(), 0666);
    if (p.symlink) {
      ASSERT_EQ(::symlink(target.c_str(), planted.c_str()), 0);
    } else {
      ASSERT_EQ(::link(target.c_str(), planted.c_str()), 0);
    }
    struct stat plantedFile {};
    ASSERT_EQ(::stat(target.c_str(), &plantedFile), 0);

    std::string lockPath;
    ASSERT_TRUE(UucpLocks({dir}).Take("/dev/ttyS7", lockPath)) << p.what;
    ASSERT_EQ(lockPath, dir + "/LCK..ttyS7") << p.what << ": no lock written";
    struct stat lock {};
    ASSERT_EQ(::lstat(lockPath.c_str(), &lock), 0);
    EXPECT_TRUE(S_ISREG(lock.st_mode)) << p.what;
    EXPECT_NE(lock.st_ino, plantedFile.st_ino) << p.what << ": the lock is the planter's file";
    EXPECT_EQ(lock.st_nlink, 1u) << p.what << ": the lock has another name too";
    EXPECT_EQ(lock.st_mode & 07777, 0644u) << p.what;
    char expected[16];
    std::snprintf(expected, sizeof expected, "%10d\n", int(::getpid()));
    EXPECT_EQ(Slurp(lockPath), expected) << p.what;
    // What was planted is as it was; the lock's own temporary file is gone.
    EXPECT_EQ(Slurp(target), "planter's text\n") << p.what;
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(planted))) << p.what;
    UucpLocks::Release(lockPath);
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      left.push_back(e.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
              (std::vector<std::string>{"LTMP." + std::to_string(::getpid()), "planter-owned"}))
        << p.what;
  }
}

}  // namespace
