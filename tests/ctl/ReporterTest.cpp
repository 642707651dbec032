// kv27ctl's reporter: the form asked for and only that, messages in both,
// and a failed output told once.
#include "ctl/Reporter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonObject>
#include <cstdio>
#include <filesystem>
#include <string>

#include "testing/FileSizeLimit.h"

using namespace kv27;

namespace {

// A pipe the reporter writes into, read back whole.
struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0); }
  ~Pipe() {
    for (int fd : fds) ::close(fd);
  }
  int in() const { return fds[1]; }
  std::string Read() const {
    std::string all;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) all.append(buf, size_t(n));
    return all;
  }
};

Reporter Made(bool json, int out, int err) {
  return Reporter(
      json, [] { return StopRequest{}; },
      [](WriteOutcome) { ADD_FAILURE() << "the reporter ended the program"; },
      ReportDescriptors{out, err});
}

// Each call, and what each form writes of it.
TEST(Reporter, WritesTheFormAskedForAndMessagesInBoth) {
  struct Case {
    bool json;
    std::string out, err;
  };
  const Case cases[] = {
      {false, "COM3 = 9600\nonly text\n", "kv27ctl: COM3: no reply\nraw\n"},
      {true, "{\"rate\":\"9600\"}\n{\"only\":\"json\"}\n", "kv27ctl: COM3: no reply\nraw\n"},
  };
  for (const Case& c : cases) {
    Pipe out, err;
    Reporter r = Made(c.json, out.in(), err.in());
    r.Report("COM3 = 9600\n", {{"rate", "9600"}});
    r.ReportText("only text\n");
    r.ReportJson({{"only", "json"}});
    r.Error("COM3: no reply");
    r.Stderr("raw\n");
    EXPECT_EQ(out.Read(), c.out) << (c.json ? "json" : "text");
    EXPECT_EQ(err.Read(), c.err) << (c.json ? "json" : "text");
    EXPECT_FALSE(r.failed());
  }
}

// A full disk: told once, with the system's reason, and nothing more tried.
TEST(Reporter, AFailedOutputIsToldOnce) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  for (const bool json : {false, true}) {
    Pipe err;
    Reporter r = Made(json, full, err.in());
    r.Report("a\n", {{"a", 1}});
    r.Report("b\n", {{"b", 2}});
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(err.Read(), "kv27ctl: cannot write the output: No space left on device\n");
  }
  ::close(full);
}

TEST(Reporter, TheCsvFileIsMadeWrittenAndItsFailuresTold) {
  Pipe out, err;
  Reporter r = Made(false, out.in(), err.in());
  const Result<void> none = r.OpenCsv("/nonexistent-folder/log.csv");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.text(), "cannot write /nonexistent-folder/log.csv: No such file or directory");
  EXPECT_FALSE(r.Csv("time\n"));  // not open: nothing to write to

  ASSERT_TRUE(r.OpenCsv("/dev/full"));
  EXPECT_FALSE(r.Csv("time\n"));
  EXPECT_FALSE(r.Csv("again\n"));
  r.CloseCsv();
  EXPECT_TRUE(r.failed() && r.csvFailed());
  EXPECT_EQ(err.Read(), "kv27ctl: cannot write /dev/full: No space left on device\n");
  EXPECT_EQ(out.Read(), "");
}

// A disk that fills in the middle of a row: the row goes whole or not at
// all, wherever the room ends, and the file keeps the rows before it.
TEST(Reporter, ACsvRowIsWrittenWholeOrNotAtAll) {
  const std::string header = "time,reading.ch1,reading.ch2,problem\n";
  const std::string row = "2026-12-31T20:27:51.123Z,12.5,-3.0,\n";
  std::string folder = (std::filesystem::temp_directory_path() / "kv27-reporter-XXXXXX").string();
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::string path = folder + "/log.csv";
  for (const size_t room : {header.size() - 5, header.size() + 2 * row.size() - 1,
                            header.size() + 2 * row.size() + 1, header.size() + 3 * row.size()}) {
    SCOPED_TRACE(room);
    Pipe out, err;
    Reporter r = Made(false, out.in(), err.in());
    {
      const FileSizeLimit full(room);
      ASSERT_TRUE(full.ok());
      ASSERT_TRUE(r.OpenCsv(path));
      bool written = r.Csv(header);
      for (int i = 0; i < 5 && written; ++i) written = r.Csv(row);
      r.CloseCsv();
    }
    const size_t whole =
        room < header.size() ? 0 : header.size() + (room - header.size()) / row.size() * row.size();
    std::string kept;
    {
      std::FILE* f = std::fopen(path.c_str(), "rb");
      ASSERT_NE(f, nullptr);
      char buf[4096];
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) kept.append(buf, n);
      std::fclose(f);
    }
    EXPECT_EQ(kept.size(), whole) << kept;
    EXPECT_TRUE(kept.empty() || kept.back() == '\n') << kept;
    EXPECT_TRUE(r.csvFailed());
    EXPECT_EQ(err.Read(), "kv27ctl: cannot write " + path + ": File too large\n");
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
