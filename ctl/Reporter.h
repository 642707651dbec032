#pragma once
// Everything kv27ctl writes: its results on standard output in one of two
// forms (text lines, or one compact JSON object a line with --json), its
// messages on standard error, and watch's CSV file. A command hands over
// both forms of a result; the reporter writes the one asked for. Every write
// is checked (OutputWrite.h): a failure of an output is told once, and
// nothing more is tried on it.
#include <QJsonObject>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/Result.h"
#include "ctl/OutputWrite.h"

namespace kv27 {

// Where the results and the messages go.
struct ReportDescriptors {
  int out = 1;  // standard output
  int err = 2;  // standard error
};

class Reporter {
 public:
  // `stop`: how a stop request shows to a write that waits for room;
  // `endNow`: ends the program after a write ended as kReaderGone or
  // kStopAsked (it does not return).
  Reporter(bool json, std::function<StopRequest()> stop, std::function<void(WriteOutcome)> endNow,
           ReportDescriptors fds = {});
  ~Reporter();

  // One result in its two forms: `text` (whole lines) in the text form,
  // `json` as one line in the JSON form.
  void Report(std::string_view text, const QJsonObject& json);
  // A part of the text form that the JSON form has no counterpart for (a
  // line of a result the JSON form gives whole at its end).
  void ReportText(std::string_view text);
  // A result that only the JSON form gives (it ends a run whose text form
  // was given line by line).
  void ReportJson(const QJsonObject& json);

  // "kv27ctl: TEXT" on standard error, in either form.
  void Error(std::string_view text);
  // `text` as it is on standard error (frames, progress).
  void Stderr(std::string_view text);

  // Standard output or the CSV file failed (it was told).
  bool failed() const { return outFailed_ || csvFailed_; }
  bool csvFailed() const { return csvFailed_; }

  // The CSV file at `path`, made or emptied; the problem ("cannot write
  // PATH: No such file or directory") when it cannot be.
  Result<void> OpenCsv(const std::string& path);
  bool csvOpen() const { return csv_ >= 0; }
  // Appends `text` (whole rows) to the CSV file, all of it or nothing:
  // false after telling of a failure (once).
  bool Csv(std::string_view text);
  // Closes it; a failure there (some file systems tell a failed write
  // only then) is told as a write's.
  void CloseCsv();

 private:
  void ToOut(std::string_view text);
  // Tells that the CSV file failed, for the system's `reason`.
  void CsvFailed(const std::string& reason);
  // A write's outcome: kWritten or kFailed (the others end the program).
  WriteResult Write(int fd, std::string_view text);

  bool json_;
  std::function<StopRequest()> stop_;
  std::function<void(WriteOutcome)> endNow_;
  ReportDescriptors fds_;
  bool outFailed_ = false;
  bool csvFailed_ = false;
  int csv_ = -1;
  uint64_t csvLength_ = 0;  // what the CSV file holds, in whole rows
  std::string csvPath_;
};

}  // namespace kv27
