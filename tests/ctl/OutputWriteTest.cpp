// kv27ctl's output writes: every byte or a reason, and a pipe that nobody
// reads never holds the program past a stop request.
#include "ctl/OutputWrite.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <future>
#include <string>
#include <thread>

using namespace kv27;

namespace {

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
  // Fills the pipe to the brim without blocking.
  void Fill() const {
    const int flags = ::fcntl(write, F_GETFL);
    ::fcntl(write, F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, 'f');
    while (::write(write, block.data(), block.size()) > 0) {
    }
    while (::write(write, "f", 1) > 0) {
    }
    ::fcntl(write, F_SETFL, flags);
  }
  std::string Drain() const {
    std::string all;
    char buf[8192];
    const int flags = ::fcntl(read, F_GETFL);
    ::fcntl(read, F_SETFL, flags | O_NONBLOCK);
    for (ssize_t n; (n = ::read(read, buf, sizeof buf)) > 0;) all.append(buf, size_t(n));
    ::fcntl(read, F_SETFL, flags);
    return all;
  }
};

// A descriptor like kv27ctl's signalfd: readable once a stop is asked.
struct StopFd {
  int fd = ::eventfd(0, EFD_CLOEXEC);
  ~StopFd() { ::close(fd); }
  void Ask() const {
    const uint64_t one = 1;
    ASSERT_EQ(::write(fd, &one, sizeof one), ssize_t(sizeof one));
  }
};

constexpr auto kBound = std::chrono::seconds(30);

TEST(OutputWrite, AFullPipeGivesWayToAStopRequest) {
  // Asked while the write waits, and asked before it began.
  for (const bool askedBefore : {false, true}) {
    Pipe pipe;
    StopFd stop;
    ASSERT_GE(pipe.write, 0);
    pipe.Fill();
    if (askedBefore) stop.Ask();
    auto write = std::async(std::launch::async, [&] {
      return WriteOutput(pipe.write, "a line\n", {stop.fd, false});
    });
    if (!askedBefore) stop.Ask();
    if (write.wait_for(kBound) != std::future_status::ready) {
      ADD_FAILURE() << "the write still waited " << kBound.count() << " s after the stop";
      pipe.Drain();  // lets it go
    }
    EXPECT_EQ(write.get().outcome, WriteOutcome::kStopAsked) << askedBefore;
  }
}

TEST(OutputWrite, OnceAStopWasAskedAWriteWithoutRoomGivesUpAtOnce) {
  Pipe pipe;
  ASSERT_GE(pipe.write, 0);
  // With room it still goes out: a stop cuts in only where output cannot.
  EXPECT_EQ(WriteOutput(pipe.write, "summary\n", {-1, true}).outcome, WriteOutcome::kWritten);
  EXPECT_EQ(pipe.Drain(), "summary\n");
  pipe.Fill();
  auto write = std::async(std::launch::async, [&] {
    return WriteOutput(pipe.write, "summary\n", {-1, true});
  });
  if (write.wait_for(kBound) != std::future_status::ready) {
    ADD_FAILURE() << "the write waited although a stop was asked";
    pipe.Drain();
  }
  EXPECT_EQ(write.get().outcome, WriteOutcome::kStopAsked);
}

TEST(OutputWrite, WithRoomAPendingStopDoesNotCutTheTextShort) {
  Pipe pipe;
  StopFd stop;
  stop.Ask();
  const std::string text(3 * 4096 + 17, 't');
  EXPECT_EQ(WriteOutput(pipe.write, text, {stop.fd, false}).outcome, WriteOutcome::kWritten);
  EXPECT_EQ(pipe.Drain(), text);
}

TEST(OutputWrite, ASlowReaderGetsEveryByteInOrder) {
  Pipe pipe;
  StopFd stop;
  std::string text;
  for (int i = 0; i < 20000; ++i) text += std::to_string(i) + "\n";  // several pipefuls
  std::string got;
  std::thread reader([&] {
    char buf[1000];
    for (ssize_t n; (n = ::read(pipe.read, buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
  });
  const WriteResult r = WriteOutput(pipe.write, text, {stop.fd, false});
  ::close(pipe.write);
  pipe.write = -1;
  reader.join();
  EXPECT_EQ(r.outcome, WriteOutcome::kWritten);
  EXPECT_EQ(got, text);
}

TEST(OutputWrite, FailuresSayWhich) {
  // A reader that has gone (SIGPIPE ignored, as kv27ctl has it).
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  {
    Pipe pipe;
    ::close(pipe.read);
    pipe.read = -1;
    const WriteResult r = WriteOutput(pipe.write, "x\n", {});
    EXPECT_EQ(r.outcome, WriteOutcome::kReaderGone);
  }
  std::signal(SIGPIPE, previous);
  // A full disk.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  const WriteResult r = WriteOutput(full, "x\n", {});
  ::close(full);
  EXPECT_EQ(r.outcome, WriteOutcome::kFailed);
  EXPECT_EQ(r.error, ENOSPC);
  // A descriptor that is not open.
  EXPECT_EQ(WriteOutput(1000, "x\n", {}).outcome, WriteOutcome::kFailed);
}

}  // namespace
