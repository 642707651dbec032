#pragma once
// A full disk for tests, without root: while a FileSizeLimit lives, this
// process cannot make any file longer than `bytes` (RLIMIT_FSIZE). A write
// past the limit fails as it would on a full disk, with EFBIG instead of
// ENOSPC; SIGXFSZ, which would end the process, is ignored meanwhile.
// LimitFileSizeForExec does the same in a child before it runs a program.
#include <signal.h>
#include <sys/resource.h>

namespace kv27 {

// In a forked child before exec: the limit and the ignored SIGXFSZ go on
// into the program. True when both took.
inline bool LimitFileSizeForExec(rlim_t bytes) {
  const rlimit limit{bytes, RLIM_INFINITY};
  return ::signal(SIGXFSZ, SIG_IGN) != SIG_ERR && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    savedAction_ = ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, saved_.rlim_max};
    ok_ = savedAction_ != SIG_ERR && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    if (savedAction_ != SIG_ERR) ::signal(SIGXFSZ, savedAction_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  sighandler_t savedAction_ = SIG_ERR;
  bool ok_ = false;
};

}  // namespace kv27
